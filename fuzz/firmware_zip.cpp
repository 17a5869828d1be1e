// Firmware packages as downloaded: the zip archive unpacked into the upgrade's folder, as the
// upgrade does it, under small limits of entries and bytes. Whatever the archive holds, nothing is
// written outside the destination folder and no link is made.
#include "fuzzfolder.h"
#include "fuzztarget.h"
#include "gatewaylog.h"

#include "gateway/configmanager.h"
#include "gateway/package/decompress.h"

#include "qlink/storage/jsonmodel.h"
#include "qlink/storage/storagemodel.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

void CheckNothingEscaped(const fs::path& folder, const fs::path& destination)
{
    for (const auto& entry : fs::directory_iterator(folder)) {
        const fs::path name = entry.path().filename();
        Fuzz::Expect(name == "package.zip" || name == "out",
                     "an entry was written beside the destination: " + name.string());
    }
    for (const auto& entry : fs::directory_iterator(folder.parent_path()))
        Fuzz::Expect(entry.path().filename() == folder.filename(),
                     "an entry was written two levels up: " + entry.path().string());
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(destination, error); !error && it != fs::end(it);
         it.increment(error))
        Fuzz::Expect(!it->is_symlink(), "a link was unpacked: " + it->path().string());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::ProcessFolder();
    Fuzz::DropGatewayLog();
    // Small limits: an archive that would pass them is cut short, not written out.
    static std::shared_ptr<StorageModel> settings = [] {
        Json::Value root(Json::objectValue);
        root["gateway"]["package"]["maxentries"][".type"] = "string";
        root["gateway"]["package"]["maxentries"][".value"] = "64";
        root["gateway"]["package"]["maxunpackedsize"][".type"] = "string";
        root["gateway"]["package"]["maxunpackedsize"][".value"] = "4194304";
        Json::StreamWriterBuilder writer;
        auto model = std::make_shared<Quenta::JsonModel>(Json::writeString(writer, root));
        return std::make_shared<StorageModel>(std::shared_ptr<Quenta::IStorage>(model));
    }();
    ConfigManager::GetInstance()->Init(settings.get());
    Fuzz::Expect(ConfigManager::GetInstance()->GetMaxPackageEntries() == 64, "the entry limit is not taken");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fs::path folder = Fuzz::ProcessFolder() / "package";
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directories(folder / "out");
    const fs::path archive = folder / "package.zip";
    {
        std::ofstream out(archive, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    Fuzz::DropGatewayLog();
    DeCompress(archive.string(), (folder / "out").string());
    CheckNothingEscaped(folder, folder / "out");
    fs::remove_all(folder, ignored);
    return 0;
}
