/*
 * Works out paths in the login's runtime folder without creating anything. of() resolves the
 * settings folder, hashes the result and puts the digest before the name, under folder().
 */
#include "platform/RuntimePlace.h"

#include <QCryptographicHash>

#include <cstdlib>
#include <string>
#include <system_error>
#include <unistd.h>

namespace zorvik::RuntimePlace {

std::filesystem::path folder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
        return std::filesystem::path(runtime) / "zorvik";
    return "/tmp/zorvik-" + std::to_string(::getuid());
}

std::filesystem::path of(const std::filesystem::path& settingsFolder, std::string_view name) {
    std::error_code ec;
    std::filesystem::path real = std::filesystem::weakly_canonical(settingsFolder, ec);
    // When resolving fails, the path is only tidied as text and links in it stay unresolved.
    if (ec)
        real = settingsFolder.lexically_normal();
    const std::string& bytes = real.native();
    const QByteArray digest =
        QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())), QCryptographicHash::Sha256);
    // Eight digest bytes keep the name short however long the settings path is.
    return folder() / (digest.left(8).toHex().toStdString() + "-" + std::string(name));
}

} // namespace zorvik::RuntimePlace
