// The file chooser on its own, with scripted dialogs: where dialogs open, what a choice fills in,
// and dialogs asked for from several threads at once.

#include "filechooser.h"
#include "file_dialogs.h"
#include "testsupport/qttestapp.h"
#include "testsupport/tempfolder.h"
#include "testsupport/waitfor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Checks a FileChooser built on a bare settings folder, with a scripted object in place of real
// dialogs. A test queues the paths a user would pick, calls the chooser, then compares the filled
// FileInfo, the error code and the recorded dialog calls. The fixture hands the scripted object to
// the chooser and keeps a plain pointer to it, through which answers go in and recorded calls come
// out. When other threads ask for dialogs, the main thread has to keep handling events until they
// are done.
QString Q(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

const QStringList DesignTypes{"com.tavrin.orvex.malvent.resn", "com.tavrin.orvex.malvent.krt3"};

class FileChooserTest : public TestSupport::TempFolderTest {
protected:
    void SetUp() override
    {
        CoreTest::EnsureGuiApp();
        fs::create_directories(settings);
        auto scripted = std::make_unique<ScriptedFileDialogs>();
        // Taken before the move, because scripted is null afterwards; the chooser then holds the
        // object and this pointer only borrows it.
        dialogs = scripted.get();
        chooser.setFileDialogs(std::move(scripted));
    }
    // Stands before chooser because members are initialised in the order they are declared, and
    // chooser is built from this path.
    const fs::path settings = folder / "settings";
    FileChooser chooser{Q(settings)};
    ScriptedFileDialogs* dialogs = nullptr;
};

TEST_F(FileChooserTest, AChosenPathFillsTheRecord)
{
    struct Case {
        const char* chosen;
        const char* path;
        const char* name;
        const char* extension;
    };
    // A dot splits off an extension only after the last slash and not as the first character of
    // the name: /a/v1.2.resn gives v1.2 and .resn, while /a/.hidden and /a/b.c/file take the
    // .given passed in.
    const std::vector<Case> cases{
        {"/a/b/Show.malv", "/a/b", "Show", ".malv"}, {"/a/v1.2.resn", "/a", "v1.2", ".resn"},
        {"/a/noext", "/a", "noext", ".given"},       {"/a/.hidden", "/a", ".hidden", ".given"},
        {"/a/b.c/file", "/a/b.c", "file", ".given"}, {"relative", "", "relative", ".given"},
    };
    for (const Case& c : cases) {
        FileInfo info{"/old", "old", ".old", "1", "2", "3", "4"};
        FileSystemError error;
        ASSERT_TRUE(chooser.processOpenedFile(info, c.chosen, ".given", error)) << c.chosen;
        EXPECT_EQ(info.path, c.path) << c.chosen;
        EXPECT_EQ(info.name, c.name) << c.chosen;
        EXPECT_EQ(info.extension, c.extension) << c.chosen;
        EXPECT_EQ(info.size, "1") << c.chosen; // the rest of the record stays
    }
    FileInfo info;
    FileSystemError error;
    EXPECT_FALSE(chooser.processOpenedFile(info, "", ".given", error));
    EXPECT_EQ(error.code, 406u);
    EXPECT_EQ(error.message, "User canceled the operation.");
}

TEST_F(FileChooserTest, ASaveAsTargetIsChosenButNotWritten)
{
    fs::create_directories(folder / "tour");
    FileInfo info{Q(folder / "start"), "Show", "", {}, {}, {}, {}};
    FileSystemError error;
    dialogs->queueAnswer(Q(folder / "tour" / "Arena"));
    // The record has no extension, so .malv is used; it also replaces %1, which turns Malvent
    // (*%1) into Malvent (*.malv).
    ASSERT_TRUE(chooser.chooseSaveAsTarget(info, error, "Save Configuration", "Malvent (*%1)"));
    EXPECT_EQ(info.path, Q(folder / "tour"));
    EXPECT_EQ(info.name, "Arena");
    EXPECT_EQ(info.extension, ".malv");
    EXPECT_TRUE(fs::is_empty(folder / "tour"));
    ASSERT_EQ(dialogs->calls().size(), 1u);
    EXPECT_EQ(dialogs->calls()[0].filter, "Malvent (*.malv)");
    EXPECT_EQ(dialogs->calls()[0].folder, Q(folder / "start" / "Show"));
    EXPECT_EQ(chooser.getPreferredDirectoryLocation(), Q(folder / "tour"));

    // The next save proposes the preferred folder; a cancel is 304.
    FileInfo next{Q(folder / "start"), "Other", ".csv", {}, {}, {}, {}};
    // Nothing is queued, which counts as a cancel. The dialog was offered tour/Other, yet the
    // record keeps start as its path.
    EXPECT_FALSE(chooser.chooseSaveAsTarget(next, error, "Save", "CSV (*%1)"));
    EXPECT_EQ(error.code, 304u);
    EXPECT_EQ(dialogs->calls().back().folder, Q(folder / "tour" / "Other"));
    EXPECT_EQ(dialogs->calls().back().filter, "CSV (*.csv)");
    EXPECT_EQ(next.path, Q(folder / "start"));
}

TEST_F(FileChooserTest, OpensFromSeveralThreadsRunTheirDialogsOnTheMainThread)
{
    constexpr int Callers = 4;
    for (int i = 0; i < Callers; ++i) {
        fs::create_directories(folder / ("d" + std::to_string(i)));
        // The file name is the same in each folder, so the check in the thread holds whichever
        // caller gets which answer.
        dialogs->queueAnswer(Q(folder / ("d" + std::to_string(i)) / "Hall.resn"));
    }
    std::atomic<int> done{0};
    std::atomic<int> succeeded{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < Callers; ++i) {
        callers.emplace_back([&] {
            FileInfo info;
            FileSystemError error;
            if (chooser.openFileOnExtensionType(info, ".resn", error, DesignTypes, false, false) &&
                info.name == "Hall" && info.extension == ".resn")
                ++succeeded;
            // Counted last and on failure too, so when done reaches 4 the successes are complete
            // and the wait can end.
            ++done;
        });
    }
    // Joining first would block the thread that has to run the dialogs, and the callers would wait
    // for ever.
    ASSERT_TRUE(TestSupport::WaitFor([&] {
        CoreTest::Pump();
        return done.load() == Callers;
    }));
    for (std::thread& caller : callers)
        caller.join();
    EXPECT_EQ(succeeded.load(), Callers);
    const std::vector<ScriptedFileDialogs::Call> calls = dialogs->calls();
    ASSERT_EQ(calls.size(), static_cast<std::size_t>(Callers));
    for (const ScriptedFileDialogs::Call& call : calls) {
        EXPECT_TRUE(call.onMainThread);
        EXPECT_EQ(call.filter, "Compatible files (*.resn *.krt3 )");
    }

    // The next design open starts in one of the chosen folders, whole.
    dialogs->queueAnswer(Q(folder / "d0" / "Hall.resn"));
    FileInfo info;
    FileSystemError error;
    ASSERT_TRUE(chooser.openFileOnExtensionType(info, ".resn", error, DesignTypes, false, false));
    const QString start = dialogs->calls().back().folder;
    // Which thread finished last is not fixed, so only the shape is checked: the prefix folder/d
    // and the length of folder/d0.
    EXPECT_TRUE(start.startsWith(Q(folder / "d")) && start.size() == Q(folder / "d0").size()) << start.toStdString();
}

} // namespace
