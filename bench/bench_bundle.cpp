// The updater's heavy steps: reading the signature of this build packed as
// Zorvik.app (goal: under 150 ms), SHA-256 over memory (goal: 1 GB/s or
// more), and verifyAndStage of a 50 MB image from digest to staged copy
// (goal: under 1 s).
#include "update/CodeSignature.h"
#include "update/Crypto.h"
#include "update/ImageSignature.h"
#include "update/UpdateInstaller.h"

#include "platform/ProgramRunner.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "../tests/update/BundleFixture.h"

#include <filesystem>
#include <fstream>
#include <cstring>
#include <random>

using namespace zorvik;
namespace fs = std::filesystem;

namespace {

// Packing happens once, before the timed loop, so the result holds the cost of CodeSignature::read
// alone and not that of making the key or running the script.
void BM_VerifyPackagedBundle(benchmark::State& state) {
    QTemporaryDir dir;
    const fs::path out = dir.path().toStdString();
    const fs::path key = out / "key";
    ProgramRunner::run(ZORVIK_BINARY_DIR "/tools/zorvik-codesign/zorvik-codesign",
                       {"zorvik-codesign", "keygen", key.string(), (out / "key.pub").string()});
    // The script gets the path of the private key from the keygen step, so that step has to run
    // first.
    const auto packed = ProgramRunner::run(
        "/bin/bash", {"bash", ZORVIK_SOURCE_DIR "/scripts/make-bundle", "--build", ZORVIK_BINARY_DIR, "--out",
                      out.string(), "--identifier", "com.zorvik.terminal.test", "--key", key.string()});
    // A failed pack ends the benchmark before its loop starts, with the script's own output as the
    // error text.
    if (packed.status != 0) {
        state.SkipWithError(packed.output.c_str());
        return;
    }
    for (auto _ : state) {
        auto identity = CodeSignature::read(out / "Zorvik.app");
        if (!std::holds_alternative<CodeSignature::Identity>(identity))
            state.SkipWithError("the packaged bundle does not verify");
        benchmark::DoNotOptimize(identity);
    }
}
BENCHMARK(BM_VerifyPackagedBundle)->Unit(benchmark::kMillisecond);

// The buffer is filled before the loop, so only hashing is timed. The argument is its size in
// bytes: 64 << 20 is 67,108,864.
void BM_Sha256(benchmark::State& state) {
    const std::string bytes = test::randomBytes(std::size_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(Crypto::sha256(bytes));
    // Total bytes hashed, from which the library derives the rate: 10 iterations over the 64 MiB
    // buffer count as 671,088,640 bytes.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Sha256)->Arg(64 << 20)->Unit(benchmark::kMillisecond);

void BM_VerifyAndStage50MB(benchmark::State& state) {
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    // Two separate key pairs: the developer's signs both bundles, the notary's signs the digest of
    // the image.
    const auto developer = Crypto::generateKey();
    const auto notary = Crypto::generateKey();
    const std::string id = "com.zorvik.terminal.test";
    // Signing comes after the payload is written, so the signature is made over the finished
    // bundle. Both bundles share one identifier and one developer key and differ in version and
    // payload size.
    auto bundle = [&](const fs::path& app, const std::string& version, std::size_t payload) {
        test::payloadBundle(app, id, version, payload);
        CodeSignature::sign(app, id, developer.privateKey);
    };
    bundle(root / "running/Zorvik.app", "1.3.0", 1024);
    bundle(root / "content/Zorvik.app", "1.4.0", 50u << 20);
    const fs::path image = root / "Zorvik-1.4.0.tar.gz";
    ProgramRunner::run("/bin/tar", {"tar", "--create", "--gzip", "-f", image.string(), "-C",
                                    (root / "content").string(), "Zorvik.app"});
    // Taken once the archive is complete. The same digest goes into the release and into the
    // signature file, so the two agree.
    const std::string digest = Crypto::hex(*Crypto::sha256OfFile(image));
    test::writeFile(root / "notary-keys.json", "[\"" + Crypto::base64(notary.publicKey) + "\"]");
    UpdateInstaller installer({root / "Updates", root / "running/Zorvik.app", root / "notary-keys.json"});
    const Appcast::Release release{"1.4.0", {}, digest};
    const fs::path download = root / "Updates/download.dmg";
    for (auto _ : state) {
        // Every iteration starts from a new copy of the image and its signature, whatever the last
        // one left in the folder; the copying stays off the clock.
        state.PauseTiming();
        fs::create_directories(download.parent_path());
        fs::copy_file(image, download, fs::copy_options::overwrite_existing);
        test::writeFile(download.string() + ".sig", ImageSignature::make(notary.privateKey, digest));
        state.ResumeTiming();
        auto staged = installer.verifyAndStage(download, release);
        if (!std::holds_alternative<UpdateInstaller::Staged>(staged))
            state.SkipWithError(std::get<UpdateError>(staged).description().c_str());
    }
}
// The fixed count keeps the library from choosing its own, which also bounds the untimed copying
// to five rounds.
BENCHMARK(BM_VerifyAndStage50MB)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
