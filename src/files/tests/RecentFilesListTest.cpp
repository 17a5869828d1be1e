// The recent-files list on its own: a folder of its own, no file system interface around it.

#include "recentfileslist.h"
#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

QString Q(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

// Fixture that checks the list from two sides: Names() shows what it holds in memory, Stored()
// what its file holds, because a change can reach one without the other. Record() builds entries
// to pass in, Project() puts a real file behind one, and Seed() starts a list from a known file.
// The helpers are public because the table's lambdas reach them through a RecentFilesListTest
// reference, where protected access would not compile.
class RecentFilesListTest : public TestSupport::TempFolderTest {
public: // the cases' steps use the helpers
    fs::path ListFile() const { return folder / "list" / "recentFiles.json"; }

    // The names the file holds, in its order; "<none>" when there is no file.
    std::vector<std::string> Stored() const
    {
        // The marker keeps a missing file apart from one holding an empty array, which gives an
        // empty vector, as does text that does not parse.
        if (!fs::exists(ListFile()))
            return {"<none>"};
        std::vector<std::string> names;
        const QJsonArray entries =
            QJsonDocument::fromJson(QByteArray::fromStdString(TestSupport::ReadFile(ListFile()))).array();
        for (const QJsonValue& entry : entries)
            names.push_back(entry.toObject().value("name").toString().toStdString());
        return names;
    }
    static std::vector<std::string> Names(const std::vector<FileInfo>& entries)
    {
        std::vector<std::string> names;
        for (const FileInfo& info : entries)
            names.push_back(info.name.toStdString());
        return names;
    }
    // FileInfo is filled by position, so a change in the order of its fields would shift these
    // values silently. The path and extension are the same for every record; two records differ
    // only by name and opening time.
    FileInfo Record(const std::string& name, const std::string& opened = "") const
    {
        return FileInfo{Q(folder / "projects"),        QString::fromStdString(name), ".malv", "", "", "",
                        QString::fromStdString(opened)};
    }
    // A project file of the record, so its times can be read.
    QString Project(const FileInfo& info) const
    {
        fs::create_directories(folder / "projects");
        const fs::path path = folder / "projects" / (info.name.toStdString() + ".malv");
        // EXPECT rather than ASSERT, since a fatal assertion can only be used in a function
        // returning void.
        EXPECT_TRUE(TestSupport::WriteFile(path, "{\"venue\":1}"));
        return Q(path);
    }
    // A list loaded from entries with the given opening times, oldest given first.
    void Seed(RecentFilesList& list, const std::vector<std::pair<std::string, std::string>>& entries)
    {
        QJsonArray stored;
        for (const auto& [name, opened] : entries)
            stored.append(QJsonObject{{"path", Q(folder / "projects")},
                                      {"name", QString::fromStdString(name)},
                                      {"extension", ".malv"},
                                      {"dateOpened", QString::fromStdString(opened)}});
        fs::create_directories(ListFile().parent_path());
        ASSERT_TRUE(TestSupport::WriteFile(ListFile(), QJsonDocument(stored).toJson().toStdString()));
        list.load();
    }

    // Initialised while the fixture is constructed, before SetUp, so the base class must have set
    // its folder by then. Only Seed creates this directory; a test that does not seed relies on
    // the list to make it.
    const QString listFolder = Q(folder / "list");
};

TEST_F(RecentFilesListTest, EachChangeLeavesTheListAndItsFileAsExpected)
{
    // Each case starts from A (opened at 300), B (200), C (100).
    struct Case {
        const char* name;
        std::function<void(RecentFilesList&, RecentFilesListTest&)> change;
        std::vector<std::string> listed;
        std::vector<std::string> stored; // the file after the change
    };
    // Records passed in carry no opening time, yet C still matches its stored entry of "100": the
    // opening time plays no part in finding an entry. Every lambda acts once, and both
    // expectations are read afterwards.
    const std::vector<Case> cases{
        {"adding a new file puts it first",
         [](RecentFilesList& list, RecentFilesListTest& t) {
             const FileInfo d = t.Record("D");
             list.add(d, t.Project(d));
         },
         {"D", "A", "B", "C"},
         {"D", "A", "B", "C"}},
        {"adding a listed file only moves it to the front",
         [](RecentFilesList& list, RecentFilesListTest& t) { list.add(t.Record("C"), QString()); },
         {"C", "A", "B"},
         {"C", "A", "B"}},
        {"removing leaves the file until the next write",
         [](RecentFilesList& list, RecentFilesListTest& t) { EXPECT_TRUE(list.remove(t.Record("B"))); },
         {"A", "C"},
         {"A", "B", "C"}},
        {"removing an unlisted file changes nothing",
         [](RecentFilesList& list, RecentFilesListTest& t) { EXPECT_FALSE(list.remove(t.Record("X"))); },
         {"A", "B", "C"},
         {"A", "B", "C"}},
        {"removing and writing",
         [](RecentFilesList& list, RecentFilesListTest& t) { list.removeAndWrite(t.Record("B")); },
         {"A", "C"},
         {"A", "C"}},
        {"renaming a listed file",
         [](RecentFilesList& list, RecentFilesListTest& t) { EXPECT_TRUE(list.rename(t.Record("B"), "Bee")); },
         {"A", "Bee", "C"},
         {"A", "Bee", "C"}},
        {"renaming an unlisted file",
         [](RecentFilesList& list, RecentFilesListTest& t) { EXPECT_FALSE(list.rename(t.Record("X"), "Y")); },
         {"A", "B", "C"},
         {"A", "B", "C"}},
    };
    for (const Case& c : cases) {
        RecentFilesList list(listFolder);
        // Seeded out of order on purpose. Removing B without a write still expects A, B, C in the
        // file, not the seeded C, A, B, so load() itself has to sort newest first and write that
        // order back.
        Seed(list, {{"C", "100"}, {"A", "300"}, {"B", "200"}});
        c.change(list, *this);
        EXPECT_EQ(Stored(), c.stored) << c.name;
        EXPECT_EQ(Names(list.first(100)), c.listed) << c.name;
        // Looks the front entry up by a newly built record, so after the rename "Bee" has to be
        // found under its new name.
        EXPECT_TRUE(list.contains(Record(c.listed.front()))) << c.name;
    }
}

TEST_F(RecentFilesListTest, ASaveRefreshesAListedFileAndListsANewOne)
{
    RecentFilesList list(listFolder);
    Seed(list, {{"A", "300"}, {"B", "200"}});

    // An existing, listed file takes its real size and times from the disk.
    const FileInfo b = Record("B");
    // Project(b) writes the file before recordSaved runs, so there is something on disk to
    // measure. B, the older entry, also has to move ahead of A.
    list.recordSaved(b, Project(b), false, true);
    std::vector<FileInfo> entries = list.first(10);
    ASSERT_EQ(Names(entries), (std::vector<std::string>{"B", "A"}));
    // The size is that of the text Project() writes: {"venue":1} is 11 bytes. The seeded entry had
    // no size, so the value can only come from the disk.
    EXPECT_EQ(entries[0].size, "11");
    EXPECT_NE(entries[0].dateModified, "");

    // A new file joins the list; without the update the list is only written.
    const FileInfo c = Record("C");
    list.recordSaved(c, Project(c), true, true);
    const FileInfo d = Record("D");
    list.recordSaved(d, Project(d), true, false);
    // A, B and C make three; D was saved with the last flag false and stays out of both the list
    // and its file.
    EXPECT_EQ(Names(list.first(10)).size(), 3u);
    EXPECT_TRUE(list.contains(c));
    EXPECT_FALSE(list.contains(d));
    EXPECT_EQ(Stored().size(), 3u);
}

TEST_F(RecentFilesListTest, DeletingTheListedFilesStopsAtOneThatCannotGo)
{
    RecentFilesList list(listFolder);
    // Deletion runs newest first: Gone has no file on disk and is simply dropped, First is
    // deleted, Stuck ends the run, and Last is never reached. Both the list and its file must then
    // hold just the two entries not dealt with.
    Seed(list, {{"Gone", "300"}, {"First", "250"}, {"Stuck", "200"}, {"Last", "100"}});
    const QString first = Project(Record("First"));
    const QString last = Project(Record("Last"));
    // A folder in the place of a project file cannot be removed as a file.
    fs::create_directories(folder / "projects" / "Stuck.malv" / "inside");

    EXPECT_FALSE(list.deleteListedFiles());
    EXPECT_FALSE(fs::exists(first.toStdString()));
    EXPECT_TRUE(fs::exists(last.toStdString()));
    EXPECT_EQ(Names(list.first(10)), (std::vector<std::string>{"Stuck", "Last"}));
    EXPECT_EQ(Stored(), (std::vector<std::string>{"Stuck", "Last"}));

    fs::remove_all(folder / "projects" / "Stuck.malv");
    // The second run resumes from what was left. Stuck is now missing, as Gone was, so it no
    // longer blocks Last. Once the list is empty its file must be gone too, not left holding an
    // empty array.
    EXPECT_TRUE(list.deleteListedFiles());
    EXPECT_FALSE(fs::exists(last.toStdString()));
    EXPECT_TRUE(list.first(10).empty());
    EXPECT_EQ(Stored(), (std::vector<std::string>{"<none>"}));
}

TEST_F(RecentFilesListTest, ConcurrentAddsAndWritesKeepEveryEntry)
{
    RecentFilesList list(listFolder);
    // No file exists yet, so loading must give an empty list rather than fail.
    list.load();
    constexpr int Threads = 4;
    constexpr int PerThread = 25;
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t) {
        // The thread number is captured by value because the loop changes it while workers run;
        // the list is shared by reference and outlives them through the joins below.
        workers.emplace_back([&, t] {
            for (int i = 0; i < PerThread; ++i) {
                // Names run from T0-0 to T3-24 and are all different, so no add can merge with
                // another and exactly 4 * 25 = 100 entries are due.
                list.add(Record("T" + std::to_string(t) + "-" + std::to_string(i)), QString());
                // Saves overlap with adds from other threads. If an older state were written after
                // a newer one, the file would end with fewer than 100 entries.
                list.save();
                // The answer is ignored, as it depends on timing; the call only adds a reader
                // alongside the writers.
                list.contains(Record("T0-0"));
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    // The limit of 1000 is well above 100, so it cannot cut the count.
    EXPECT_EQ(list.first(1000).size(), static_cast<std::size_t>(Threads * PerThread));
    EXPECT_EQ(Stored().size(), static_cast<std::size_t>(Threads * PerThread));

    // A fresh list reads the same entries back.
    RecentFilesList again(listFolder);
    again.load();
    EXPECT_EQ(again.first(1000).size(), static_cast<std::size_t>(Threads * PerThread));
}

} // namespace
