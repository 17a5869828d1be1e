// The recent-files list and "recentFiles.json".

#include "filesystemfixture.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <thread>

namespace fs = std::filesystem;
using namespace FileSystemTest;

namespace {

// Inside these tests the name fs means two things. Before an arrow or a dot it is the fixture's
// pointer to the file system under test. Before :: the compiler looks for namespaces and types
// alone, so it is the std::filesystem alias.
class RecentFilesTest : public FileSystemFixture {
protected:
    // The default of 1000 exceeds the length of the lists made here, so it stands for the whole
    // list. The error starts as 0 and "unset", so the two expectations also fail when the call
    // leaves it untouched.
    std::vector<FileInfo> Recent(int count = 1000)
    {
        FileSystemError error{0, "unset"};
        auto list = fs->getRecentFiles(error, count);
        EXPECT_EQ(error.code, 200u);
        EXPECT_EQ(error.message, "OK");
        return list;
    }
    static std::vector<QString> Names(const std::vector<FileInfo>& list)
    {
        std::vector<QString> names;
        for (const FileInfo& info : list)
            names.push_back(info.name);
        return names;
    }
    // A stored entry as the file holds it.
    static std::string Entry(const char* path, const char* name, const char* opened)
    {
        // The keys stand in alphabetical order with no spaces, so the result can be compared with
        // the file byte for byte. Nothing is escaped: the arguments must hold no quote or
        // backslash.
        return std::string("{\"dateCreated\":\"1\",\"dateModified\":\"2\",\"dateOpened\":\"") + opened +
               "\",\"extension\":\".malv\",\"name\":\"" + name + "\",\"path\":\"" + path + "\",\"size\":\"3\"}";
    }
};

TEST_F(RecentFilesTest, TheFileIsCompactWithStringValuesInKeyOrderNewestFirst)
{
    Put(RecentFilesJson(), "[" + Entry("/p", "Old", "100") + "," + Entry("/p", "New", "300") + "]");
    Make();
    // The file is compared before the list is asked for, so the swap from 100, 300 to 300, 100
    // comes from Make() alone.
    EXPECT_EQ(Get(RecentFilesJson()), "[" + Entry("/p", "New", "300") + "," + Entry("/p", "Old", "100") + "]");
    const auto list = Recent();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].path, "/p");
    EXPECT_EQ(list[0].extension, ".malv");
    EXPECT_EQ(list[0].size, "3");
    EXPECT_EQ(list[0].dateCreated, "1");
    EXPECT_EQ(list[0].dateModified, "2");
    EXPECT_EQ(list[0].dateOpened, "300");
}

TEST_F(RecentFilesTest, LoadingKeepsTheNewestOfEachFileAndPutsUnreadableTimesLast)
{
    struct Case {
        std::string stored;
        std::vector<QString> expected;
    };
    // Path and name together identify an entry: of the first case's three entries, A in /p at 200
    // and A in /q at 150 remain. The names cannot tell which opening of /p survived, hence the
    // byte comparison after the loop. In the second case the two unreadable times keep their
    // stored order behind "Valid".
    const std::vector<Case> cases{
        // The same path and name twice: the newer opening survives.
        {"[" + Entry("/p", "A", "100") + "," + Entry("/p", "A", "200") + "," + Entry("/q", "A", "150") + "]",
         {"A", "A"}},
        // Empty or non-numeric opening times sort after every valid one.
        {"[" + Entry("/p", "NaN", "soon") + "," + Entry("/p", "Empty", "") + "," + Entry("/p", "Valid", "5") + "]",
         {"Valid", "NaN", "Empty"}},
    };
    for (const Case& c : cases) {
        // The old object goes before the next file is put in place, because it writes the list
        // when it is destroyed and would overwrite the new content.
        fs.reset();
        Put(RecentFilesJson(), c.stored);
        Make();
        EXPECT_EQ(Names(Recent()), c.expected) << c.stored;
    }
    // The first case's survivor is the newer one, and the file was rewritten at start.
    fs.reset();
    Put(RecentFilesJson(), "[" + Entry("/p", "A", "100") + "," + Entry("/p", "A", "200") + "]");
    Make();
    EXPECT_EQ(Get(RecentFilesJson()), "[" + Entry("/p", "A", "200") + "]");
}

TEST_F(RecentFilesTest, ACorruptOrWrongShapedFileLoadsEmptyAndIsRemoved)
{
    for (const std::string& stored :
         {std::string("{\"path\":\"/p\"}"), std::string("not json at all"), std::string("[1, 2"), std::string("")}) {
        fs.reset();
        Put(RecentFilesJson(), stored);
        Make();
        EXPECT_TRUE(Recent().empty()) << stored;
        EXPECT_FALSE(fs::exists(RecentFilesJson())) << stored;
    }
    // Entries with missing or non-text fields keep empty fields.
    fs.reset();
    // The name is a number and the size is absent, yet the entry stays in the list with both
    // fields empty. It is not dropped.
    Put(RecentFilesJson(), R"([{"path":"/p","name":7,"dateOpened":"9"}])");
    Make();
    const auto list = Recent();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].path, "/p");
    EXPECT_EQ(list[0].name, "");
    EXPECT_EQ(list[0].size, "");
}

TEST_F(RecentFilesTest, AnOversizedFileLoadsEmpty)
{
    // The same entry is repeated until the text passes 16 MiB (16,777,216 bytes). Had the file
    // been read, merging the duplicates would leave one entry, so an empty list shows that the
    // size decided.
    std::string huge = "[" + Entry("/p", "A", "1");
    const std::string more = "," + Entry("/p", "A", "1");
    while (huge.size() <= 16u * 1024 * 1024)
        huge += more;
    huge += "]";
    Put(RecentFilesJson(), huge);
    Make();
    EXPECT_TRUE(Recent().empty());
}

TEST_F(RecentFilesTest, TheNewestCountEntries)
{
    std::string stored = "[";
    // F1 to F5 are opened at 10 to 50, so the newest first is F5. The c_str() pointers refer to
    // temporaries that live until the end of this statement, after Entry has copied them.
    for (int i = 1; i <= 5; ++i)
        stored += (i > 1 ? "," : "") + Entry("/p", ("F" + std::to_string(i)).c_str(), std::to_string(i * 10).c_str());
    Put(RecentFilesJson(), stored + "]");
    Make();
    struct Case {
        int count;
        std::vector<QString> expected;
    };
    // Zero and a negative count give an empty list without an error, and a count past the end
    // gives the five entries there are.
    for (const Case& c : {Case{3, {"F5", "F4", "F3"}}, Case{0, {}}, Case{-1, {}},
                          Case{10, {"F5", "F4", "F3", "F2", "F1"}}, Case{2147483647, {"F5", "F4", "F3", "F2", "F1"}}}) {
        EXPECT_EQ(Names(Recent(c.count)), c.expected) << c.count;
    }
}

TEST_F(RecentFilesTest, RecordingAnOpeningAddsOrOnlyRefreshesTheOpeningTime)
{
    Make();
    Put(documentsPath / "Show.malv", "12345");
    const FileInfo info = Record(documentsPath, "Show", ".malv");
    QFile file(Q(documentsPath / "Show.malv"));
    fs->addToRecentFiles(info, file);
    auto list = Recent();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].size, "5");
    EXPECT_EQ(list[0].extension, ".malv");
    const QString created = list[0].dateCreated;

    // The file grows from 5 to 10 bytes between the two openings, which makes a refreshed size
    // visible if recording were to update it.
    Put(documentsPath / "Show.malv", "1234567890");
    fs->addToRecentFiles(info, file);
    list = Recent();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].size, "5"); // kept until the next save
    EXPECT_EQ(list[0].dateCreated, created);

    // An older entry moves to the front when it is opened again.
    fs.reset(); // (its own write at destruction comes first)
    Put(RecentFilesJson(),
        "[" + Entry(Q(documentsPath).toStdString().c_str(), "Show", "100") + "," + Entry("/p", "Other", "200") + "]");
    Make();
    EXPECT_EQ(Names(Recent()), (std::vector<QString>{"Other", "Show"}));
    fs->addToRecentFiles(info, file);
    EXPECT_EQ(Names(Recent()), (std::vector<QString>{"Show", "Other"}));
}

TEST_F(RecentFilesTest, RemovingTheLastEntryRemovesTheFileAtTheNextWrite)
{
    Put(RecentFilesJson(), "[" + Entry("/p", "Only", "1") + "]");
    Make();
    EXPECT_FALSE(fs->removeFromRecentFiles(Record("/p", "Other")));
    EXPECT_FALSE(fs->removeFromRecentFiles(Record("/P", "Only")));         // identity is exact
    EXPECT_TRUE(fs->removeFromRecentFiles(Record("/p", "Only", ".json"))); // the extension plays no part
    EXPECT_TRUE(fs::exists(RecentFilesJson()));                            // removal alone writes nothing
    fs->saveRecentFiles();
    EXPECT_FALSE(fs::exists(RecentFilesJson()));
    fs->saveRecentFiles(); // a missing file is no error
    EXPECT_FALSE(fs::exists(RecentFilesJson()));
}

TEST_F(RecentFilesTest, MainThreadWritesAndWorkersKeepTheListAndItsFileWhole)
{
    Make();
    constexpr int Workers = 4;
    constexpr int PerWorker = 50;
    for (int w = 0; w < Workers; ++w)
        Put(documentsPath / ("W" + std::to_string(w) + ".malv"), "{}");
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < Workers; ++w) {
        // The worker's number is captured by value, since the loop changes w while the thread
        // runs. The other captures are references, which hold because the threads are joined
        // before the test returns.
        threads.emplace_back([&, w] {
            const FileInfo info = Record(documentsPath, QString("W%1").arg(w), ".malv");
            QFile file(Q(documentsPath / ("W" + std::to_string(w) + ".malv")));
            for (int i = 0; i < PerWorker; ++i) {
                fs->addToRecentFiles(info, file);
                FileSystemError error;
                fs->getRecentFiles(error, 3);
                // Removal happens at i = 0, 10, 20, 30 and 40. The last round, 49, adds without
                // removing, so each worker's entry is in the list at the end.
                if (i % 10 == 0)
                    fs->removeFromRecentFiles(info);
            }
            ++done;
        });
    }
    // Meanwhile the main thread writes as it does when the application goes inactive.
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    // The signal is emitted for as long as a worker is running, so the writes overlap the workers'
    // changes to the list.
    while (done < Workers)
        emit app->applicationStateChanged(Qt::ApplicationInactive);
    for (auto& thread : threads)
        thread.join();

    const auto list = Recent();
    EXPECT_EQ(list.size(), static_cast<std::size_t>(Workers));
    const QJsonDocument stored = QJsonDocument::fromJson(QByteArray::fromStdString(Get(RecentFilesJson())));
    ASSERT_TRUE(stored.isArray());
    EXPECT_EQ(stored.array().size(), Workers);
}

} // namespace
