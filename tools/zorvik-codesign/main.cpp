// zorvik-codesign: makes and checks the signatures updates are verified
// with. Private keys live only in files the caller names (base64 of the
// 32-byte Ed25519 seed, written 0600); nothing here holds a key.
//
//   zorvik-codesign keygen PRIVATE-KEY-FILE PUBLIC-KEY-FILE
//   zorvik-codesign sign-bundle BUNDLE PRIVATE-KEY-FILE
//   zorvik-codesign sign-image IMAGE PRIVATE-KEY-FILE      (writes IMAGE.sig)
//   zorvik-codesign verify BUNDLE                          (prints identifier and team)
#include "update/CodeSignature.h"
#include "update/Crypto.h"
#include "update/ImageSignature.h"

#include "platform/InfoPlist.h"


#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace zorvik;
namespace fs = std::filesystem;

int usage() {
    std::cerr << "usage: zorvik-codesign keygen PRIVATE-KEY-FILE PUBLIC-KEY-FILE\n"
                 "       zorvik-codesign sign-bundle BUNDLE PRIVATE-KEY-FILE\n"
                 "       zorvik-codesign sign-image IMAGE PRIVATE-KEY-FILE\n"
                 "       zorvik-codesign verify BUNDLE\n";
    return 2;
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

Crypto::PrivateKey readKey(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    const auto key = Crypto::fromBase64<32>(trimmed(s.str()));
    if (!in || !key || !Crypto::publicKeyOf(*key))
        throw std::runtime_error(path.string() + " holds no private key");
    return *key;
}

void writeText(const fs::path& path, const std::string& text, mode_t mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0 || ::fchmod(fd, mode) != 0 || ::write(fd, text.data(), text.size()) != ssize_t(text.size()) ||
        ::close(fd) != 0)
        throw std::runtime_error(path.string() + " cannot be written");
}

int run(const std::vector<std::string>& args) {
    if (args.size() == 3 && args[0] == "keygen") {
        const auto pair = Crypto::generateKey();
        writeText(args[1], Crypto::base64(pair.privateKey) + "\n", 0600);
        writeText(args[2], Crypto::base64(pair.publicKey) + "\n", 0644);
        std::cout << "team " << CodeSignature::teamIdentifier(pair.publicKey) << "\n";
        return 0;
    }
    if (args.size() == 3 && args[0] == "sign-bundle") {
        const auto identifier = InfoPlist::value(args[1], "CFBundleIdentifier");
        if (!identifier || identifier->empty())
            throw std::runtime_error(args[1] + " has no CFBundleIdentifier in Contents/Info.plist");
        CodeSignature::sign(args[1], *identifier, readKey(args[2]));
        return 0;
    }
    if (args.size() == 3 && args[0] == "sign-image") {
        const auto digest = Crypto::sha256OfFile(args[1]);
        if (!digest)
            throw std::runtime_error(args[1] + " cannot be read");
        writeText(args[1] + ".sig", ImageSignature::make(readKey(args[2]), Crypto::hex(*digest)), 0644);
        return 0;
    }
    if (args.size() == 2 && args[0] == "verify") {
        const auto result = CodeSignature::read(args[1]);
        if (const auto* error = std::get_if<UpdateError>(&result)) {
            std::cerr << error->description() << "\n";
            return 1;
        }
        const auto& identity = std::get<CodeSignature::Identity>(result);
        std::cout << "identifier " << identity.identifier << "\nteam "
                  << (identity.teamIdentifier.empty() ? "(unsigned)" : identity.teamIdentifier) << "\n";
        return 0;
    }
    return usage();
}

} // namespace

int main(int argc, char** argv) {
    try {
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        std::cerr << "zorvik-codesign: " << e.what() << "\n";
        return 1;
    }
}
