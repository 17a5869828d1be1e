// The in-app file dialogs' folder model and breadcrumbs over real temporary folders, with the
// standard places moved under the test's folder.

#include "FolderModel/fileiconimageprovider.h"
#include "FolderModel/filesystemlistmodel.h"
#include "FolderModel/foldernavigator.h"

#include "testsupport/hloggeroutput.h"
#include "testsupport/qttestapp.h"
#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>

#include <filesystem>
#include <memory>
#include <set>
#include <vector>

namespace fs = std::filesystem;

namespace {

QString Q(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

// Makes an empty file; its folder has to exist already. A failed ASSERT leaves only this function,
// so the calling test goes on but is marked as failed.
void Touch(const fs::path& file)
{
    QFile made(Q(file));
    ASSERT_TRUE(made.open(QIODevice::WriteOnly)) << file;
}

// Sets environment variables for one test and puts the earlier values back.
class EnvironmentOverride {
public:
    // Notes the present value before it is overwritten. The name is kept as a pointer and not
    // copied, so it has to outlive this object, as a string literal does.
    void Set(const char* name, const QString& value)
    {
        saved.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
        qputenv(name, value.toLocal8Bit());
    }
    // Goes backwards because a name may be set twice. With HOME set to A and then to B, the list
    // holds the real value and then A; backwards, A is put back first and the real value last,
    // while forwards would leave A behind.
    ~EnvironmentOverride()
    {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->wasSet)
                qputenv(it->name, it->value);
            else
                qunsetenv(it->name);
        }
    }

private:
    // wasSet tells a variable that was not there from one that was empty, since qgetenv gives an
    // empty value for both.
    struct Saved {
        const char* name;
        bool wasSet;
        QByteArray value;
    };
    std::vector<Saved> saved;
};

// Model problems reported by QAbstractItemModelTester while one is installed.
class ModelTesterFailures {
public:
    // The handler is one for the whole process, so the earlier one is kept for the destructor to
    // put back. While this object lives, messages are not passed on to the earlier handler.
    ModelTesterFailures() { previous = qInstallMessageHandler(&Handler); }
    ~ModelTesterFailures()
    {
        qInstallMessageHandler(previous);
        failures().clear();
    }
    // Static because a Qt message handler is a plain function and has no object to write to. The
    // destructor empties the list, so read it before the object goes.
    static QStringList& failures()
    {
        static QStringList list;
        return list;
    }

private:
    static void Handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        // A message may come without a category, hence the null test before the comparison. Only
        // the tester's own category counts, so warnings from elsewhere in Qt do not fail a test.
        if (type != QtDebugMsg && context.category && QByteArray(context.category).contains("modeltest"))
            failures().append(message);
    }
    QtMessageHandler previous = nullptr;
};

using Rows = std::set<std::pair<QString, bool>>; // (name, is a folder)

// Gives each test a list model and a breadcrumb navigator joined to it, with the standard places
// redirected into a temporary folder. The tests mostly call setRootPath on the model, which lists
// the folder and hands the same path to the navigator, and then read both through their roles. The
// environment has to be changed before the places are looked up, and it is put back only after the
// model and the navigator are gone.
class FolderModelTest : public TestSupport::TempFolderTest {
protected:
    void SetUp() override
    {
        HLoggerOutput::Get();
        CoreTest::EnsureGuiApp();
        // Documents and downloads under home, generic data under XDG_DATA_HOME.
        environment.Set("HOME", Q(folder / "home"));
        // Qt reads user-dirs.dirs from the configuration folder, and that file can rename
        // Documents and Downloads. Pointing it into the temporary folder keeps the user's own file
        // out.
        environment.Set("XDG_CONFIG_HOME", Q(folder / "home" / ".config"));
        environment.Set("XDG_DATA_HOME", Q(folder / "home" / "share"));
        // Paths only: none of these folders is made here. Tests that list them see no rows, yet
        // the breadcrumbs work, since they are built from the text of the path.
        documents = Q(folder / "home" / "Documents");
        downloads = Q(folder / "home" / "Downloads");
        data = Q(folder / "home" / "share");
        configs = Q(folder / "configs");
        model = std::make_unique<FileSystemListModel>(configs);
        navigator = std::make_unique<FolderNavigator>(model.get());
        model->setFolderNavigator(navigator.get());
    }

    // A folder of two subfolders, a hidden one, project files in two cases, a text file, a hidden
    // project file and links to a folder and to a file.
    fs::path MakeListing()
    {
        // With the filter "*.malv" this folder gives 6 rows: Shows, archive and .cache, then
        // A.MALV, b.malv and .hidden.malv. The archive folder gives 2, its subfolder old and
        // old.malv. Several tests count on these numbers, so a new entry here changes them.
        const fs::path listed = folder / "listed";
        fs::create_directories(listed / "Shows");
        fs::create_directories(listed / "archive" / "old");
        fs::create_directories(listed / ".cache");
        Touch(listed / "A.MALV");
        Touch(listed / "b.malv");
        Touch(listed / "notes.txt");
        Touch(listed / ".hidden.malv");
        Touch(listed / "archive" / "old.malv");
        fs::create_directory_symlink(listed / "Shows", listed / "linked-folder");
        fs::create_symlink(listed / "b.malv", listed / "linked.malv");
        return listed;
    }

    Rows Listing() const
    {
        // A set, so the result does not depend on the order of rows, and a row listed twice would
        // not be noticed here.
        Rows rows;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row);
            rows.insert({index.data(FileSystemListModel::FileNameRole).toString(),
                         index.data(FileSystemListModel::IsDirRole).toBool()});
        }
        return rows;
    }

    std::vector<std::pair<QString, QString>> Crumbs() const
    {
        // A vector, unlike Listing(), because the order of the crumbs from the base downwards is
        // part of what is tested.
        std::vector<std::pair<QString, QString>> crumbs;
        for (int row = 0; row < navigator->rowCount(); ++row) {
            const QModelIndex index = navigator->index(row);
            crumbs.push_back({index.data(FolderNavigator::FolderNameRole).toString(),
                              index.data(FolderNavigator::FolderPathRole).toString()});
        }
        return crumbs;
    }

    // Members are destroyed in reverse order: the navigator, then the model it was built on, and
    // the environment after both.
    EnvironmentOverride environment;
    QString documents, downloads, data, configs;
    std::unique_ptr<FileSystemListModel> model;
    std::unique_ptr<FolderNavigator> navigator;
};

TEST_F(FolderModelTest, TheStandardPlacesAreThePlatformsAndTheConfigurationsFolderTheOwners)
{
    EXPECT_EQ(model->documentsLocation(), documents);
    EXPECT_EQ(model->downloadsLocation(), downloads);
    EXPECT_EQ(model->genericDataLocation(), data);
    EXPECT_EQ(model->configsLocation(), configs);
    // The properties QML reads give the same, looked up on every read.
    EXPECT_EQ(model->property("documentsLocation").toString(), documents);
    EXPECT_EQ(model->property("genericDataLocation").toString(), data);
    EXPECT_EQ(model->property("configsLocation").toString(), configs);
    // The model already exists when HOME changes, so the new answer shows that nothing was stored
    // at construction. Both earlier values of HOME are put back in turn at the end.
    environment.Set("HOME", Q(folder / "elsewhere"));
    EXPECT_EQ(model->property("downloadsLocation").toString(), Q(folder / "elsewhere" / "Downloads"));
}

TEST_F(FolderModelTest, ListsSubfoldersFirstThenFilesMatchingAFilterWithoutLinks)
{
    const fs::path listed = MakeListing();
    // Filters choose among files only, so these three are expected in every case, the hidden one
    // included. The two links are expected in none.
    const Rows folders{{"Shows", true}, {"archive", true}, {".cache", true}};
    struct Case {
        QStringList filters;
        Rows files;
    };
    // "*.MALV" and "*.malv" find the same files, so letter case does not matter. A filter that
    // matches nothing still leaves the folders.
    const std::vector<Case> cases{
        {{"*.malv"}, {{"A.MALV", false}, {"b.malv", false}, {".hidden.malv", false}}},
        {{"*.MALV"}, {{"A.MALV", false}, {"b.malv", false}, {".hidden.malv", false}}},
        {{"*.txt", "*.malv"}, {{"A.MALV", false}, {"b.malv", false}, {".hidden.malv", false}, {"notes.txt", false}}},
        {{"*.resn"}, {}},
        {{"b.*"}, {{"b.malv", false}}},
    };
    for (const Case& c : cases) {
        model->setRootPath(c.filters, Q(listed));
        Rows expected = folders;
        expected.insert(c.files.begin(), c.files.end());
        EXPECT_EQ(Listing(), expected) << c.filters.join(",").toStdString();
        // No folder row after a file row.
        bool seenFile = false;
        // Listing() loses the order, so it is checked here: once a file has been seen, a folder
        // may not follow.
        for (int row = 0; row < model->rowCount(); ++row) {
            const bool isDir = model->index(row).data(FileSystemListModel::IsDirRole).toBool();
            EXPECT_FALSE(seenFile && isDir) << "row " << row;
            seenFile = seenFile || !isDir;
        }
    }
}

TEST_F(FolderModelTest, EachRowGivesItsNamePathsIconAndKind)
{
    const fs::path listed = MakeListing();
    model->setRootPath(QStringLiteral("*.malv"), Q(listed));
    const QHash<int, QByteArray> roles = model->roleNames();
    for (const char* name : {"fileName", "filePath", "fileIcon", "isDir", "isFile", "path"})
        EXPECT_TRUE(roles.values().contains(name)) << name;

    int seen = 0;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row);
        const QString name = index.data(FileSystemListModel::FileNameRole).toString();
        // The rows are found by name, because the test does not rely on where a folder or a file
        // stands in its group.
        if (name != "Shows" && name != "b.malv")
            continue;
        ++seen;
        const bool isDir = name == "Shows";
        EXPECT_EQ(index.data(FileSystemListModel::FilePathRole).toString(), Q(listed / name.toStdString()));
        EXPECT_EQ(index.data(FileSystemListModel::PathRole).toString(), Q(listed));
        EXPECT_EQ(index.data(FileSystemListModel::IsDirRole).toBool(), isDir);
        EXPECT_EQ(index.data(FileSystemListModel::IsFileRole).toBool(), !isDir);
        EXPECT_EQ(index.data(FileSystemListModel::FileIconRole).toString(),
                  isDir ? FileSystemListModel::FolderIconId : FileSystemListModel::FileIconId);
    }
    // Without this count the test would pass with nothing checked if neither name were listed.
    EXPECT_EQ(seen, 2);
    // One row past the end gives an invalid index, whose data is an invalid value.
    EXPECT_FALSE(model->index(model->rowCount()).data(FileSystemListModel::FileNameRole).isValid());
}

TEST_F(FolderModelTest, AMissingFolderListsNothingAndStillMovesTheRootAndCrumbs)
{
    const fs::path listed = MakeListing();
    model->setRootPath(QStringLiteral("*.malv"), Q(listed));
    // Rows have to be there first; otherwise the 0 below could not tell a cleared list from one
    // that was never filled.
    ASSERT_GT(model->rowCount(), 0);
    QSignalSpy rootChanges(model.get(), &FileSystemListModel::rootPathChanged);
    // A path that does not exist and an empty one are treated alike: the rows go, and the root
    // still becomes the path given.
    for (const QString& path : {documents + "/missing/Shows", QString()}) {
        model->setRootPath(QStringLiteral("*.malv"), path);
        EXPECT_EQ(model->rowCount(), 0) << path.toStdString();
        EXPECT_EQ(model->rootPath(), path);
        // Guards takeLast(), which must not be called on an empty list.
        ASSERT_FALSE(rootChanges.isEmpty());
        EXPECT_EQ(rootChanges.takeLast().at(0).toString(), path);
    }
    // Set again because the loop ended on the empty path. The crumbs name each part although none
    // of the folders exists.
    model->setRootPath(QStringLiteral("*.malv"), documents + "/missing/Shows");
    EXPECT_EQ(Crumbs(), (std::vector<std::pair<QString, QString>>{{"Document", documents},
                                                                  {"missing", documents + "/missing"},
                                                                  {"Shows", documents + "/missing/Shows"}}));
}

TEST_F(FolderModelTest, AListingStopsAtTheEntryLimitAndSaysSo)
{
    const fs::path listed = MakeListing(); // three folders and three matching files
    struct Case {
        int limit;
        int rows;
        bool cut;
    };
    // The listing has 6 entries. At a limit of 5 one is left out, and that is logged; at 6
    // everything fits, so reaching the limit exactly does not count as a cut.
    const std::vector<Case> cases{{2, 2, true}, {3, 3, true}, {5, 5, true}, {6, 6, false}, {100, 6, false}};
    for (const Case& c : cases) {
        model->setEntryLimit(c.limit);
        // The limit is part of the line, so the search for a line that must be absent cannot hit
        // one written for an earlier case.
        const std::string line = "Listing of " + listed.string() + " cut at " + std::to_string(c.limit) + " entries";
        model->setRootPath(QStringLiteral("*.malv"), Q(listed));
        EXPECT_EQ(model->rowCount(), c.rows) << c.limit;
        if (c.cut)
            EXPECT_TRUE(HLoggerOutput::Get().WaitFor(line)) << c.limit;
        else
            EXPECT_EQ(HLoggerOutput::Get().Find(line), std::string::npos) << c.limit;
    }
    EXPECT_EQ(FileSystemListModel().entryLimit(), 100000);
}

TEST_F(FolderModelTest, TheFilterFormKeepsItsFilterAndTheListFormDoesNot)
{
    const fs::path listed = MakeListing();
    model->setRootPath(QStringLiteral("*.txt"), Q(listed));
    EXPECT_EQ(model->currentFilter(), "*.txt");
    EXPECT_TRUE(Listing().count({"notes.txt", false}));
    // The overload taking a list uses its filters for this listing only. The rows change, while
    // currentFilter still gives the "*.txt" of the call before.
    model->setRootPath(QStringList{"*.malv", "*.json"}, Q(listed));
    EXPECT_EQ(model->currentFilter(), "*.txt");
    EXPECT_FALSE(Listing().count({"notes.txt", false}));
}

TEST_F(FolderModelTest, WritingTheRootPathStoresItWithoutListing)
{
    const fs::path listed = MakeListing();
    model->setRootPath(QStringLiteral("*.malv"), Q(listed));
    const Rows before = Listing();
    QSignalSpy rootChanges(model.get(), &FileSystemListModel::rootPathChanged);
    QSignalSpy resets(model.get(), &QAbstractItemModel::modelReset);
    // Unlike setRootPath with a filter, writing the property neither resets the rows nor moves the
    // navigator, which still stands at the listed folder. The path and the rows can therefore
    // belong to different folders until the next listing.
    ASSERT_TRUE(model->setProperty("rootPath", Q(listed / "archive")));
    EXPECT_EQ(model->rootPath(), Q(listed / "archive"));
    EXPECT_EQ(rootChanges.count(), 1);
    // The same value again: the count stays at 1.
    ASSERT_TRUE(model->setProperty("rootPath", Q(listed / "archive")));
    EXPECT_EQ(rootChanges.count(), 1);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(Listing(), before);
    EXPECT_EQ(navigator->rootPath(), Q(listed));
}

TEST_F(FolderModelTest, TheNavigatorPropertySignalsOnlyAChange)
{
    QSignalSpy changes(model.get(), &FileSystemListModel::folderNavigatorChanged);
    // Destroyed at the end of the test, before the model that points to it by then. The model has
    // to cope with a navigator that goes first.
    FolderNavigator other(model.get());
    model->setFolderNavigator(navigator.get());
    EXPECT_EQ(changes.count(), 0);
    ASSERT_TRUE(model->setProperty("folderNavigator", QVariant::fromValue(&other)));
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).value<FolderNavigator*>(), &other);
    EXPECT_EQ(model->property("folderNavigator").value<FolderNavigator*>(), &other);
}

TEST_F(FolderModelTest, WithoutANavigatorTheFolderIsStillListed)
{
    const fs::path listed = MakeListing();
    // Has no navigator set at all, and still gives the 6 rows of the listing.
    FileSystemListModel alone(configs);
    alone.setRootPath(QStringLiteral("*.malv"), Q(listed));
    EXPECT_EQ(alone.rowCount(), 6);

    // A navigator that is gone is not called either.
    navigator.reset();
    EXPECT_EQ(model->folderNavigator(), nullptr);
    model->setRootPath(QStringLiteral("*.malv"), Q(listed / "archive"));
    EXPECT_EQ(model->rowCount(), 2);
}

TEST_F(FolderModelTest, BreadcrumbsRunFromTheStandardPlaceDownToTheFolder)
{
    using Crumbs_ = std::vector<std::pair<QString, QString>>;
    struct Case {
        QString root;
        Crumbs_ crumbs;
        QString base;
    };
    // A trailing slash adds no crumb, and a double slash counts as one: Downloads//New gives
    // Downloads and New. The first crumb carries a display name, "Document" or "Internal Storage",
    // and not the folder's own name.
    const std::vector<Case> cases{
        {documents, {{"Document", documents}}, documents},
        {documents + "/", {{"Document", documents}}, documents},
        {documents + "/Shows/2026",
         {{"Document", documents}, {"Shows", documents + "/Shows"}, {"2026", documents + "/Shows/2026"}},
         documents},
        {downloads + "//New", {{"Downloads", downloads}, {"New", downloads + "/New"}}, downloads},
        {data + "/malvent", {{"Internal Storage", data}, {"malvent", data + "/malvent"}}, data},
    };
    for (const Case& c : cases) {
        model->setRootPath(QStringLiteral("*.malv"), c.root);
        EXPECT_EQ(Crumbs(), c.crumbs) << c.root.toStdString();
        EXPECT_EQ(navigator->basePath(), c.base) << c.root.toStdString();
        // The root stays exactly as it was given, with its extra slashes; only the crumbs are
        // tidied.
        EXPECT_EQ(navigator->rootPath(), c.root);
    }
    const QHash<int, QByteArray> roles = navigator->roleNames();
    EXPECT_EQ(roles.value(FolderNavigator::FolderNameRole), "folderName");
    EXPECT_EQ(roles.value(FolderNavigator::FolderPathRole), "folderPath");
}

TEST_F(FolderModelTest, APathOutsideThePlacesKeepsTheEarlierBase)
{
    struct Case {
        QString earlier;
        QString outside;
    };
    // In the second case the path goes on from ".../Documents" to ".../Documents2/Shows". It
    // begins with the same text but is not inside the place, so a plain comparison of beginnings
    // would be wrong.
    const std::vector<Case> cases{
        {documents, Q(folder / "elsewhere" / "Shows")},
        // A place's name with more after it is another folder.
        {downloads, documents + "2/Shows"},
        {data, "/"},
    };
    for (const Case& c : cases) {
        // Sets the base that the second call has to leave alone.
        navigator->setRootPath(c.earlier);
        navigator->setRootPath(c.outside);
        EXPECT_EQ(navigator->basePath(), c.earlier) << c.outside.toStdString();
        ASSERT_GE(navigator->rowCount(), 1);
        // The first crumb then has no name and leads to the earlier base, not to the path outside.
        EXPECT_EQ(Crumbs().front(), std::make_pair(QString(), c.earlier)) << c.outside.toStdString();
    }
}

TEST_F(FolderModelTest, TheConfigurationsFolderBecomesTheBaseAfterTheCrumbs)
{
    struct Case {
        QString configsFolder;
        QString root;
        QString firstCrumb;
        QString base;
    };
    // ConfigurationsOld begins with the name of the configurations folder but is not inside it, so
    // the base stays at documents. In the last case the folder lies outside the standard places:
    // the first crumb has no name, and the base still moves to it.
    const std::vector<Case> cases{
        // Inside documents: crumbs from documents, the base the configurations folder.
        {documents + "/Configurations", documents + "/Configurations/Hall", "Document", documents + "/Configurations"},
        {documents + "/Configurations", documents + "/ConfigurationsOld", "Document", documents},
        {configs, configs + "/Hall", "", configs},
    };
    for (const Case& c : cases) {
        // Declared before the navigator that points to it, so it is destroyed after it.
        FileSystemListModel owner(c.configsFolder);
        FolderNavigator crumbs(&owner);
        owner.setFolderNavigator(&crumbs);
        // Starts from a known base, so that a move to the configurations folder shows, and so does
        // its absence.
        crumbs.setRootPath(documents);
        crumbs.setRootPath(c.root);
        EXPECT_EQ(crumbs.index(0).data(FolderNavigator::FolderNameRole).toString(), c.firstCrumb)
            << c.root.toStdString();
        EXPECT_EQ(crumbs.basePath(), c.base) << c.root.toStdString();
    }
}

TEST_F(FolderModelTest, TheBaseSignalFiresOnEveryListingAndTheLocationSignalsNever)
{
    QSignalSpy bases(navigator.get(), &FolderNavigator::basePathChanged);
    // A QSignalSpy can be neither copied nor moved, so the vector holds pointers.
    std::vector<std::unique_ptr<QSignalSpy>> locations;
    for (auto signal : {&FileSystemListModel::documentsLocationChanged, &FileSystemListModel::downloadsLocationChanged,
                        &FileSystemListModel::dataLocationChanged, &FileSystemListModel::configsLocationChanged})
        locations.push_back(std::make_unique<QSignalSpy>(model.get(), signal));
    // The same folder three times: the base does not change after the first, yet each listing
    // signals it. setBasePath, further down, is silent when the value is the same.
    for (int i = 0; i < 3; ++i)
        model->setRootPath(QStringLiteral("*.malv"), documents);
    ASSERT_EQ(bases.count(), 3);
    EXPECT_EQ(bases.at(2).at(0).toString(), documents);
    for (const auto& spy : locations)
        EXPECT_EQ(spy->count(), 0);

    // Writing the property signals only a change.
    bases.clear();
    navigator->setBasePath(documents);
    EXPECT_EQ(bases.count(), 0);
    ASSERT_TRUE(navigator->setProperty("basePath", downloads));
    EXPECT_EQ(bases.count(), 1);
    EXPECT_EQ(navigator->basePath(), downloads);
}

TEST_F(FolderModelTest, BothModelsPassTheItemModelTesterThroughListings)
{
    const fs::path listed = MakeListing();
    // Installed before the testers, which check a model as soon as they are built. The inner block
    // ends them while the handler is still in place, so their last messages are caught too.
    ModelTesterFailures failures;
    {
        // In warning mode a problem is logged, where the handler can collect it, and does not stop
        // the program.
        QAbstractItemModelTester listTester(model.get(), QAbstractItemModelTester::FailureReportingMode::Warning);
        QAbstractItemModelTester crumbTester(navigator.get(), QAbstractItemModelTester::FailureReportingMode::Warning);
        // The order takes the models from full to short to empty and on to crumbs several levels
        // deep, so rows are both added and removed. The last path is itself a link to a folder.
        for (const QString& path : {Q(listed), Q(listed / "archive"), Q(listed / "missing"), documents,
                                    documents + "/a/b/c", Q(listed / ".cache"), Q(listed / "linked-folder")})
            model->setRootPath(QStringList{"*.malv", "*.txt"}, path);
        model->setRootPath(QStringLiteral("*"), Q(listed));
    }
    EXPECT_TRUE(ModelTesterFailures::failures().isEmpty()) << ModelTesterFailures::failures().join("\n").toStdString();
}

TEST_F(FolderModelTest, AFileNameIsCompletedWithTheFiltersExtension)
{
    struct Case {
        QString path;
        QString filter;
        QString fullPath;
        QString fullName;
    };
    // The filter without its stars is added unless the path already ends with it. Letter case
    // counts here, unlike in the listing, so "Show.MALV" becomes "Show.MALV.malv". "**.malv*" adds
    // ".malv", but ".malv*", which does not begin with a star, is added as it stands. A path that
    // ends in a slash gives the bare name ".malv".
    const std::vector<Case> cases{
        {"/docs/Show", "*.malv", "/docs/Show.malv", "Show.malv"},
        {"/docs/Show.malv", "*.malv", "/docs/Show.malv", "Show.malv"},
        {"", "", "", ""},
        {"/docs/Show", "", "/docs/Show", "Show"},
        {"/docs/Show.MALV", "*.malv", "/docs/Show.MALV.malv", "Show.MALV.malv"},
        {"/docs/Show", "**.malv*", "/docs/Show.malv", "Show.malv"},
        {"/docs/Show", ".malv*", "/docs/Show.malv*", "Show.malv*"},
        {"Show", "*.malv", "Show.malv", "Show.malv"},
        {"/docs/", "*.malv", "/docs/.malv", ".malv"},
    };
    for (const Case& c : cases) {
        const std::string label = c.path.toStdString() + " + " + c.filter.toStdString();
        EXPECT_EQ(model->fileFullPath(c.path, c.filter), c.fullPath) << label;
        EXPECT_EQ(model->fileFullName(c.path, c.filter), c.fullName) << label;
    }
}

TEST_F(FolderModelTest, AFileExistsWhenItsCompletedPathDoes)
{
    const fs::path listed = MakeListing();
    struct Case {
        QString path;
        QString filter;
        bool exists;
    };
    // The completed path decides: "b" with "*.malv" is looked up as b.malv and found, while
    // "notes" becomes notes.malv and is not, although notes.txt is there. With an empty filter
    // nothing is added, and a folder counts as existing. An empty path does not.
    const std::vector<Case> cases{
        {Q(listed / "b"), "*.malv", true}, {Q(listed / "b.malv"), "*.malv", true}, {Q(listed / "c"), "*.malv", false},
        {Q(listed / "archive"), "", true}, {Q(listed / "notes"), "*.malv", false}, {"", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(model->fileExists(c.path, c.filter), c.exists) << c.path.toStdString();
}

TEST_F(FolderModelTest, ASaveRequestSplitsThePathIntoFolderAndName)
{
    struct Case {
        QString path;
        QString folder;
        QString name;
    };
    // The last slash parts folder and name, after one at the end is ignored: "/docs/Shows/" gives
    // "/docs" and "Shows". For "/Venue" the folder is empty. Without a slash the whole text serves
    // as both.
    const std::vector<Case> cases{
        {"/docs/Shows/Venue", "/docs/Shows", "Venue"},
        {"/docs/Shows/", "/docs", "Shows"},
        {"/Venue", "", "Venue"},
        {"Venue", "Venue", "Venue"},
    };
    for (const Case& c : cases) {
        QSignalSpy requests(model.get(), &FileSystemListModel::saveFileDialog);
        model->onSaveFileDialog("Save Configuration", c.path, "*.malv", [](QString) {});
        // The request is a signal that is sent before the call returns, so there is nothing to
        // wait for.
        ASSERT_EQ(requests.count(), 1) << c.path.toStdString();
        const QList<QVariant> request = requests.takeFirst();
        EXPECT_EQ(request.at(0).toString(), "Save Configuration");
        EXPECT_EQ(request.at(1).toString(), c.folder) << c.path.toStdString();
        EXPECT_EQ(request.at(2).toString(), c.name) << c.path.toStdString();
        EXPECT_EQ(request.at(3).toStringList(), QStringList{"*.malv"});
    }
}

TEST_F(FolderModelTest, TheCallbackGetsTheChoiceOrEmptyOnCancelAndIsKept)
{
    QStringList first, second;
    QSignalSpy opens(model.get(), &FileSystemListModel::openFileDialog);
    // The callback writes to a local list by reference, and the model keeps it after the test has
    // returned. No result may be delivered from then on.
    model->onOpenFileDialog("Open Configuration", documents, {"*.malv"}, [&](QString path) { first << path; });
    ASSERT_EQ(opens.count(), 1);
    EXPECT_EQ(opens.at(0).at(0).toString(), "Open Configuration");
    EXPECT_EQ(opens.at(0).at(1).toString(), documents);
    EXPECT_EQ(opens.at(0).at(2).toStringList(), QStringList{"*.malv"});

    // An opened path is passed on unchanged, whereas a saved one is completed with the filter:
    // "/docs/Show" arrives as "/docs/Show.malv". An empty path, which stands for cancelling, stays
    // empty in both.
    model->openCallbackResult(documents + "/Hall.malv");
    model->openCallbackResult(QString());
    model->saveCallbackResult("/docs/Show", "*.malv");
    model->saveCallbackResult(QString(), QString());
    // All four results reach the one callback, set by an open request: it is not used up by the
    // first, and open and save share it.
    EXPECT_EQ(first, (QStringList{documents + "/Hall.malv", "", "/docs/Show.malv", ""}));

    // The next request replaces the callback.
    model->onSaveFileDialog("Save", "/docs/Shows/Venue", "*.malv", [&](QString path) { second << path; });
    model->saveCallbackResult("/docs/Shows/Venue", "*.malv");
    // Still 4: the replaced callback gets nothing more.
    EXPECT_EQ(first.size(), 4);
    EXPECT_EQ(second, QStringList{"/docs/Shows/Venue.malv"});
}

TEST_F(FolderModelTest, WithoutACallbackTheResultsOnlyLog)
{
    // The path occurs in no other test, so the log line found below can only come from this call.
    model->openCallbackResult("/docs/no-callback-here.malv");
    model->saveCallbackResult("/docs/no-callback-either", "*.malv");
    EXPECT_TRUE(HLoggerOutput::Get().WaitFor("/docs/no-callback-here.malv"));
}

TEST_F(FolderModelTest, TheIconProviderDrawsAFolderOrAPageAtTheAskedSize)
{
    FileIconImageProvider provider;
    struct Case {
        QString id;
        QSize requested;
        QSize drawn;
        bool page;
    };
    // An id that is neither icon's, such as a path, draws the folder. An unset size gives 64 by
    // 64, a side of 0 takes the length of the other, so 0 by 40 becomes 40 by 40, and 100000 is
    // held to 512, which bounds the memory for one image.
    const std::vector<Case> cases{
        {FileSystemListModel::FileIconId, {30, 30}, {30, 30}, true},
        {FileSystemListModel::FolderIconId, {30, 30}, {30, 30}, false},
        {documents, {50, 50}, {50, 50}, false},
        {FileSystemListModel::FileIconId, {}, {64, 64}, true},
        {FileSystemListModel::FolderIconId, {0, 40}, {40, 40}, false},
        {FileSystemListModel::FileIconId, {100000, 100000}, {512, 512}, true},
    };
    for (const Case& c : cases) {
        // Filled by the provider, and has to agree with the image it returns.
        QSize size;
        const QImage image = provider.requestImage(c.id, &size, c.requested);
        const std::string label = c.id.toStdString();
        EXPECT_EQ(image.size(), c.drawn) << label;
        EXPECT_EQ(size, c.drawn) << label;
        // Drawn by the provider's own functions, so this comparison shows only that the right kind
        // and size were chosen. The checks on the middle pixel and on the two icons being
        // different rule out blank or equal pictures.
        const QImage expected =
            c.page ? FileIconImageProvider::fileImage(c.drawn) : FileIconImageProvider::folderImage(c.drawn);
        EXPECT_EQ(image, expected) << label;
        // Something is drawn in the middle of every icon.
        EXPECT_GT(qAlpha(image.pixel(c.drawn.width() / 2, c.drawn.height() / 2)), 0) << label;
    }
    EXPECT_NE(FileIconImageProvider::fileImage({30, 30}), FileIconImageProvider::folderImage({30, 30}));
    EXPECT_EQ(provider.imageType(), QQuickImageProvider::Image);
}

TEST_F(FolderModelTest, TheModelHandsOutItsIconProviderOnlyWhileItExists)
{
    EXPECT_EQ(model->fileIconImageProvider(), nullptr);
    auto provider = std::make_unique<FileIconImageProvider>();
    model->setFileIconImageProvider(provider.get());
    EXPECT_EQ(model->fileIconImageProvider(), provider.get());
    // The model does not own the provider. Once that is destroyed the model has to answer null and
    // not a pointer to freed memory.
    provider.reset();
    EXPECT_EQ(model->fileIconImageProvider(), nullptr);
}

} // namespace
