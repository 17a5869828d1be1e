// The file operations' catalogue events reach the control API server's event log.

#include "filesystemfixture.h"

#include "controlapi/controlapiserver.h"
#include "devicelogstore/logstore/logstore.h"

namespace fs = std::filesystem;
using namespace FileSystemTest;

namespace {

// The control API server is one shared instance, so SetUp refuses to run on a server that is
// already started, and TearDown stops it and pumps pending events. Without that, one test's
// running state would carry into the next.
class CatalogEventRouteTest : public TestSupport::TempFolderTest {
protected:
    void SetUp() override
    {
        CoreTest::EnsureGuiApp();
        HLoggerOutput::Get();
        ASSERT_FALSE(ControlApiServer::GetInstance().IsRunning());
    }
    void TearDown() override
    {
        ControlApiServer::GetInstance().Stop();
        CoreTest::Pump();
    }
};

TEST_F(CatalogEventRouteTest, AMissingRecoveryFolderIsStoredAsEvent3005)
{
    auto& server = ControlApiServer::GetInstance();
    server.Start((folder / "storage").string(), true, 0, "127.0.0.1", 0, folder.string(), 2);
    // Fatal on null, since the log store pointer is dereferenced further down.
    ASSERT_NE(server.GetLogStore(), nullptr);

    // The interface as the program wires it: its events go the server's route.
    QtFileSystemInterface files(Q(folder / "data"), Q(folder / "documents"), nullptr, nullptr);
    files.setCatalogEventRaiser(CatalogEvents::ServerRaiser(server));
    ASSERT_TRUE(TestSupport::WriteFile(folder / "plain.txt", "a file"));
    FileInfo info;
    // plain.txt is a regular file, so the path beneath it neither exists as a folder nor can be
    // created, and the save has to fail.
    info.path = Q(folder / "plain.txt" / "Recovery");
    info.name = "RecoveryInfo.json";
    FileSystemError error;
    EXPECT_FALSE(files.saveTempFile(info, "{}", error, true));

    // Read straight after the save, with no wait: the event has to be in the store by the time
    // saveTempFile returns.
    const auto items = server.GetLogStore()->GetAll();
    const auto stored = std::find_if(items.begin(), items.end(), [](const Veyra::StoredLogItem& item) {
        return item.event == "Attempted to Access Non-Existent Directory Recovery - FILE 3005";
    });
    // Fatal, because the next check dereferences the iterator, and end() must not be dereferenced.
    ASSERT_NE(stored, items.end());
    EXPECT_EQ(stored->category, "Filesystem"); // the catalogue's file-system category
}

} // namespace
