// The file system interface as a whole: construction, the data-folder layout, the installation
// identifier, the design and definition file lookups.

#include "filesystemfixture.h"
#include "pendingcopies.h"

#include <QGuiApplication>
#include <QQmlAbstractUrlInterceptor>
#include <QQuickItem>
#include <QRegularExpression>

namespace fs = std::filesystem;
using namespace FileSystemTest;

namespace {

// Runs the file system interface against real folders and files under the fixture's data and
// documents folders. The tests lay out the disk, build the interface with Make(), call it and then
// look at the disk, the returned values and the log. Inside the tests the name fs means two
// things: fs-> is the fixture's pointer to the interface, while fs:: is the filesystem namespace,
// because a name before :: is looked up among namespaces and types only. A second Make() or
// fs.reset() stands for a restart or the end of the application.
class FileSystemInterfaceTest : public FileSystemFixture {};

TEST_F(FileSystemInterfaceTest, FirstStartMakesTheFoldersAndWritesNoRecentFiles)
{
    Make();
    EXPECT_TRUE(fs::is_directory(dataPath / "recentFiles"));
    EXPECT_TRUE(fs::is_directory(AppSettings()));
    // Starts with a code that is not 200, so the check below proves that the call itself set it.
    FileSystemError error{0, "unset"};
    EXPECT_TRUE(fs->getRecentFiles(error, 10).empty());
    EXPECT_EQ(error.code, 200u);
    EXPECT_FALSE(fs::exists(RecentFilesJson()));
    fs.reset(); // the write at destruction of an empty list writes nothing either
    EXPECT_FALSE(fs::exists(RecentFilesJson()));
    // The documents folder is the caller's business.
    EXPECT_FALSE(fs::exists(documentsPath));
}

TEST_F(FileSystemInterfaceTest, TheSplashCardIsAnItemWhoseProgressIsLogged)
{
    Make();
    ASSERT_NE(fs->splashItem(), nullptr);
    EXPECT_EQ(fs->splashItem()->property("loadProgress").toInt(), 42);
    EXPECT_TRUE(HLoggerOutput::Get().WaitFor("LOAD PROGRESS VALUE: 42"));
}

// Sends the splash document to one that makes a plain object, not a Qt Quick item.
class ToNotAnItem : public QQmlAbstractUrlInterceptor {
public:
    // Every other address passes unchanged, so only the splash document is exchanged.
    QUrl intercept(const QUrl& url, DataType) override
    {
        return url.toString() == "qrc:/qml/Splash.qml" ? QUrl("qrc:/qml/NotAnItem.qml") : url;
    }
};

TEST_F(FileSystemInterfaceTest, ASplashDocumentWithoutAnItemLeavesNoItemAndProgressZero)
{
    ToNotAnItem interceptor;
    engine->addUrlInterceptor(&interceptor);
    // The log is shared by the whole process and may already hold this line, so the test waits for
    // one more than there were.
    const int before = HLoggerOutput::Get().Count("LOAD PROGRESS VALUE: 0");
    Make();
    EXPECT_EQ(fs->splashItem(), nullptr);
    EXPECT_TRUE(HLoggerOutput::Get().WaitFor("LOAD PROGRESS VALUE: 0", before + 1));
    // The interceptor lives on this test's stack and the engine outlives it, so it has to be taken
    // out before the test returns.
    fs.reset();
    engine->removeUrlInterceptor(&interceptor);

    // Without an engine there is no card either.
    fs = std::make_unique<QtFileSystemInterface>(Q(dataPath), Q(documentsPath), nullptr, nullptr);
    EXPECT_EQ(fs->splashItem(), nullptr);
}

TEST_F(FileSystemInterfaceTest, TheExamplesFolderIsNamedNotMade)
{
    Make();
    EXPECT_EQ(fs->getExamplesPath(), Q(dataPath / "Examples"));
    EXPECT_FALSE(fs::exists(dataPath / "Examples"));
}

// The examples and the manual that start-up copies later: whoever asks for the examples' path, or
// opens an address, finds them laid out, the copies run once.
TEST_F(FileSystemInterfaceTest, TheExamplesAndTheManualAreThereForWhoeverAsksFirst)
{
    // Round 0 asks for the examples' path first, round 1 opens the manual first. Either one alone
    // has to set off the copies.
    for (int reader = 0; reader < 2; ++reader) {
        SCOPED_TRACE(reader);
        Make();
        // Takes away what the earlier round laid out. Otherwise its files would satisfy the checks
        // without any copy being run.
        fs::remove_all(dataPath / "Examples");
        fs::remove_all(dataPath / "MalventUserManual");
        int runs = 0;
        // The copies write to runs by reference, and runs lives for one round only. The interface
        // that holds them is therefore released at the end of each round.
        fs->setPendingCopies(std::make_shared<PendingCopies>([&] {
            ++runs;
            Put(dataPath / "Examples" / "Venue.malv");
            Put(dataPath / "MalventUserManual" / "Default.htm", "<html/>");
        }));
        if (reader == 0) {
            const QString examples = fs->getExamplesPath();
            EXPECT_TRUE(fs::exists(P(examples) / "Venue.malv"));
        } else {
            FileSystemError error;
            EXPECT_TRUE(fs->openUrl(Q(dataPath / "MalventUserManual" / "Default.htm"), error));
            EXPECT_EQ(error.code, 200u);
        }
        // Both ways in are used again whichever came first, so a second run from either would show
        // as runs == 2.
        fs->getExamplesPath();
        FileSystemError error;
        fs->openUrl("https://example.com", error);
        EXPECT_EQ(runs, 1);
        fs.reset();
    }
}

TEST_F(FileSystemInterfaceTest, TheInstallationIdIsStableUntilItsFileIsDeleted)
{
    Make();
    const QString first = fs->getInstallationId();
    // Lower-case hexadecimal digits in groups of 8-4-4-4-12 and nothing else: the anchors also
    // refuse the braces that QUuid puts around its text by default.
    static const QRegularExpression uuid("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
    EXPECT_TRUE(uuid.match(first).hasMatch()) << first.toStdString();
    const fs::path file = AppSettings() / "installationId.txt";
    EXPECT_EQ(Get(file), first.toStdString()); // no line end
    EXPECT_EQ(fs->getInstallationId(), first);
    Make(); // survives a restart
    EXPECT_EQ(fs->getInstallationId(), first);

    // The file goes while the interface lives on, so the new identifier also shows that the file
    // decides and not a value remembered from the first call.
    fs::remove(file);
    const QString second = fs->getInstallationId();
    EXPECT_TRUE(uuid.match(second).hasMatch());
    EXPECT_NE(second, first);
    EXPECT_EQ(Get(file), second.toStdString());
    EXPECT_EQ(Entries(AppSettings()), std::vector<std::string>{"installationId.txt"}); // no temporary left
}

TEST_F(FileSystemInterfaceTest, AnEmptyInstallationIdFileIsKeptAndGivesAnEmptyId)
{
    // Placed before the interface is built. An existing file counts as the answer even with
    // nothing in it, so no identifier is generated and the size stays 0.
    Put(AppSettings() / "installationId.txt", "");
    Make();
    EXPECT_EQ(fs->getInstallationId(), QString());
    EXPECT_TRUE(fs::exists(AppSettings() / "installationId.txt"));
    EXPECT_EQ(fs::file_size(AppSettings() / "installationId.txt"), 0u);
}

TEST_F(FileSystemInterfaceTest, AnInstallationIdThatCannotBeWrittenIsEmpty)
{
    Make();
    fs::remove_all(AppSettings());
    // A regular file under the folder's name makes every write below it fail, even for a user whom
    // permission bits would not stop.
    Put(AppSettings(), "a file where the folder should be");
    EXPECT_EQ(fs->getInstallationId(), QString());
}

TEST_F(FileSystemInterfaceTest, TheDesignFileIsTheFirstRegularFileWhoseNameHoldsTheText)
{
    const fs::path designs = dataPath / "DefinitionFiles" / "OdalinDesignFiles";
    Put(designs / "ODN-210_design.xml");
    Put(designs / "ODN-210B_design.xml");
    Put(designs / "ODN-500_design.xml");
    // A folder and a link whose names hold a text looked up below; neither counts as a design
    // file.
    fs::create_directories(designs / "ODN-900_folder");
    fs::create_symlink(designs / "ODN-500_design.xml", designs / "ODN-700_link.xml");
    Make();

    // Directory order decides between two hits.
    std::string firstHit;
    // Repeats the lookup by hand, since the order of directory entries is not specified.
    // is_regular_file() follows links, so links need a test of their own.
    for (const auto& entry : fs::directory_iterator(designs)) {
        const std::string name = entry.path().filename().string();
        if (name.find("ODN-210") != std::string::npos && entry.is_regular_file() && !entry.is_symlink()) {
            firstHit = entry.path().string();
            break;
        }
    }
    QString path = "unchanged";
    EXPECT_TRUE(fs->getDesignFilePath("ODN-210", path));
    EXPECT_EQ(path.toStdString(), firstHit);

    struct Case {
        const char* text;
        const char* expected;
    };
    // A null expectation means no hit: a link, a folder, the wrong letter case and an unknown
    // text. The call returns true even then and leaves the path as it was, so callers have to look
    // at the path and not at the result.
    for (const Case& c : {Case{"ODN-500", "ODN-500_design.xml"}, Case{"ODN-700", nullptr}, Case{"ODN-900", nullptr},
                          Case{"odn-500", nullptr}, Case{"XYZ", nullptr}}) {
        QString found = "unchanged";
        EXPECT_TRUE(fs->getDesignFilePath(c.text, found)) << c.text;
        if (c.expected)
            EXPECT_EQ(P(found), designs / c.expected) << c.text;
        else
            EXPECT_EQ(found, "unchanged") << c.text;
    }
}

TEST_F(FileSystemInterfaceTest, DefinitionFilesListTheInterfaceFolderThenTheDeviceFolder)
{
    const fs::path definitions = dataPath / "DefinitionFiles";
    Put(definitions / "QuentaInterfaceDefinitionFiles" / "interface.xml");
    Put(definitions / "OdalinDefinitionFiles" / "device1.xml");
    Put(definitions / "OdalinDefinitionFiles" / "device2.xml");
    // A folder among the device files is not listed: one entry in front, one interface file and
    // two device files make 4.
    fs::create_directories(definitions / "OdalinDefinitionFiles" / "nested");
    Make();

    QStringList paths{"kept in front"};
    EXPECT_TRUE(fs->getDefinitionFiles(paths));
    ASSERT_EQ(paths.size(), 4);
    EXPECT_EQ(paths.at(0), "kept in front");
    EXPECT_EQ(P(paths.at(1)), definitions / "QuentaInterfaceDefinitionFiles" / "interface.xml");
    // Only the order of the two folders is fixed, not that of the files within one, so the device
    // files are sorted before they are compared.
    QStringList devices{paths.at(2), paths.at(3)};
    devices.sort();
    EXPECT_EQ(P(devices.at(0)), definitions / "OdalinDefinitionFiles" / "device1.xml");
    EXPECT_EQ(P(devices.at(1)), definitions / "OdalinDefinitionFiles" / "device2.xml");

    // One folder missing: only the other's files.
    fs::remove_all(definitions / "QuentaInterfaceDefinitionFiles");
    QStringList onlyDevices;
    EXPECT_TRUE(fs->getDefinitionFiles(onlyDevices));
    EXPECT_EQ(onlyDevices.size(), 2);
    fs::remove_all(definitions);
    QStringList none;
    EXPECT_TRUE(fs->getDefinitionFiles(none));
    EXPECT_TRUE(none.isEmpty());
}

TEST_F(FileSystemInterfaceTest, TheListIsWrittenWhenTheApplicationGoesInactiveAndAtDestruction)
{
    Make();
    const fs::path project = documentsPath / "Show.malv";
    Put(project, "{}");
    FileInfo info = Record(documentsPath, "Show");
    QString content;
    FileSystemError error;
    // Loading the project is what puts it on the recent list and writes the list's file, which
    // then serves as the text to compare with.
    ASSERT_TRUE(fs->loadFile(info, content, error, true));
    ASSERT_TRUE(fs::exists(RecentFilesJson()));
    const std::string written = Get(RecentFilesJson());

    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    fs::remove(RecentFilesJson());
    // The signal is emitted by hand, so no window has to change state. Becoming active writes
    // nothing.
    emit app->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_FALSE(fs::exists(RecentFilesJson()));
    for (const Qt::ApplicationState state :
         {Qt::ApplicationInactive, Qt::ApplicationHidden, Qt::ApplicationSuspended}) {
        // Removed before each state, so that the file found afterwards can only come from this
        // one.
        fs::remove(RecentFilesJson());
        emit app->applicationStateChanged(state);
        EXPECT_EQ(Get(RecentFilesJson()), written) << state;
    }

    fs::remove(RecentFilesJson());
    fs.reset();
    EXPECT_EQ(Get(RecentFilesJson()), written);
    emit app->applicationStateChanged(Qt::ApplicationInactive); // the connection ended with the object
}

} // namespace
