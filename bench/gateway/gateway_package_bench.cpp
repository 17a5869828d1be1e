// Unpacking and checking a 100 MB firmware package: DeCompress then PackageValidator (signature,
// then the MD5 of every listed file), and the upgrade's own road through PackageArchive (the
// signature first, then only the listed files, each checked as it is written), against
// `unzip -q` and `md5sum` on the same package in the same run.
// Run: build/bench/gateway/gateway_bench --benchmark_filter=Package
#include "benchsupport.h"
#include "gateway/abslog.h"
#include "gateway/configmanager.h"
#include "gateway/package/decompress.h"
#include "gateway/package/packagearchive.h"
#include "gateway/package/packagevalidator.h"

#include "gateway_testsupport/package_fixture.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace {

// Times three ways of unpacking one signed package and checking its contents, three rounds each.
// TheRig builds the package on its first call, which comes before the timed loop of the benchmark
// that makes it, and later benchmarks read the same zip. Each benchmark unpacks into a folder of
// its own under the rig's scratch folder, then gives EndRound the verdict and a cleanup that
// removes that folder. When EndRound returns false the loop ends early.
constexpr std::size_t kImageBytes = 100 * 1000 * 1000;

// One signed package for the whole run: an image of random bytes (firmware does not compress).
struct PackageRig {
    PackageRig()
    {
        std::mt19937_64 random(7);
        std::string image(kImageBytes, '\0');
        // Eight bytes go in per step, so the image size must stay a multiple of 8 or the tail
        // keeps its zeros: 100,000,000 / 8 is 12,500,000 whole words. The fixed seed gives the
        // same image in every run.
        for (std::size_t i = 0; i + 8 <= image.size(); i += 8) {
            const uint64_t word = random();
            memcpy(&image[i], &word, 8);
        }
        const std::string script = "function main() {}\n";
        const std::string manifest =
            GatewayTest::Manifest(GatewayTest::Md5(script),
                                  "[{\"name\": \"fw/image.bin\", \"checksum\": \"" + GatewayTest::Md5(image) + "\"}]");
        // The signature is made over the exact manifest text stored beside it, and the manifest
        // carries the MD5 of the script and the image. Changing one of these entries means
        // building the others again from it.
        GatewayTest::WriteZip(folder / "pkg.zip", {{"Manifest.json", manifest},
                                                   {"Manifest.json.sig", key.Sign(manifest)},
                                                   {"upgrade.js", script},
                                                   {"fw/", ""},
                                                   {"fw/image.bin", image}});
        info = {"RS256", key.PublicPem()};
        WriteToAbsLog::GetInstance()->SetConsoleStream(&console);
    }
    ~PackageRig() { WriteToAbsLog::GetInstance()->Reset(); }

    GatewayBench::BenchFolder scratch{"gateway-package-bench"};
    // Refers into scratch, so it must stay declared after it.
    const std::filesystem::path& folder = scratch.Path();
    GatewayTest::SigningKey key;
    SignatureInfo info;
    GatewayBench::NullStream console;
};

PackageRig& TheRig()
{
    static PackageRig rig;
    return rig;
}

void BM_Package_Gateway(benchmark::State& state)
{
    PackageRig& rig = TheRig();
    const std::string out = (rig.folder / "gateway").string();
    for (auto _ : state) {
        // Made again in every round because the cleanup removes it.
        std::filesystem::create_directories(out);
        PackageManifest manifest;
        const bool whole =
            DeCompress((rig.folder / "pkg.zip").string(), out) && PackageValidator().Validate(out, rig.info, manifest);
        if (!GatewayBench::EndRound(state, whole, "package refused", [&] { std::filesystem::remove_all(out); }))
            break;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kImageBytes));
}
BENCHMARK(BM_Package_Gateway)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Package_SignatureFirst(benchmark::State& state)
{
    PackageRig& rig = TheRig();
    const std::filesystem::path out = rig.folder / "archive";
    for (auto _ : state) {
        PackageArchive archive;
        PackageManifest manifest;
        // The order matters: ReadManifest works on what TakeManifest put in the folder and fills
        // the manifest that TakeListed then follows. The first failure stops the chain.
        const bool whole = archive.Open((rig.folder / "pkg.zip").string()) && archive.TakeManifest(out) &&
                           PackageValidator().ReadManifest(out, rig.info, manifest) &&
                           archive.TakeListed(manifest, out) == PackageArchive::Outcome::Done;
        if (!GatewayBench::EndRound(state, whole, "package refused", [&] { std::filesystem::remove_all(out); }))
            break;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kImageBytes));
}
BENCHMARK(BM_Package_SignatureFirst)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Package_UnzipMd5sum(benchmark::State& state)
{
    PackageRig& rig = TheRig();
    const std::string out = (rig.folder / "unzip").string();
    // The -o keeps unzip from stopping to ask about existing files. md5sum only computes the two
    // digests here, so a zero exit status means that both tools ran through, not that the sums
    // match the manifest.
    const std::string command = "unzip -q -o '" + (rig.folder / "pkg.zip").string() + "' -d '" + out + "' && md5sum '" +
                                out + "/upgrade.js' '" + out + "/fw/image.bin' > /dev/null";
    for (auto _ : state) {
        const bool whole = std::system(command.c_str()) == 0;
        if (!GatewayBench::EndRound(state, whole, "unzip or md5sum failed", [&] { std::filesystem::remove_all(out); }))
            break;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kImageBytes));
}
// Real time is needed here, as the work happens in child processes whose CPU time is not this
// process's own.
BENCHMARK(BM_Package_UnzipMd5sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
