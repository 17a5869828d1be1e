// Open and save dialogs, the remembered and the preferred folder, and opening addresses. The
// dialogs are scripted; each call shows where the dialog would have opened and with what filter.

#include "filesystemfixture.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using namespace FileSystemTest;

namespace {

// Drives the file system interface from the shared fixture through its open, save and address
// calls. A test queues an answer, makes the call, then checks the FileInfo, the error code, the
// recorded dialog and, where it matters, the text of preferredDirectory.txt. Two folders are kept
// apart: the one remembered from the last open, where design opens start, and the preferred one,
// stored in that file and used by saves and by project opens that ask for it. The last tests turn
// to dialogs answered from a text file and to the environment setting that selects them.
const QStringList ProjectTypes{"com.tavrin.orvex.malvent.malv"};
const QStringList DesignTypes{"com.tavrin.orvex.malvent.resn", "com.tavrin.orvex.malvent.krt3"};

class FileDialogsTest : public FileSystemFixture {
protected:
    void SetUp() override
    {
        FileSystemFixture::SetUp();
        Make();
        fs::create_directories(documentsPath);
    }
    // Holds the path of the preferred folder as its whole text. It does not exist until an open or
    // save ends in another folder than it started in.
    fs::path PreferredFile() const { return AppSettings() / "preferredDirectory.txt"; }

    // A project open (preferred folder in use) that answers with `answer`.
    bool OpenProject(FileInfo& info, const QString& answer, FileSystemError& error, bool usePreferred = true)
    {
        dialogs->queueAnswer(answer);
        return fs->openFileOnExtensionType(info, ".malv", error, ProjectTypes, usePreferred, false);
    }
    // Passes an empty record and no default extension, so the starting folder can only come from
    // earlier opens. An empty answer stands for a cancel.
    bool OpenDesign(const QString& answer, FileSystemError& error)
    {
        FileInfo info;
        dialogs->queueAnswer(answer);
        return fs->openFileOnExtensionType(info, "", error, DesignTypes, false, false);
    }
    // With no dialog shown yet this gives a default Call, because back() on an empty list would be
    // undefined.
    ScriptedFileDialogs::Call LastCall() const
    {
        const auto calls = dialogs->calls();
        return calls.empty() ? ScriptedFileDialogs::Call{} : calls.back();
    }
};

TEST_F(FileDialogsTest, TheFilterOffersTheRequestedPatternsInSlotOrder)
{
    struct Case {
        QStringList types;
        const char* filter;
    };
    // The places for resn and krt3 are each followed by a blank that stays when the place is
    // empty, so malv alone gives two blanks and then *.malv, and the two design types end in a
    // blank. The order of the request does not matter. Matching minds case, so
    // COM.TAVRIN.ORVEX.MALVENT.MALV fills no place and only the two blanks are left.
    const std::vector<Case> cases{
        {ProjectTypes, "Compatible files (  *.malv)"},
        {DesignTypes, "Compatible files (*.resn *.krt3 )"},
        {{"com.tavrin.orvex.malvent.json", "com.tavrin.orvex.malvent.malv"}, "Compatible files (  *.malv *.json)"},
        {{"com.tavrin.orvex.malvent.json"}, "Compatible files (  *.json)"},
        {{"com.tavrin.orvex.malvent.krt3", "com.tavrin.orvex.malvent.resn", "com.tavrin.orvex.malvent.malv",
          "com.tavrin.orvex.malvent.json"},
         "Compatible files (*.resn *.krt3 *.malv *.json)"},
        {{"COM.TAVRIN.ORVEX.MALVENT.MALV", "other"}, "Compatible files (  )"},
    };
    for (const Case& c : cases) {
        FileInfo info;
        FileSystemError error;
        // The path need not exist: this call only chooses and splits a path, it does not load the
        // file.
        dialogs->queueAnswer("/somewhere/file.malv");
        ASSERT_TRUE(fs->openFileOnExtensionType(info, "", error, c.types, false, false));
        EXPECT_EQ(LastCall().filter, c.filter);
        EXPECT_EQ(LastCall().caption, "Open Configuration");
        EXPECT_EQ(LastCall().kind, ScriptedFileDialogs::Kind::Open);
    }
}

TEST_F(FileDialogsTest, TheChosenPathIsSplitAtItsLastSlashAndLastDot)
{
    struct Case {
        const char* chosen;
        const char* defaultExtension;
        const char* path;
        const char* name;
        const char* extension;
    };
    // The default extension is used only when the name has no dot to split at: notes gets .malv,
    // while Hall.krt3.bak keeps .bak. A leading dot does not count, so .resn is a whole name, and
    // its extension is empty because the default is. /Top.malv gives an empty path, not a slash.
    const std::vector<Case> cases{
        {"/shows/arena/Main.malv", ".malv", "/shows/arena", "Main", ".malv"},
        {"/shows/notes", ".malv", "/shows", "notes", ".malv"},
        {"/designs/.resn", "", "/designs", ".resn", ""},
        {"/shows/a.b.malv", ".malv", "/shows", "a.b", ".malv"},
        {"/designs/Hall.krt3.bak", "", "/designs", "Hall.krt3", ".bak"},
        {"/Top.malv", ".malv", "", "Top", ".malv"},
    };
    for (const Case& c : cases) {
        FileInfo info;
        // Starts as a success, so 200 afterwards means that no failure was written over it.
        FileSystemError error{200, "OK"};
        EXPECT_TRUE(fs->processOpenedFile(info, c.chosen, c.defaultExtension, error)) << c.chosen;
        EXPECT_EQ(info.path, c.path) << c.chosen;
        EXPECT_EQ(info.name, c.name) << c.chosen;
        EXPECT_EQ(info.extension, c.extension) << c.chosen;
        EXPECT_EQ(error.code, 200u);
    }
}

TEST_F(FileDialogsTest, CancellingAnOpenGives406AndForgetsTheRememberedFolder)
{
    FileSystemError error;
    fs::create_directories(folder / "designs");
    // Gives the chooser a folder to remember; without this open, the empty starting folder checked
    // at the end would prove nothing about the cancel.
    ASSERT_TRUE(OpenDesign(Q(folder / "designs" / "Hall.resn"), error));
    ASSERT_TRUE(OpenDesign("", error) == false);
    EXPECT_EQ(error.code, 406u);
    EXPECT_EQ(error.message, "User canceled the operation.");
    // The next design open starts in the dialog's own default folder.
    ASSERT_TRUE(OpenDesign(Q(folder / "designs" / "Hall.resn"), error));
    EXPECT_EQ(LastCall().folder, "");
}

TEST_F(FileDialogsTest, ADesignOpenStartsInTheRememberedFolderOrHome)
{
    FileSystemError error;
    ASSERT_TRUE(OpenDesign(Q(folder / "nothing-opened-yet.resn"), error));
    EXPECT_EQ(LastCall().folder, ""); // nothing opened yet in this run

    fs::create_directories(folder / "designs");
    ASSERT_TRUE(OpenDesign(Q(folder / "designs" / "Hall.resn"), error));
    ASSERT_TRUE(OpenDesign(Q(folder / "designs" / "Other.krt3"), error));
    // LastCall shows where the dialog opened, so this is the folder left by Hall.resn, one call
    // earlier, not the effect of choosing Other.krt3.
    EXPECT_EQ(LastCall().folder, Q(folder / "designs"));

    // Any open, a project one included, moves the remembered folder.
    FileInfo project = Record(documentsPath, "");
    // The last argument turns the preferred folder off, which does not keep the open from moving
    // the remembered one.
    ASSERT_TRUE(OpenProject(project, Q(documentsPath / "Show.malv"), error, false));
    ASSERT_TRUE(OpenDesign(Q(folder / "designs" / "Hall.resn"), error));
    EXPECT_EQ(LastCall().folder, Q(documentsPath));

    fs::remove_all(folder / "designs");
    ASSERT_TRUE(OpenDesign(Q(folder / "gone" / "x.resn"), error)); // remembers a folder that does not exist
    // A remembered folder that is missing leads to the home folder. That differs from remembering
    // nothing, where the folder is empty and the dialog picks its own.
    ASSERT_TRUE(OpenDesign(Q(folder / "x.resn"), error));
    EXPECT_EQ(LastCall().folder, QDir::homePath());
}

TEST_F(FileDialogsTest, AProjectOpenElsewhereRemembersThatFolderAsPreferred)
{
    fs::create_directories(folder / "tour");
    FileInfo info = Record(documentsPath, "");
    FileSystemError error;
    ASSERT_TRUE(OpenProject(info, Q(folder / "tour" / "Arena.malv"), error));
    EXPECT_EQ(LastCall().folder, Q(documentsPath)); // no preferred folder yet: the caller's path
    EXPECT_EQ(Get(PreferredFile()), (folder / "tour").string());
    EXPECT_EQ(info.path, Q(folder / "tour"));
    EXPECT_EQ(info.name, "Arena");
    EXPECT_EQ(info.extension, ".malv");

    // The next project open starts there; ending where it started leaves the file alone.
    const auto written = fs::last_write_time(PreferredFile());
    // The record still names the documents folder, so a dialog that opens in tour must have taken
    // it from the preferred file, which wins over the caller's path.
    FileInfo again = Record(documentsPath, "");
    ASSERT_TRUE(OpenProject(again, Q(folder / "tour" / "Other.malv"), error));
    EXPECT_EQ(LastCall().folder, Q(folder / "tour"));
    // The text alone could not show this, since a rewrite would store the same path again; an
    // unchanged time means the file was not written.
    EXPECT_EQ(fs::last_write_time(PreferredFile()), written);
    EXPECT_EQ(Get(PreferredFile()), (folder / "tour").string());

    // Without the preferred folder in use nothing is stored.
    FileInfo plain = Record(documentsPath, "");
    ASSERT_TRUE(OpenProject(plain, Q(documentsPath / "Show.malv"), error, false));
    EXPECT_EQ(LastCall().folder, Q(documentsPath));
    EXPECT_EQ(Get(PreferredFile()), (folder / "tour").string());

    // A preferred folder that no longer exists is ignored.
    fs::remove_all(folder / "tour");
    FileInfo fallback = Record(documentsPath, "");
    ASSERT_TRUE(OpenProject(fallback, Q(documentsPath / "Show.malv"), error));
    EXPECT_EQ(LastCall().folder, Q(documentsPath));
    // The end is compared with the folder the dialog really opened in, not with the stored text.
    // From documents to documents is no change, so the stale tour path stays.
    EXPECT_EQ(Get(PreferredFile()), (folder / "tour").string()); // ended where it started
    FileInfo moved = Record(documentsPath, "");
    // From documents to the temporary folder is a change, and only now is the stale path replaced.
    ASSERT_TRUE(OpenProject(moved, Q(folder / "Elsewhere.malv"), error));
    EXPECT_EQ(Get(PreferredFile()), folder.string());
}

TEST_F(FileDialogsTest, TheDialogRunsOnTheMainThreadWhileTheCallerWaits)
{
    std::atomic<bool> done{false};
    bool result = false;
    FileInfo info = Record(documentsPath, "");
    FileSystemError error;
    dialogs->queueAnswer(Q(documentsPath / "Show.malv"));
    // The result is stored before done is set, so it is complete when the loop below sees done;
    // the join also comes before it is read.
    std::thread caller([&] {
        result = fs->openFileOnExtensionType(info, ".malv", error, ProjectTypes, false, false);
        done = true;
    });
    // The caller blocks until its dialog has run here, so this thread pumps events instead of
    // going straight to the join, which would leave both waiting.
    ASSERT_TRUE(TestSupport::WaitFor([&] {
        CoreTest::Pump();
        return done.load();
    }));
    caller.join();
    EXPECT_TRUE(result);
    ASSERT_EQ(dialogs->calls().size(), 1u);
    EXPECT_TRUE(dialogs->calls()[0].onMainThread);
    EXPECT_EQ(info.name, "Show");
}

TEST_F(FileDialogsTest, OpenFileLoadsTheChosenProject)
{
    Put(folder / "tour" / "Arena.malv", "{\"venue\":1}");
    FileInfo info = Record(documentsPath, "");
    QString content;
    FileSystemError error;
    dialogs->queueAnswer(Q(folder / "tour" / "Arena.malv"));
    ASSERT_TRUE(fs->openFile(info, content, error, true, true));
    EXPECT_EQ(content, "{\"venue\":1}");
    EXPECT_EQ(LastCall().filter, "Compatible files (  *.malv)");
    FileSystemError recent;
    ASSERT_EQ(fs->getRecentFiles(recent, 5).size(), 1u);

    EXPECT_FALSE(fs->openFile(info, content, error, true, true)); // no answer queued: cancelled
    EXPECT_EQ(error.code, 406u);
}

TEST_F(FileDialogsTest, SaveAsAppendsTheExtensionAndRemembersTheFolder)
{
    struct Case {
        const char* answer; // relative to the temporary folder
        const char* savedName;
        const char* savedFile;
    };
    // The extension is appended unless the answer already ends in exactly .malv. The comparison
    // minds case, so Arena.MALV becomes Arena.MALV.malv. The dot in v1.2 is left in the name,
    // although the split used for opens would cut .2 off as an extension.
    const std::vector<Case> cases{
        {"tour/Arena", "Arena", "tour/Arena.malv"},
        {"tour/Arena.malv", "Arena", "tour/Arena.malv"},
        {"tour/Arena.MALV", "Arena.MALV", "tour/Arena.MALV.malv"},
        {"tour/v1.2", "v1.2", "tour/v1.2.malv"},
    };
    for (const Case& c : cases) {
        // Two of the cases write tour/Arena.malv, so the folder is emptied each time; otherwise
        // the file of an earlier case could pass for the one expected now.
        fs::remove_all(folder / "tour");
        fs::create_directories(folder / "tour");
        FileInfo info = Record(documentsPath, "Untitled 1");
        FileSystemError error;
        dialogs->queueAnswer(Q(folder / c.answer));
        ASSERT_TRUE(fs->saveFileAs(info, "{}", error, true, "Save Configuration", "Malvent (*%1)")) << c.answer;
        EXPECT_EQ(info.name, c.savedName) << c.answer;
        EXPECT_EQ(info.path, Q(folder / "tour"));
        EXPECT_EQ(info.extension, ".malv");
        EXPECT_EQ(Get(folder / c.savedFile), "{}") << c.answer;
        EXPECT_EQ(LastCall().kind, ScriptedFileDialogs::Kind::Save);
        EXPECT_EQ(LastCall().caption, "Save Configuration");
        EXPECT_EQ(LastCall().filter, "Malvent (*.malv)");
        EXPECT_TRUE(LastCall().onMainThread);
    }
    // Stored by the first case, which went from documents to tour; the later ones start in tour
    // and end there.
    EXPECT_EQ(Get(PreferredFile()), (folder / "tour").string());
}

TEST_F(FileDialogsTest, SaveAsProposesTheNameInThePreferredFolder)
{
    FileInfo info = Record(documentsPath, "Show", ".csv");
    FileSystemError error;
    dialogs->queueAnswer(Q(documentsPath / "Show.csv"));
    ASSERT_TRUE(fs->saveFileAs(info, "a,b", error, false, "Save Event Log", "CSV (*%1)"));
    // The dialog gets a file path, not a folder: the starting folder plus the name, without the
    // .csv of the record.
    EXPECT_EQ(LastCall().folder, Q(documentsPath / "Show"));
    EXPECT_EQ(LastCall().filter, "CSV (*.csv)");
    EXPECT_FALSE(fs::exists(PreferredFile())); // saved where the dialog started
    FileSystemError recent;
    EXPECT_TRUE(fs->getRecentFiles(recent, 5).empty()); // not asked to

    fs::create_directories(folder / "logs");
    dialogs->queueAnswer(Q(folder / "logs" / "Show.csv"));
    ASSERT_TRUE(fs->saveFileAs(info, "a,b", error, false, "Save Event Log", "CSV (*%1)"));
    EXPECT_EQ(Get(PreferredFile()), (folder / "logs").string());
    dialogs->queueAnswer(Q(documentsPath / "Next.csv"));
    ASSERT_TRUE(fs->saveFileAs(info, "a,b", error, false, "Save Event Log", "CSV (*%1)"));
    EXPECT_EQ(LastCall().folder, Q(folder / "logs" / "Show")); // starts in the preferred folder
    // This save started in logs and ended in documents, so the stored folder moves back.
    EXPECT_EQ(Get(PreferredFile()), documentsPath.string());
}

TEST_F(FileDialogsTest, SaveAsFailures)
{
    FileInfo info = Record(documentsPath, "Show");
    FileSystemError error;
    ASSERT_FALSE(fs->saveFileAs(info, "{}", error, true, "Save Configuration", "Malvent (*%1)")); // no answer
    // A cancelled save gives 304 and a cancelled open 406, both with the same message, so only the
    // code tells them apart.
    EXPECT_EQ(error.code, 304u);
    EXPECT_EQ(error.message, "User canceled the operation.");
    EXPECT_EQ(info.extension, ".malv");
    EXPECT_TRUE(Entries(documentsPath).empty());

    Put(folder / "plain.txt", "file");
    // No folder can be made below a regular file, so making the path fails. That happens before
    // the dialog, and the user is not asked for a name that could not be saved.
    FileInfo impossible = Record(folder / "plain.txt" / "sub", "Show");
    const auto callsBefore = dialogs->calls().size();
    EXPECT_FALSE(fs->saveFileAs(impossible, "{}", error, true, "Save Configuration", "Malvent (*%1)"));
    EXPECT_EQ(error.code, 500u);
    EXPECT_EQ(error.message, "Failed to save the file. An internal error occurred while trying to make file path.");
    EXPECT_EQ(dialogs->calls().size(), callsBefore); // no dialog shown
}

TEST_F(FileDialogsTest, AnUnreadablePreferredFolderFileCountsAsNone)
{
    // A folder cannot be read as a file even by root, so this failure does not depend on who runs
    // the tests.
    fs::create_directories(PreferredFile()); // a folder where the file should be
    FileInfo info = Record(documentsPath, "");
    FileSystemError error;
    ASSERT_TRUE(OpenProject(info, Q(documentsPath / "Show.malv"), error));
    EXPECT_EQ(LastCall().folder, Q(documentsPath));
    // The failed read does not reach the caller as an error: the preferred folder is empty, the
    // open succeeds from the caller's path, and only the log tells of it.
    EXPECT_EQ(fs->getPreferredDirectoryLocation(), "");
    EXPECT_TRUE(HLoggerOutput::Get().WaitFor("Unable to open file: "));
}

TEST_F(FileDialogsTest, OnlyWebAddressesAndTheManualAreOpened)
{
    Put(dataPath / "MalventUserManual" / "Default.htm", "<html/>");
    // The file exists, so its refusal below is about where it lies and not about a missing file.
    Put(dataPath / "Secrets" / "notes.txt", "x");
    const QString manual = Q(dataPath / "MalventUserManual" / "Default.htm");
    struct Case {
        QString address;
        bool opened;
        QString url;
    };
    const std::vector<Case> cases{
        {"www.example.com", true, "http://www.example.com"},
        {"https://example.com/readme?x=1", true, "https://example.com/readme?x=1"},
        {"HTTP://example.com", true, "http://example.com"},
        {"file://" + manual, true, "file://" + manual},
        {manual, true, "file://" + manual},
        {"file://" + Q(dataPath / "MalventUserManual" / ".." / "Secrets" / "notes.txt"), false, ""},
        {"file://" + Q(dataPath / "Secrets" / "notes.txt"), false, ""},
        {"file:///etc/passwd", false, ""},
        {"javascript:alert(1)", false, ""},
        {"ftp://example.com/file", false, ""},
        {"mailto:someone@example.com", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        FileSystemError error;
        // The cases share one list of opened addresses, so each is judged by growth: one more when
        // accepted, none when refused, which shows that a refused address was not handed on.
        const auto before = urls->opened().size();
        EXPECT_EQ(fs->openUrl(c.address, error), c.opened) << c.address.toStdString();
        if (c.opened) {
            EXPECT_EQ(error.code, 200u);
            ASSERT_EQ(urls->opened().size(), before + 1);
            EXPECT_EQ(urls->opened().back().toString(), c.url);
        } else {
            EXPECT_EQ(error.code, 500u);
            EXPECT_EQ(error.message, "Failed to open URL. An internal error occurred while trying to open.");
            EXPECT_EQ(urls->opened().size(), before) << c.address.toStdString();
        }
    }
}

TEST_F(FileDialogsTest, AnAddressTheSystemRefusesIsAFailure)
{
    // SetUp has already built the objects with the flag as it was, so they are built again after
    // the change.
    urlsAccepted = false;
    Make();
    FileSystemError error;
    EXPECT_FALSE(fs->openUrl("https://example.com", error));
    EXPECT_EQ(error.code, 500u);
    // The address was handed on and then turned down. An address refused beforehand gives the same
    // 500 but leaves this count alone.
    EXPECT_EQ(urls->opened().size(), 1u);
}

} // namespace

namespace {

// Replaces the whole content. The stream is a temporary that closes at the end of the statement,
// so the text is in the file before the next call looks for it.
void Write(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

} // namespace

// The dialogs of an end-to-end run answer from their file, a line per dialog, an empty line a
// cancel; a dialog waits, its thread's events going on, until the file holds a whole line.
TEST_F(FileDialogsTest, AnswerFileDialogsTakeOneLinePerDialog)
{
    const fs::path file = folder / "answers.txt";
    AnswerFileDialogs answers(Q(file));
    // Open and save dialogs draw from the same lines in file order, so the empty second line
    // cancels the save between the two opens.
    Write(file, "/shows/Arena.malv\n\n/shows/Second.malv\n");
    EXPECT_EQ(answers.getOpenFileName("Open", "/shows", "*.malv"), "/shows/Arena.malv");
    EXPECT_EQ(answers.getSaveFileName("Save Configuration", "/shows/x.malv", "*.malv"), "");
    EXPECT_EQ(answers.getOpenFileName("Open", "/shows", "*.malv"), "/shows/Second.malv");
    // Each line is removed once it has been used, which is what moves the next dialog on to the
    // next line.
    EXPECT_EQ(Get(file), "");

    // No whole line yet: the dialog waits, and the thread's events run meanwhile.
    Write(file, "/shows/La");
    std::atomic<int> ticks{0};
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // The fifth tick, after about 100 ms, puts two whole lines in place of the half one. The
        // test is for exactly 5 because a write on a later tick would bring back a line that had
        // already been taken.
        if (++ticks == 5)
            Write(file, "/shows/Later.malv\n/shows/Next.malv\n");
    });
    tick.start(20);
    EXPECT_EQ(answers.getSaveFileName("Save Log", "/shows/log.csv", "CSV (*.csv)"), "/shows/Later.malv");
    EXPECT_GE(ticks.load(), 5);
    EXPECT_EQ(Get(file), "/shows/Next.malv\n");
}

// Without the setting the program shows Qt's dialogs; with it, the file answers.
TEST_F(FileDialogsTest, TheSettingChoosesTheAnswerFile)
{
    // The variable may be set in the environment of the test run, which would make the first check
    // see the wrong kind of dialogs.
    qunsetenv(AnswerFileDialogs::Setting);
    EXPECT_NE(dynamic_cast<QtFileDialogs*>(MakeProgramFileDialogs().get()), nullptr);
    const fs::path file = folder / "answers.txt";
    qputenv(AnswerFileDialogs::Setting, file.string().c_str());
    // The setting is read here, so it can be removed at once and does not leak into later tests;
    // the object keeps the path it was given.
    const auto dialogs = MakeProgramFileDialogs();
    qunsetenv(AnswerFileDialogs::Setting);
    ASSERT_NE(dynamic_cast<AnswerFileDialogs*>(dialogs.get()), nullptr);
    // Written only after the object exists, since the file is read when a dialog is asked for.
    Write(file, "/shows/Chosen.malv\n");
    EXPECT_EQ(dialogs->getOpenFileName("Open", "/shows", "*.malv"), "/shows/Chosen.malv");
}
