#include "package/decompress.h"
#include "package/packagearchive.h"
#include "package/packagevalidator.h"

#include "gateway_fixture.h"
#include "gateway_testsupport/package_fixture.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <random>

using GatewayTest::GatewayFixture;
using GatewayTest::Manifest;
using GatewayTest::Md5;
using GatewayTest::SigningKey;
using GatewayTest::WriteZip;
using GatewayTest::ZipEntry;
using ::testing::ElementsAre;

namespace {

const std::string kScript = "function main() { return 0; }\n";
const std::string kImage = std::string(5000, '\x42') + "image";

} // namespace

class PackageTest : public GatewayFixture {
protected:
    void SetUp() override
    {
        GatewayFixture::SetUp();
        UseTree({});
        info = {"RS256", key().PublicPem()};
    }

    // One key pair for the whole run: making one costs a moment.
    static const SigningKey& key()
    {
        static const SigningKey made;
        return made;
    }

    // A package of these entries plus a manifest signed as given, unpacked into folder/name.
    bool Unpack(const std::string& name, const std::string& manifest, const std::string& signature,
                std::vector<ZipEntry> files)
    {
        files.push_back({"Manifest.json", manifest});
        files.push_back({"Manifest.json.sig", signature});
        WriteZip(folder / (name + ".zip"), files);
        return DeCompress((folder / (name + ".zip")).string(), (folder / name).string());
    }

    std::string GoodManifest(const std::string& imageChecksum = Md5(kImage)) const
    {
        return Manifest(Md5(kScript), "[{\"name\": \"fw/image.bin\", \"checksum\": \"" + imageChecksum + "\"}]");
    }
    std::vector<ZipEntry> GoodFiles() const { return {{"upgrade.js", kScript}, {"fw/", ""}, {"fw/image.bin", kImage}}; }

    SignatureInfo info;
};

TEST_F(PackageTest, ValidPackageFillsTheManifest)
{
    const std::string manifestText = GoodManifest();
    ASSERT_TRUE(Unpack("good", manifestText, key().Sign(manifestText), GoodFiles()));
    PackageManifest manifest;
    EXPECT_TRUE(PackageValidator().Validate((folder / "good").string(), info, manifest));
    EXPECT_EQ(manifest.version, "1.2.3");
    EXPECT_EQ(manifest.minversion, "1.0.0");
    EXPECT_THAT(manifest.classname, ElementsAre("Speaker.A", "Speaker.B"));
    EXPECT_EQ(manifest.script.name, "upgrade.js");
    ASSERT_EQ(manifest.files.size(), 1u);
    EXPECT_EQ(manifest.files.front().name, "fw/image.bin");
    EXPECT_TRUE(Logged("INFO FW Signature verification successful"));
    EXPECT_EQ(UpgradeFailureTexts[1], std::string("Invalid Firmware File"));
    EXPECT_EQ(UpgradeFailureTexts[2], std::string("Validation Error"));
}

TEST_F(PackageTest, EachBadPackageFailsWhereItShould)
{
    struct Row {
        std::string name;
        std::function<void(std::string& manifest, std::string& signature, std::vector<ZipEntry>& files,
                           SignatureInfo& settings)>
            change;
        bool valid;
        std::vector<std::string> records; // in this order, among the others
    };
    const std::string good = GoodManifest();
    const std::vector<Row> rows = {
        {"one-extra-byte",
         [&](std::string& manifest, std::string&, std::vector<ZipEntry>&, SignatureInfo&) { manifest += "\n"; },
         false,
         {"WARNING Signature Authentication failed", "INFO Digest Verify Final is success",
          "ERROR FW Signature verification failed"}},
        {"lower-case-algorithm",
         [](std::string&, std::string&, std::vector<ZipEntry>&, SignatureInfo& settings) {
             settings.algorithm = "rs256";
         },
         false,
         {"CRITICAL Digest Algorithm 'rs256' not supported", "WARNING EVP_PKEY generation failed",
          "ERROR FW Signature verification error"}},
        {"rs512",
         [&](std::string&, std::string& signature, std::vector<ZipEntry>&, SignatureInfo& settings) {
             settings.algorithm = "RS512";
             signature = key().Sign(good, EVP_sha512());
         },
         true,
         {"INFO Signature verification matched"}},
        {"no-key",
         [](std::string&, std::string&, std::vector<ZipEntry>&, SignatureInfo& settings) {
             settings.publicKey = "PEM";
         },
         false,
         {"CRITICAL Validator Key cannot be loaded", "ERROR FW Signature verification error"}},
        {"no-version-fields",
         [&](std::string& manifest, std::string& signature, std::vector<ZipEntry>&, SignatureInfo&) {
             manifest = Manifest(Md5(kScript), "[]", "");
             signature = key().Sign(manifest);
         },
         true,
         {}},
        {"empty-files",
         [&](std::string& manifest, std::string& signature, std::vector<ZipEntry>&, SignatureInfo&) {
             manifest = Manifest(Md5(kScript), "[]");
             signature = key().Sign(manifest);
         },
         true,
         {}},
        {"upper-case-checksum",
         [&](std::string& manifest, std::string& signature, std::vector<ZipEntry>&, SignatureInfo&) {
             std::string upper = Md5(kImage);
             for (auto& c : upper)
                 c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             manifest = GoodManifest(upper);
             signature = key().Sign(manifest);
         },
         true,
         {}},
        {"wrong-checksum",
         [&](std::string& manifest, std::string& signature, std::vector<ZipEntry>&, SignatureInfo&) {
             manifest = GoodManifest(Md5("other bytes"));
             signature = key().Sign(manifest);
         },
         false,
         {"ERROR PackageValidator: checksum verification for " +
          (folder / "wrong-checksum" / "fw/image.bin").string()}},
        {"missing-file",
         [](std::string&, std::string&, std::vector<ZipEntry>& files, SignatureInfo&) { files.pop_back(); },
         false,
         {"ERROR PackageValidator: checksum computation failed for " +
          (folder / "missing-file" / "fw/image.bin").string()}},
        {"script-missing-from-manifest",
         [&](std::string& manifest, std::string& signature, std::vector<ZipEntry>&, SignatureInfo&) {
             manifest = "{\"files\": []}";
             signature = key().Sign(manifest);
         },
         false,
         {"ERROR PackageValidator: Parsing Manifest failed"}},
        // Signed, but nested past the reader's depth: refused as unreadable, never thrown.
        {"nested-too-deep",
         [&](std::string& manifest, std::string& signature, std::vector<ZipEntry>&, SignatureInfo&) {
             manifest = "{\"files\": " + std::string(200, '[') + std::string(200, ']') + "}";
             signature = key().Sign(manifest);
         },
         false,
         {"INFO FW Signature verification successful", "ERROR PackageValidator: Parsing Manifest failed"}},
        {"listed-name-outside",
         [&](std::string& manifest, std::string& signature, std::vector<ZipEntry>&, SignatureInfo&) {
             manifest = Manifest(Md5(kScript), "[{\"name\": \"../good.zip\", \"checksum\": \"00\"}]");
             signature = key().Sign(manifest);
         },
         false,
         {"ERROR PackageValidator: checksum computation failed for " +
          (folder / "listed-name-outside" / "../good.zip").string()}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        console.str("");
        std::string manifestText = good;
        std::string signature = key().Sign(good);
        std::vector<ZipEntry> files = GoodFiles();
        SignatureInfo settings = info;
        row.change(manifestText, signature, files, settings);
        ASSERT_TRUE(Unpack(row.name, manifestText, signature, files));
        PackageManifest manifest;
        EXPECT_EQ(PackageValidator().Validate((folder / row.name).string(), settings, manifest), row.valid);
        const auto records = Records();
        auto at = records.begin();
        for (const auto& expected : row.records) {
            at = std::find(at, records.end(), expected);
            EXPECT_NE(at, records.end()) << expected << "\n" << console.str();
        }
    }
}

TEST_F(PackageTest, EmptyZipUnpacksAndFailsAtTheSignature)
{
    WriteZip(folder / "empty.zip", {});
    ASSERT_TRUE(DeCompress((folder / "empty.zip").string(), (folder / "empty").string()));
    PackageManifest manifest;
    EXPECT_FALSE(PackageValidator().Validate((folder / "empty").string(), info, manifest));
    EXPECT_TRUE(
        Logged("WARNING PackageValidator: Failed to read " + (folder / "empty" / "Manifest.json.sig").string()));
}

TEST_F(PackageTest, ArchivesThatDoNotUnpack)
{
    std::filesystem::create_directories(folder / "out");
    struct Row {
        std::string name;
        std::vector<ZipEntry> entries;
        std::string record;
    };
    const std::vector<Row> rows = {
        {"nested-without-folders", {{"a/b/image.bin", "x"}}, "ERROR DeCompress: create_directory(parent path: "},
        {"parent-element", {{"ok.txt", "x"}, {"../escaped.txt", "x"}}, "ERROR DeCompress: failed for "},
        {"deep-parent", {{"fw/", ""}, {"fw/../../escaped.txt", "x"}}, "ERROR DeCompress: failed for "},
        {"absolute", {{"/tmp/escaped-absolute.txt", "x"}}, "ERROR DeCompress: failed for "},
        {"link", {{"link.bin", "/etc/passwd", true}}, "ERROR DeCompress: failed for "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        console.str("");
        std::filesystem::create_directories(folder / "out" / row.name);
        WriteZip(folder / (row.name + ".zip"), row.entries);
        EXPECT_FALSE(DeCompress((folder / (row.name + ".zip")).string(), (folder / "out" / row.name).string()));
        EXPECT_THAT(console.str(), ::testing::HasSubstr(row.record));
    }
    // Nothing was written outside the folders unpacked into, and no link was made.
    EXPECT_FALSE(std::filesystem::exists(folder / "out" / "escaped.txt"));
    EXPECT_FALSE(std::filesystem::exists(folder / "escaped.txt"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/escaped-absolute.txt"));
    EXPECT_FALSE(std::filesystem::exists(folder / "out" / "link" / "link.bin"));

    // Not an archive at all.
    TestSupport::WriteFile(folder / "text.zip", "not a zip");
    EXPECT_FALSE(DeCompress((folder / "text.zip").string(), (folder / "out" / "text").string()));
    EXPECT_TRUE(Mentions("ERROR DeCompress: " + (folder / "text.zip").string() + " error: Not a zip archive"));
}

TEST_F(PackageTest, BombsStopAtTheirLimits)
{
    UseTree({{"/gateway/package/maxunpackedsize", "1000000"}, {"/gateway/package/maxentries", "20"}});
    // 64 MB of zeros is a few kilobytes packed.
    WriteZip(folder / "bomb.zip", {{"zeros.bin", std::string(64 * 1000 * 1000, '\0')}});
    ASSERT_LT(std::filesystem::file_size(folder / "bomb.zip"), 200000u);
    EXPECT_FALSE(DeCompress((folder / "bomb.zip").string(), (folder / "bomb").string()));
    EXPECT_LE(std::filesystem::file_size(folder / "bomb" / "zeros.bin"), 1000000u);

    std::vector<ZipEntry> many;
    for (int i = 0; i < 21; ++i)
        many.push_back({"f" + std::to_string(i), "x"});
    WriteZip(folder / "many.zip", many);
    EXPECT_FALSE(DeCompress((folder / "many.zip").string(), (folder / "many").string()));
    EXPECT_FALSE(std::filesystem::exists(folder / "many" / "f20"));
    many.pop_back();
    WriteZip(folder / "enough.zip", many);
    EXPECT_TRUE(DeCompress((folder / "enough.zip").string(), (folder / "enough").string()));
}

// Random damage to the manifest (signed afterwards, so the reader sees it) and to the archive:
// every outcome is a clean true or false.
TEST_F(PackageTest, MutatedManifestsAndArchivesFailCleanly)
{
    std::mt19937 random(20261218);
    const std::string good = GoodManifest();
    std::vector<ZipEntry> files = GoodFiles();
    files.push_back({"Manifest.json", good});
    files.push_back({"Manifest.json.sig", key().Sign(good)});
    WriteZip(folder / "base.zip", files);
    const std::string archive = TestSupport::ReadFile(folder / "base.zip");
    const auto mutate = [&random](std::string bytes) {
        const int changes = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < changes && !bytes.empty(); ++i) {
            const std::size_t at = random() % bytes.size();
            switch (random() % 3) {
            case 0:
                bytes[at] = static_cast<char>(random());
                break;
            case 1:
                bytes.erase(at, 1 + random() % 16);
                break;
            default:
                bytes.insert(at, std::string(1 + random() % 4, "{}[],:\"0\\"[random() % 9]));
                break;
            }
        }
        return bytes;
    };
    int accepted = 0;
    for (int round = 0; round < 150; ++round) {
        const std::string name = "m" + std::to_string(round);
        const std::string manifestText = mutate(good);
        ASSERT_TRUE(Unpack(name, manifestText, key().Sign(manifestText), GoodFiles()));
        PackageManifest manifest;
        accepted += PackageValidator().Validate((folder / name).string(), info, manifest) ? 1 : 0;

        TestSupport::WriteFile(folder / (name + "-damaged.zip"), mutate(archive));
        DeCompress((folder / (name + "-damaged.zip")).string(), (folder / (name + "-damaged")).string());
        std::filesystem::remove_all(folder / name);
        std::filesystem::remove_all(folder / (name + "-damaged"));
    }
    // Some damage leaves a manifest that still reads (a changed version text); most does not.
    EXPECT_LT(accepted, 150);
}

namespace {

uint64_t BytesBelow(const std::filesystem::path& folder)
{
    uint64_t total = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            total += entry.file_size();
    return total;
}

} // namespace

// The order an upgrade takes a package out of its archive in: nothing but the manifest and its
// signature leaves the archive before the signature holds.
TEST_F(PackageTest, AnUnsignedBombWritesOnlyItsManifestAndSignature)
{
    const std::string manifestText = GoodManifest();
    const std::string forged = key().Sign(manifestText + " ");
    // 64 MB of zeros first, as a bomb would come.
    WriteZip(folder / "bomb.zip", {{"zeros.bin", std::string(64 * 1000 * 1000, '\0')},
                                   {"upgrade.js", kScript},
                                   {"fw/image.bin", kImage},
                                   {"Manifest.json", manifestText},
                                   {"Manifest.json.sig", forged}});
    PackageArchive archive;
    ASSERT_TRUE(archive.Open((folder / "bomb.zip").string()));
    ASSERT_TRUE(archive.TakeManifest(folder / "bomb"));
    PackageManifest manifest;
    EXPECT_FALSE(PackageValidator().ReadManifest(folder / "bomb", info, manifest));
    EXPECT_EQ(BytesBelow(folder / "bomb"), manifestText.size() + forged.size());
    EXPECT_EQ(archive.Written(), manifestText.size() + forged.size());
    EXPECT_FALSE(std::filesystem::exists(folder / "bomb" / "zeros.bin"));

    // A manifest that is itself the bomb is cut off at its own limit and not kept.
    WriteZip(folder / "fat.zip", {{"Manifest.json", std::string(8 * 1000 * 1000, ' ')}, {"Manifest.json.sig", forged}});
    PackageArchive fat;
    ASSERT_TRUE(fat.Open((folder / "fat.zip").string()));
    ASSERT_TRUE(fat.TakeManifest(folder / "fat"));
    EXPECT_LE(fat.Written(), kMaxManifestBytes + forged.size());
    EXPECT_FALSE(std::filesystem::exists(folder / "fat" / "Manifest.json"));
    EXPECT_FALSE(PackageValidator().ReadManifest(folder / "fat", info, manifest));
}

TEST_F(PackageTest, OnlyTheListedEntriesAreUnpackedEachAgainstItsChecksum)
{
    struct Row {
        std::string name;
        std::string manifest;
        std::vector<ZipEntry> files;
        std::map<std::string, std::string> settings;
        PackageArchive::Outcome outcome;
        std::vector<std::string> present; // files in the folder afterwards, besides the manifest
        std::string record;
    };
    const std::string good = GoodManifest();
    std::vector<ZipEntry> withExtra = GoodFiles();
    withExtra.push_back({"extra.bin", "not listed"});
    withExtra.push_back({"fw/unlisted.bin", "not listed either"});
    std::vector<ZipEntry> changedImage = {{"upgrade.js", kScript}, {"fw/image.bin", kImage + "!"}};
    const std::vector<Row> rows = {
        {"listed-only", good, withExtra, {}, PackageArchive::Outcome::Done, {"upgrade.js", "fw/image.bin"}, ""},
        // No folder entries are needed for the listed files' folders.
        {"no-folder-entries",
         good,
         {{"upgrade.js", kScript}, {"fw/image.bin", kImage}},
         {},
         PackageArchive::Outcome::Done,
         {"upgrade.js", "fw/image.bin"},
         ""},
        {"changed-image",
         good,
         changedImage,
         {},
         PackageArchive::Outcome::NotGenuine,
         {"upgrade.js"},
         "ERROR PackageValidator: checksum verification for "},
        {"missing-image",
         good,
         {{"upgrade.js", kScript}},
         {},
         PackageArchive::Outcome::NotGenuine,
         {"upgrade.js"},
         "ERROR PackageValidator: checksum computation failed for "},
        {"listed-outside",
         Manifest(Md5(kScript), "[{\"name\": \"../escaped.bin\", \"checksum\": \"00\"}]"),
         GoodFiles(),
         {},
         PackageArchive::Outcome::NotGenuine,
         {"upgrade.js"},
         "ERROR PackageValidator: checksum computation failed for "},
        {"over-the-limit",
         good,
         GoodFiles(),
         {{"/gateway/package/maxunpackedsize", "3000"}},
         PackageArchive::Outcome::Unreadable,
         {"upgrade.js"},
         "ERROR DeCompress: the listed files of "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        console.str("");
        UseTree(row.settings);
        std::vector<ZipEntry> files = row.files;
        files.push_back({"Manifest.json", row.manifest});
        files.push_back({"Manifest.json.sig", key().Sign(row.manifest)});
        WriteZip(folder / (row.name + ".zip"), files);
        const auto out = folder / row.name;
        PackageArchive archive;
        ASSERT_TRUE(archive.Open((folder / (row.name + ".zip")).string()));
        ASSERT_TRUE(archive.TakeManifest(out));
        PackageManifest manifest;
        ASSERT_TRUE(PackageValidator().ReadManifest(out, info, manifest));
        EXPECT_EQ(archive.TakeListed(manifest, out), row.outcome);
        std::vector<std::string> present;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(out))
            if (entry.is_regular_file() && entry.path().filename().string().rfind("Manifest.json", 0) != 0)
                present.push_back(entry.path().lexically_relative(out).generic_string());
        std::sort(present.begin(), present.end());
        std::vector<std::string> expected = row.present;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(present, expected);
        if (!row.record.empty()) {
            EXPECT_THAT(console.str(), ::testing::HasSubstr(row.record));
        }
        EXPECT_FALSE(std::filesystem::exists(folder / "escaped.bin"));
    }
}

TEST_F(PackageTest, AnArchiveWithAHostileEntryIsRefusedBeforeAnythingIsWritten)
{
    const std::string good = GoodManifest();
    for (const ZipEntry& hostile : {ZipEntry{"../escaped.txt", "x"}, ZipEntry{"/tmp/escaped-absolute.txt", "x"},
                                    ZipEntry{"link.bin", "/etc/passwd", true}}) {
        SCOPED_TRACE(hostile.name);
        std::vector<ZipEntry> files = GoodFiles();
        files.push_back(hostile);
        files.push_back({"Manifest.json", good});
        files.push_back({"Manifest.json.sig", key().Sign(good)});
        WriteZip(folder / "hostile.zip", files);
        PackageArchive archive;
        EXPECT_FALSE(archive.Open((folder / "hostile.zip").string()));
        EXPECT_FALSE(archive.TakeManifest(folder / "hostile"));
        EXPECT_FALSE(std::filesystem::exists(folder / "hostile"));
        EXPECT_EQ(archive.Written(), 0u);
    }
}

TEST(PackageNameTest, OnlyRelativeNamesInsideThePackagePass)
{
    struct Row {
        std::string name;
        bool inside;
    };
    const std::vector<Row> rows = {
        {"upgrade.js", true},
        {"fw/image.bin", true},
        {"fw/./image.bin", true},
        {"a..b", true},
        {"", false},
        {"../x", false},
        {"fw/../../x", false},
        {"/etc/passwd", false},
        {"\\server\\x", false},
        {"C:/x", false},
        {"c:x", false},
        {std::string("a\0b", 3), false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(IsPackageName(row.name), row.inside) << row.name;
}
