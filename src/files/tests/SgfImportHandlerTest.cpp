// The "SGF_IMPORT" topic over a WebSocket on loopback (see sgftopicfixture.h): opening each of
// the project's design files through the scripted dialog, the failures the dialog reports, the
// subscription, clear and refresh words, and the watched file re-read when it changes on disk.

#include "helddialogs.h"
#include "sgftopicfixture.h"

#include "controlapi/controlapiserver.h"

#include <QGuiApplication>
#include <QPointer>
#include <QSaveFile>

using namespace SgfTopicTest;

namespace {

class SgfImportHandlerTest : public SgfTopicFixture {
protected:
    // The reply without the word the envelope adds.
    static QJsonObject Body(QJsonObject reply)
    {
        reply.remove("command");
        return reply;
    }
    static QJsonObject Golden(const QString& name, const QString& folder)
    {
        QFile file(SgfTest::FixturePath(name + ".summary.json"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        QJsonObject summary = QJsonDocument::fromJson(file.readAll()).object();
        summary.insert("filePath", folder);
        return summary;
    }
    static void WriteInPlace(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    // A save that writes a new file and renames it over the old one.
    static void ReplaceByRename(const QString& path, const QByteArray& bytes)
    {
        const QString temporary = path + ".new";
        {
            QFile file(temporary);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(file.write(bytes), bytes.size());
        }
        ASSERT_EQ(std::rename(temporary.toLocal8Bit().constData(), path.toLocal8Bit().constData()), 0);
    }
    static QJsonObject Renamed(QJsonObject design, const QString& name)
    {
        QJsonArray groups = design.value("groups").toArray();
        QJsonObject first = groups.at(0).toObject();
        first.insert("name", name);
        groups.replace(0, first);
        design.insert("groups", groups);
        return design;
    }
    static QString FirstName(const QJsonObject& summary)
    {
        return summary.value("groups").toArray().at(0).toObject().value("name").toString();
    }
    QStringList Watched() { return handler->WatchedFiles(); }
};

TEST_F(SgfImportHandlerTest, EachDesignFileOpensWithItsSummaryAndIsWatched)
{
    ASSERT_EQ(Body(Subscribe()),
              (QJsonObject{{"message", "Successfully subscribed to SGF content updates"}, {"status", 200}}));
    const struct {
        const char* file;
        bool golden;
        int groups;
    } cases[] = {
        {"design.resn", true, 7}, {"design.krt3", true, 1}, {"no-groups.krt3", false, 0}, {"no-data.resn", false, 0}};
    // A container whose "SgfData" holds no "Data" opens as "undefined": an empty design, watched.
    QFile noData(Q(Designs()) + "/no-data.resn");
    ASSERT_TRUE(noData.open(QIODevice::WriteOnly));
    noData.write(R"({"FileType":"resn","SgfData":{"Other":1}})");
    noData.close();
    std::size_t pushes = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const bool project = QFile::exists(SgfTest::FixturePath(c.file));
        const QString path = project ? CopyFixture(c.file) : Q(Designs()) + "/" + c.file;
        const QFileInfo info(path);
        const QJsonObject reply = Open(path);
        EXPECT_EQ(reply.value("status"), 200);
        EXPECT_EQ(reply.value("configPath").toString(), Q(Designs()));
        EXPECT_EQ(reply.value("configName").toString(), info.completeBaseName());
        EXPECT_TRUE(reply.contains("lastOpened"));
        if (project) {
            const QJsonObject document = QJsonDocument::fromJson(SgfTest::FixtureBytes(c.file))
                                             .object()
                                             .value("SgfData")
                                             .toObject()
                                             .value("Data")
                                             .toObject();
            EXPECT_EQ(reply.value("workspace").toString(),
                      QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Compact)));
        } else {
            EXPECT_EQ(reply.value("workspace").toString(), "undefined");
        }
        const QJsonObject summary = reply.value("sgfInfo").toObject();
        if (c.golden) {
            EXPECT_EQ(summary, Golden(c.file, Q(Designs())));
        }
        EXPECT_EQ(summary.value("groups").toArray().size() + summary.value("incompatibleGroupCount").toInt(), c.groups);
        // Only the last file opened is watched; a design with groups is pushed.
        EXPECT_EQ(Watched(), QStringList{path});
        if (c.groups > 0) {
            const QJsonObject pushed = SummaryNumber(++pushes);
            EXPECT_EQ(pushed.value("fileName").toString(), info.fileName());
        }
        // The wait cursor the dialog set is gone again.
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    }
    EXPECT_EQ(Summaries().size(), pushes);
}

TEST_F(SgfImportHandlerTest, FailedOpensAndOtherWordsAnswerAsSpecified)
{
    const QString good = CopyFixture("design.resn");
    ASSERT_EQ(Open(good).value("status"), 200);
    const QString broken = Q(Designs()) + "/broken.resn";
    WriteInPlace(broken, "{\"SgfData\": {\"Data\": ");
    const QString gone = Q(Designs()) + "/gone.resn";

    // The dialog's codes pass through, each with its reason.
    const struct {
        const char* name;
        QString answer;
        QJsonObject reply;
    } failures[] = {
        {"cancelled", QString(), {{"status", 406}, {"error", "User canceled the operation."}}},
        {"gone",
         gone,
         {{"status", 404}, {"error", "The file you are trying to open is no longer available and cannot be opened."}}},
        {"broken", broken, {{"status", 405}, {"error", "File parsing failed"}}},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.name);
        if (!c.answer.isEmpty())
            dialogs->queueAnswer(c.answer);
        EXPECT_EQ(Body(AskSgf({{"command", "IMPORT_SGF"}})), c.reply);
        // What was loaded stays loaded and watched.
        EXPECT_EQ(Watched(), QStringList{good});
        EXPECT_EQ(Read<int>([this] { return static_cast<int>(Coordinator().GetSgfData().groups.size()); }), 7);
    }

    const struct {
        const char* name;
        QJsonObject request;
        QJsonObject reply;
    } words[] = {
        // Nothing that could be done was asked: refused, not answered as done.
        {"no command", {{"other", 1}}, {{"status", 400}, {"message", "Error: Invalid command"}}},
        {"a number as command", {{"command", 5}}, {{"status", 400}, {"message", "Error: Invalid command"}}},
        {"unknown", {{"command", "import_sgf"}}, {{"status", 400}, {"message", "Error: Invalid command"}}},
        {"action groups", {{"command", "UPDATE_ACTION_GROUP"}}, {{"status", 200}}},
        {"refresh info without id",
         {{"command", "GET_REFRESH_INFO"}},
         {{"status", 400}, {"error", "groupId is required"}}},
        {"apply without id",
         {{"command", "APPLY_REFRESH"}, {"refreshType", "OVERWRITE_DSP"}},
         {{"status", 400}, {"error", "groupId is required"}}},
        {"apply naming several groups",
         {{"command", "APPLY_REFRESH"}, {"groupId", QJsonArray{"g-array", "g-ps"}}, {"refreshType", "OVERWRITE_DSP"}},
         {{"status", 400}, {"error", "groupId is required"}}},
        {"apply without type",
         {{"command", "APPLY_REFRESH"}, {"groupId", "g-array"}},
         {{"status", 400}, {"error", "refreshType is required"}}},
        {"refresh of another file", {{"command", "REFRESH_SGF"}, {"imporUrl", good.toUpper()}}, {{"status", 200}}},
        {"refresh of the file", {{"command", "REFRESH_SGF"}, {"imporUrl", good}}, {{"status", 200}}},
        {"bulk info, nothing imported",
         {{"command", "GET_REFRESH_INFO_BULK"}},
         {{"status", 200}, {"groups", QJsonArray()}, {"totalGroups", 0}}},
    };
    for (const auto& c : words) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Body(AskSgf(c.request)), c.reply);
    }
    QJsonArray many;
    for (qsizetype i = 0; i <= SgfImportHandler::MaxSelectedParameters; ++i)
        many.append("Gain");
    EXPECT_EQ(Body(AskSgf({{"command", "APPLY_REFRESH"},
                           {"groupId", "g-array"},
                           {"refreshType", "OVERWRITE_DSP"},
                           {"selectedParameters", many}})),
              (QJsonObject{{"status", 400}, {"error", "selectedParameters has too many entries"}}));

    // A refresh of a file that has gone answers 404 and ends its watch.
    ASSERT_TRUE(QFile::remove(good));
    EXPECT_EQ(Body(AskSgf({{"command", "REFRESH_SGF"}, {"imporUrl", good}})),
              (QJsonObject{{"status", 404},
                           {"error", "The file you are trying to open is no longer available and cannot be opened."}}));
    EXPECT_EQ(Watched(), QStringList());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(SgfImportHandlerTest, SubscribersGetTheDesignUntilItIsCleared)
{
    auto other = std::make_unique<TestClient>();
    ASSERT_TRUE(other->Connect(port));
    const auto sgfPushes = [](const TestClient& client) { return PushTest::Pushes(client, "SGF_IMPORT").size(); };

    const QString path = CopyFixture("import.resn");
    ASSERT_EQ(Open(path).value("status"), 200);
    // A late subscriber gets the loaded design at once.
    ASSERT_EQ(Subscribe().value("status"), 200);
    EXPECT_EQ(SummaryNumber(1).value("fileName"), "import.resn");
    EXPECT_EQ(Body(AskSgf({{"command", "UNSUBSCRIBE_SGF_CONTENT"}})),
              (QJsonObject{{"message", "Successfully unsubscribed from SGF content updates"}, {"status", 200}}));
    ASSERT_EQ(Open(path).value("status"), 200);
    EXPECT_EQ(Summaries().size(), 1u);

    // After a clear a new subscriber gets nothing; the watch of the named file ends.
    EXPECT_EQ(Body(AskSgf({{"command", "IMPORT_CLEAR"}, {"imporUrl", path}})), (QJsonObject{{"status", 200}}));
    EXPECT_EQ(Watched(), QStringList());
    other->Send(other->Request("SGF_IMPORT", "s", {{"command", "SUBSCRIBE_SGF_CONTENT"}}));
    ASSERT_TRUE(WaitForQt([&] { return sgfPushes(*other) == 1; })); // the reply alone
    EXPECT_EQ(PushTest::Pushes(*other, "SGF_IMPORT").front().value("commandId"), "s");
    EXPECT_EQ(Read<int>([&] { return handler->Publisher().ObserverCount(); }), 1);

    // A subscriber that goes is no observer any more.
    other.reset();
    EXPECT_TRUE(WaitForQt([&] { return Read<int>([&] { return handler->Publisher().ObserverCount(); }) == 0; }));

    // Cleared with another file named, the open one stays watched: its change loads it again.
    ASSERT_EQ(Open(path).value("status"), 200);
    ASSERT_EQ(Subscribe().value("status"), 200);
    const std::size_t before = Summaries().size();
    EXPECT_EQ(Body(AskSgf({{"command", "IMPORT_CLEAR"}, {"imporUrl", path + ".other"}})),
              (QJsonObject{{"status", 200}}));
    EXPECT_EQ(Watched(), QStringList{path});
    WriteDesign("import.resn", SgfTest::Design("design.resn"));
    const QJsonObject reloaded = SummaryNumber(before + 1);
    EXPECT_EQ(reloaded.value("fileName"), "import.resn");
    EXPECT_EQ(reloaded.value("groups").toArray().at(0).toObject().value("id"), "g-array");

    // When the server stops processing messages, the publisher forgets every observer.
    EXPECT_EQ(Read<int>([&] { return handler->Publisher().ObserverCount(); }), 1);
    connection.reset();
    Server().Stop();
    EXPECT_EQ(handler->Publisher().ObserverCount(), 0);
}

TEST_F(SgfImportHandlerTest, TheHandlerNeverDeletesTheFileAccessItWasGiven)
{
    // The handler goes and the file access stays, for its owner to delete.
    QPointer<QtFileSystemInterface> access(fileAccess.get());
    Forwarding().target = nullptr;
    handler.reset();
    ASSERT_FALSE(access.isNull());
    handler = std::make_unique<SgfImportHandler>(ControlApiServer::GetInstance(), Coordinator(),
                                                 Q(folder.Path() / "documents"), fileAccess.get());
    Forwarding().target = handler.get();

    // The file access deleted first: a design can no longer be opened, and nothing breaks.
    fileAccess.reset();
    EXPECT_EQ(Body(AskSgf({{"command", "IMPORT_SGF"}})),
              (QJsonObject{{"status", 500}, {"error", "File access is not available."}}));
    EXPECT_EQ(Body(AskSgf({{"command", "GET_REFRESH_INFO_BULK"}})),
              (QJsonObject{{"status", 200}, {"groups", QJsonArray()}, {"totalGroups", 0}}));
}

TEST_F(SgfImportHandlerTest, AFileChangedOnDiskIsReadAgainWhenItsBytesChange)
{
    const QString first = CopyFixture("design.krt3");
    ASSERT_EQ(Open(first).value("status"), 200);
    const QJsonObject design = SgfTest::Design("import.resn");
    const QString path = WriteDesign("watched.resn", design);
    ASSERT_EQ(Open(path).value("status"), 200);
    ASSERT_EQ(Subscribe().value("status"), 200);
    ASSERT_EQ(FirstName(SummaryNumber(1)), "Main");
    EXPECT_EQ(Watched(), QStringList{path});

    // Rewritten in place: read again and pushed.
    WriteInPlace(path, Container(Renamed(design, "In place")));
    EXPECT_EQ(FirstName(SummaryNumber(2)), "In place");
    // The same bytes saved again by rename: nothing new. Then changed bytes by rename, and in
    // place again: the path is still watched after the rename.
    ReplaceByRename(path, Container(Renamed(design, "In place")));
    ReplaceByRename(path, Container(Renamed(design, "Renamed")));
    EXPECT_EQ(FirstName(SummaryNumber(3)), "Renamed");
    WriteInPlace(path, Container(Renamed(design, "After rename")));
    EXPECT_EQ(FirstName(SummaryNumber(4)), "After rename");
    EXPECT_EQ(Watched(), QStringList{path});

    // Broken JSON, and a container without "SgfData", keep the design loaded and published; the
    // same broken bytes are read, and logged, once.
    const std::string failure = "SGF: File watcher - JSON parsing failed";
    const int failures = HLoggerOutput::Get().Count(failure);
    ReplaceByRename(path, "{\"SgfData\": ");
    // The watcher's signals need the main thread's events: wait with them.
    ASSERT_TRUE(WaitForQt([&] { return HLoggerOutput::Get().Count(failure) == failures + 1; }));
    ReplaceByRename(path, "{\"SgfData\": ");
    ReplaceByRename(path, R"({"FileType":"resn","Other":{}})");
    ReplaceByRename(path, Container(Renamed(design, "Mended")));
    EXPECT_EQ(FirstName(SummaryNumber(5)), "Mended");
    EXPECT_EQ(Summaries().size(), 5u);
    EXPECT_EQ(HLoggerOutput::Get().Count(failure), failures + 1);

    // Removed and written anew later, the file is watched again once it is back.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(WaitForQt([&] { return !Watched().contains(path); }));
    WriteInPlace(path, Container(Renamed(design, "Back")));
    EXPECT_EQ(FirstName(SummaryNumber(6)), "Back");
    EXPECT_TRUE(WaitForQt([&] { return Watched() == QStringList{path}; }));
    EXPECT_EQ(Read<QString>([this] { return Coordinator().GetSgfData().fileName; }), "watched.resn");

    // The file opened first is no longer watched.
    WriteInPlace(first, Container(Renamed(design, "Elsewhere")));
    ReplaceByRename(path, Container(Renamed(design, "Last")));
    EXPECT_EQ(FirstName(SummaryNumber(7)), "Last");
    EXPECT_EQ(Summaries().size(), 7u);
}

// A design past a bound is refused with its reason, and the design loaded before stays.
TEST_F(SgfImportHandlerTest, ADesignPastItsBoundsIsRefusedWithTheReason)
{
    const QString good = CopyFixture("design.resn");
    ASSERT_EQ(Open(good).value("status"), 200);
    QJsonArray groups;
    for (int i = 0; i <= SgfJsonUtil::MaxGroups; ++i)
        groups.append(QJsonObject{{"id", "g" + QString::number(i)}, {"type", "PointSource"}});
    const QString many = WriteDesign("many.resn", QJsonObject{{"groups", groups}});
    const QJsonObject reply = Open(many);
    EXPECT_EQ(reply.value("status"), 413);
    EXPECT_EQ(reply.value("error").toString(),
              QStringLiteral("The design file cannot be imported: %1 groups exceed the "
                             "limit of %2")
                  .arg(SgfJsonUtil::MaxGroups + 1)
                  .arg(SgfJsonUtil::MaxGroups));
    EXPECT_EQ(Watched(), QStringList{good});
    EXPECT_EQ(Read<int>([this] { return static_cast<int>(Coordinator().GetSgfData().groups.size()); }), 7);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// While the open dialog of IMPORT_SGF is shown, other requests are answered; the import's reply
// comes once the user has chosen.
TEST_F(SgfImportHandlerTest, TheOpenDialogHoldsNobodyUp)
{
    auto held = std::make_unique<FileManagementTest::HeldFileDialogs>();
    FileManagementTest::HeldFileDialogs* open = held.get();
    fileAccess->setFileDialogs(std::move(held));
    auto other = std::make_unique<TestClient>();
    ASSERT_TRUE(other->Connect(port));
    const QString path = CopyFixture("design.resn");
    QJsonObject meanwhile;
    bool pending = false;
    open->whileOpen = [&] {
        meanwhile = PushTest::AskFor(*other, "SGF_IMPORT", "other", {{"command", "GET_REFRESH_INFO_BULK"}});
        pending = true;
        for (const QJsonObject& message : connection->Messages())
            pending = pending && message.value("commandId") != "held";
        return path;
    };
    const QJsonObject reply = PushTest::AskFor(*connection, "SGF_IMPORT", "held", {{"command", "IMPORT_SGF"}});
    EXPECT_EQ(reply.value("status"), 200);
    EXPECT_EQ(reply.value("configName"), "design");
    EXPECT_EQ(meanwhile.value("status"), 200);
    EXPECT_TRUE(pending);
    EXPECT_EQ(open->shown, 1);
    EXPECT_TRUE(open->onMainThread);
    EXPECT_EQ(Watched(), QStringList{path});
}

} // namespace
