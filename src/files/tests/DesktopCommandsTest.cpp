// The desktop commands on their own, over a real file system interface in a temporary folder:
// the download cache's records and their limits, and the power request they keep.

#include "filesystemfixture.h"

#include "desktopcommands.h"
#include "power_request.h"

#include <QJsonDocument>

#include <string>
#include <vector>

namespace fs = std::filesystem;
using FileSystemTest::Q;

namespace {

class DesktopCommandsTest : public FileSystemTest::FileSystemFixture {
protected:
    void SetUp() override
    {
        FileSystemFixture::SetUp();
        commands = std::make_unique<DesktopCommands>(Q(dataPath), &Make());
        commands->SetPowerRequest(&power);
    }
    void TearDown() override
    {
        commands.reset();
        FileSystemFixture::TearDown();
    }

    HandlerResponse Read(const QString& folder, const QString& name)
    {
        HandlerResponse response;
        response.status = -1;
        commands->readJson(response, QJsonObject{{"filePath", folder}, {"fileName", name}});
        return response;
    }

    fs::path Cache() const { return dataPath / "firmwareUpdates"; }

    PowerRequest power{false}; // the flags only
    std::unique_ptr<DesktopCommands> commands;
};

TEST_F(DesktopCommandsTest, ARecordPastItsSizeCapReadsAsMissing)
{
    Put(Cache() / "small.json", R"({"ok":1})");
    // A valid JSON object one byte past the cap: refused by its size before it is read.
    const auto cap = static_cast<std::size_t>(DesktopCommands::MaxRecordSize);
    Put(Cache() / "large.json", "{\"pad\":\"" + std::string(cap - 9, 'x') + "\"}");
    ASSERT_EQ(fs::file_size(Cache() / "large.json"), cap + 1);

    const HandlerResponse small = Read(Q(Cache()), "small.json");
    EXPECT_EQ(small.status, 200);
    EXPECT_EQ(small.response.value("fileData").toObject().value("ok").toInt(), 1);

    const HandlerResponse large = Read(Q(Cache()), "large.json");
    EXPECT_EQ(large.status, 404);
    EXPECT_EQ(large.response.value("error").toString(), "The large.json record is not available and cannot be opened.");
    EXPECT_FALSE(large.response.contains("fileData"));
}

TEST_F(DesktopCommandsTest, NamesThatAreNotOneComponentReadAsMissingEvenWhenSuchAFileExists)
{
    // Each of these names exists on disk, inside the cache, so only the name check refuses it.
    Put(Cache() / "a\\b.json", R"({"hit":1})");
    Put(Cache() / "sub" / "inner.json", R"({"hit":2})");
    const std::vector<QString> names{"a\\b.json", "sub/inner.json", QString("inner.json") + QChar(0), ".", ".."};
    for (const QString& name : names) {
        const HandlerResponse response = Read(Q(Cache()), name);
        EXPECT_EQ(response.status, 404) << name.toStdString();
        EXPECT_FALSE(response.response.contains("fileData")) << name.toStdString();
    }
    // The same file under its own folder and a single-component name is a record.
    EXPECT_EQ(Read(Q(Cache() / "sub"), "inner.json").status, 200);
}

TEST_F(DesktopCommandsTest, AFolderLinkedIntoTheCacheFromOutsideIsNotTheCache)
{
    Put(dataPath / "appSettings" / "secret.json", R"({"secret":1})");
    fs::create_directories(Cache());
    fs::create_directory_symlink(dataPath / "appSettings", Cache() / "linked");
    EXPECT_EQ(Read(Q(Cache() / "linked"), "secret.json").status, 404);
    // A folder really inside the cache is read.
    Put(Cache() / "real" / "record.json", R"({"real":1})");
    EXPECT_EQ(Read(Q(Cache() / "real"), "record.json").status, 200);
}

TEST_F(DesktopCommandsTest, ANullPowerRequestKeepsTheOneInUse)
{
    commands->SetPowerRequest(nullptr);
    commands->sleepMode(QJsonObject{{"disableSleepMode", "TRUE"}});
    EXPECT_EQ(power.Flags(), PowerRequest::StayAwake);
    commands->sleepMode(QJsonObject{{"disableSleepMode", "FALSE"}});
    EXPECT_EQ(power.Flags(), PowerRequest::ContinuousFlag);
}

} // namespace
