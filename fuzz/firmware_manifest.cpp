// A firmware package's manifest as the upgrade reads it once the package is unpacked: signed here
// with a key of this run (the settings name its public half), so that the manifest's reader is
// reached as it would be for a genuine package, then checked against the files it lists. Files
// are made only for names that are plain file names.
#include "fuzzfolder.h"
#include "fuzztarget.h"
#include "gatewaylog.h"

#include "gateway/configmanager.h"
#include "gateway/package/packagevalidator.h"
#include "gateway_testsupport/package_fixture.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace fs = std::filesystem;

namespace {

GatewayTest::SigningKey& Key()
{
    static GatewayTest::SigningKey key;
    return key;
}

void Write(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool PlainName(const std::string& name)
{
    static const std::regex plain("[A-Za-z0-9_-][A-Za-z0-9._-]{0,63}");
    return std::regex_match(name, plain) && name.find("..") == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::ProcessFolder();
    Fuzz::DropGatewayLog();
    Fuzz::Expect(!Key().PublicPem().empty(), "no signing key");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fs::path folder = Fuzz::ProcessFolder() / "package";
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directories(folder);
    const std::string manifest(Fuzz::Bytes(data, size));
    Write(folder / "Manifest.json", manifest);
    Write(folder / "Manifest.json.sig", Key().Sign(manifest));
    Fuzz::DropGatewayLog();

    static const SignatureInfo info{"RS256", Key().PublicPem()};
    PackageValidator validator;
    PackageManifest read;
    if (validator.ReadManifest(folder, info, read)) {
        // The files it names, where a name is a plain one, with content of their own: the
        // checksums decide.
        if (PlainName(read.script.name))
            Write(folder / read.script.name, "script");
        for (const ManifestFile& file : read.files)
            if (PlainName(file.name))
                Write(folder / file.name, file.name);
        PackageManifest again;
        validator.Validate(folder.string(), info, again);
    }
    // A manifest signed by no one is never read.
    Write(folder / "Manifest.json.sig", std::string(256, '\0'));
    PackageManifest forged;
    Fuzz::Expect(!validator.ReadManifest(folder, info, forged), "a manifest with a wrong signature was read");
    fs::remove_all(folder, ignored);
    return 0;
}
