// The design-file reader with a chooser and a store of its own: what a chosen container gives,
// and the files it refuses before reading them.

#include "designfilereader.h"
#include "file_dialogs.h"
#include "filechooser.h"
#include "projectfilestore.h"
#include "recentfileslist.h"
#include "testsupport/qttestapp.h"
#include "testsupport/tempfolder.h"
#include "testsupport/waitfor.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

QString Q(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

// Wires a reader to its own chooser, store and recent list under the temporary folder. Dialog
// answers are scripted: a test queues the path to be chosen, then calls the reader.
class DesignFileReaderTest : public TestSupport::TempFolderTest {
protected:
    void SetUp() override
    {
        CoreTest::EnsureGuiApp();
        fs::create_directories(designs);
        auto scripted = std::make_unique<ScriptedFileDialogs>();
        // The raw pointer is taken before the move, which leaves scripted null. The chooser owns
        // the dialogs from then on, so this pointer is valid only while the chooser keeps them.
        dialogs = scripted.get();
        chooser.setFileDialogs(std::move(scripted));
    }
    void TearDown() override
    {
        // Override cursors form a stack and each restore pops one, so the loop runs until none is
        // left. A successful read leaves its wait cursor set, which would otherwise show up in
        // later tests.
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
    }
    bool Open(const fs::path& chosen, QString& result, FileSystemError& error)
    {
        dialogs->queueAnswer(Q(chosen));
        FileInfo info;
        return reader.openKRTFile(info, result, "", error);
    }

    // Members are built in the order declared: the list before the store that takes it, and the
    // chooser and store before the reader. Reordering them would hand a constructor an object that
    // does not exist yet.
    const fs::path designs = folder / "designs";
    RecentFilesList recent{Q(folder / "recent")};
    ProjectFileStore store{recent};
    FileChooser chooser{Q(folder / "settings")};
    DesignFileReader reader{chooser, store};
    ScriptedFileDialogs* dialogs = nullptr;
};

TEST_F(DesignFileReaderTest, BrokenOversizedOrMissingContainersAreFailures)
{
    ASSERT_TRUE(TestSupport::WriteFile(designs / "Broken.resn", R"({"SgfData":{"Data":)"));
    {
        // A sparse file past the ceiling: refused by its size, never read.
        std::ofstream(designs / "Huge.krt3").put('{');
        // 64 * 1024 * 1024 is 67,108,864, so the file is 67,108,865 bytes, one more than the limit
        // allows. The temporary stream above is already closed here, so its single byte is on disk
        // before the resize.
        fs::resize_file(designs / "Huge.krt3", 64 * 1024 * 1024 + 1);
    }
    struct Case {
        const char* file;
        std::uint32_t code;
        const char* messageStart;
    };
    const std::vector<Case> cases{
        {"Broken.resn", 405u, "File parsing failed: "},
        // Too large says so.
        {"Huge.krt3", 413u, "Failed to open the file. It is larger than the 64 MiB a file of this kind may be."},
        {"Missing.resn", 404u, "The file you are trying to open is no longer available"},
    };
    for (const Case& c : cases) {
        QString result = "untouched";
        FileSystemError error;
        EXPECT_FALSE(Open(designs / c.file, result, error)) << c.file;
        EXPECT_EQ(error.code, c.code) << c.file;
        // Only the start is compared, because a parse failure appends further text after the
        // prefix.
        EXPECT_TRUE(error.message.startsWith(c.messageStart)) << c.file << ": " << error.message.toStdString();
        EXPECT_EQ(result, "untouched") << c.file;
    }
    // A cancel in the dialog.
    QString result = "untouched";
    // No answer is queued this time, and each earlier call used up its own, so the scripted dialog
    // reports a cancel, code 406.
    FileSystemError error;
    FileInfo info;
    EXPECT_FALSE(reader.openKRTFile(info, result, "", error));
    EXPECT_EQ(error.code, 406u);
}

TEST_F(DesignFileReaderTest, AReadFromAnotherThreadShowsItsDialogAndCursorOnTheMainThread)
{
    ASSERT_TRUE(TestSupport::WriteFile(designs / "Hall.resn", R"({"SgfData":{"Data":{"v":2}}})"));
    dialogs->queueAnswer(Q(designs / "Hall.resn"));
    // Set last in the worker, after opened and result are written, so seeing it true means the
    // read has finished.
    std::atomic<bool> done{false};
    bool opened = false;
    QString result;
    std::thread caller([&] {
        FileInfo info;
        FileSystemError error;
        opened = reader.openKRTFile(info, result, "", error);
        done = true;
    });
    // The main thread has to keep pumping events, since the worker's dialog runs on it. Joining
    // straight away would leave each thread waiting for the other.
    ASSERT_TRUE(TestSupport::WaitFor([&] {
        CoreTest::Pump();
        return done.load();
    }));
    caller.join();
    EXPECT_TRUE(opened);
    EXPECT_EQ(result, R"({"v":2})");
    // Fatal on any other count, because the first call is indexed next.
    ASSERT_EQ(dialogs->calls().size(), 1u);
    EXPECT_TRUE(dialogs->calls()[0].onMainThread);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
}

} // namespace
