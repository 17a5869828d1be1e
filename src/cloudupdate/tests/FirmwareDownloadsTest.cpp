// Downloads into the cache through the topic: their ends, cancels and aborts, the trust store,
// stalls and redirects.
#include "cloudhandlerfixture.h"

namespace {

using namespace CloudTest;

// Uses the fixture as it is. In the URLs below, the first part of the path chooses how the peer
// delivers the file.
class FirmwareDownloadsTest : public CloudHandlerTest {};

// A download is accepted before its content is known, so every row answers 200 and is judged by
// its last push, the files on disk and the record.
TEST_F(FirmwareDownloadsTest, DownloadsEndAsTheirContentSays)
{
    const QByteArray good = Bytes(1000, 'g');
    // What the peer serves, what the request claims about it, and what must remain afterwards.
    struct Case {
        QString name;
        QString path; // on the peer
        QByteArray served;
        QString hash;
        QString type;
        // Compared exactly for /part/ alone; elsewhere the number of pushes depends on how the
        // bytes happen to arrive.
        std::vector<QString> progress; // the pushes before the last, when the peer paces them
        QJsonObject last;
        // A firmware file that is kept enters the record; a software installer is kept in another
        // folder and does not.
        bool recorded, installer;
    };
    // Two kinds of failure are told apart. Content with the wrong hash has arrived in full, so it
    // is complete and failed at 100; the missing file never arrived, so it failed at 0 without
    // being complete. In the paced row a quarter of the 1000 bytes, 250, gives the "25". An upper
    // case MD5 matches just as well as a lower case one.
    const std::vector<Case> cases{
        {"fw1.bnd",
         "/part/",
         good,
         Md5(good),
         "FIRMWARE",
         {"25", "100"},
         {{"progress", "100"}, {"complete", true}, {"failed", false}},
         true,
         false},
        // A wrong MD5 in either letter case is told by content alone.
        {"fw2.bnd",
         "/file/",
         good,
         Md5(good).toUpper(),
         "FIRMWARE",
         {},
         {{"progress", "100"}, {"complete", true}, {"failed", false}},
         true,
         false},
        {"fw3.bnd",
         "/file/",
         good,
         Md5("other"),
         "FIRMWARE",
         {},
         {{"progress", "100"},
          {"complete", true},
          {"failed", true},
          {"message", "Download Failure, file is invalid or inaccessible"}},
         false,
         false},
        // Without a length there is no percentage until the end.
        {"fw4.bnd",
         "/chunked/",
         Bytes(20000, 'c'),
         Md5(Bytes(20000, 'c')),
         "FIRMWARE",
         {},
         {{"progress", "100"}, {"complete", true}, {"failed", false}},
         true,
         false},
        {"missing.bnd",
         "/file/",
         QByteArray(),
         Md5(""),
         "FIRMWARE",
         {},
         {{"progress", "0"}, {"complete", false}, {"failed", true}},
         false,
         false},
        {"setup.exe",
         "/file/",
         good,
         Md5(good),
         "SOFTWARE",
         {},
         {{"progress", "100"}, {"complete", true}, {"failed", false}},
         false,
         true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString id = "d" + QString::number(++n);
        // The missing file is left unknown to the peer, so that its request finds nothing.
        if (c.name != "missing.bnd")
            peer->Serve(c.name, c.served);
        const QJsonObject reply = Download(id, peer->Url(c.path + c.name), c.hash, c.type);
        ASSERT_EQ(reply.value("status").toInt(), 200);
        const QJsonObject body = reply.value("data").toObject();
        EXPECT_EQ(body.value("downloadId").toString(), id);
        EXPECT_EQ(body.value("progress"), QJsonValue("0"));
        EXPECT_EQ(body.value("updateType").toString(), "DOWNLOAD_STATUS");
        EXPECT_EQ(body.value("message").toString(), "Successfully started download");
        if (c.path == "/part/") {
            // The first quarter arrives, is reported, then the rest follows.
            ASSERT_TRUE(WaitForQt([&] { return !PushesOf(client, "downloadId", id).empty(); }));
            // Released only after the first push was seen. Otherwise all the bytes could arrive
            // together and the "25" would be missing.
            peer->Release(c.name);
        }
        const std::vector<QJsonObject> pushes = WaitEnd("downloadId", id);
        // back() and the size below need at least one push.
        ASSERT_FALSE(pushes.empty());
        std::vector<QString> progress;
        // Written as i + 1 < size so that the last push, which is compared on its own, is left
        // out.
        for (std::size_t i = 0; i + 1 < pushes.size(); ++i)
            progress.push_back(pushes[i].value("progress").toString());
        if (c.path == "/part/") {
            EXPECT_EQ(progress, c.progress);
        } else {
            // However the bytes arrived: rising whole percentages, never past 100, none without a total.
            int last = -1;
            // Starting from -1 lets the first percentage be 0, and after that each must be higher
            // than the one before, so a repeated value fails.
            for (const QString& p : progress) {
                EXPECT_GT(p.toInt(), last);
                EXPECT_LE(p.toInt(), 100);
                last = p.toInt();
            }
            // With no total known, no percentage can be worked out on the way; at most a 100 may
            // come before the last push.
            if (c.path == "/chunked/") {
                EXPECT_TRUE(progress.empty() || progress == std::vector<QString>{"100"});
            }
        }
        for (auto it = c.last.begin(); it != c.last.end(); ++it)
            EXPECT_EQ(pushes.back().value(it.key()), it.value()) << it.key().toStdString();

        const QString folder = c.installer ? data + "/updateData" : FirmwareFolder();
        // Whether a file remains follows from the expected end: kept exactly when the download did
        // not fail.
        const bool kept = c.last.value("failed") == QJsonValue(false);
        EXPECT_EQ(QFileInfo::exists(folder + "/" + c.name), kept);
        if (kept) {
            EXPECT_EQ(ReadFile(folder + "/" + c.name), c.served);
        }
        // Looks for the name among all entries, since the record grows with the rows before this
        // one.
        bool listed = false;
        for (const QJsonValue& entry : RecordedDownloads())
            listed = listed || entry.toObject().value("fileName").toString() == c.name;
        EXPECT_EQ(listed, c.recorded);
        // The installer's row is the last, so each row before it also shows that a firmware
        // download, kept or refused, sets no software file name.
        EXPECT_EQ(OnService<QString>([] { return CloudUpdateHandler::GetInstance().SoftwareFileName(); }),
                  c.installer ? c.name : QString());
    }
    // No half-written or refused file stays behind in the cache.
    QStringList expected{"firmwareRecord.json", "fw1.bnd", "fw2.bnd", "fw4.bnd"};
    // fw3.bnd failed its hash and the missing one brought nothing, so neither is here. The
    // installer lies in the folder above the record's own list and is absent too.
    EXPECT_EQ(FilesIn(FirmwareFolder()), expected);
    EXPECT_EQ(ActiveDownloads(), 0);
    EXPECT_EQ(PendingOperations(), 0);
    // Every download kept the computer awake while it ran, and let it sleep at its end.
    std::vector<std::pair<int, bool>> expectedSleeps;
    // The rows run one after another, each waited to its end, so holds and releases must alternate
    // strictly. A failed download releases like a good one: six rows give twelve entries.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        expectedSleeps.emplace_back(0, true);
        expectedSleeps.emplace_back(0, false);
    }
    EXPECT_EQ(Sleeps(), expectedSleeps);
}

// The name is already taken by a checked file, so the new bytes have to be judged before they may
// take its place.
TEST_F(FirmwareDownloadsTest, AForgedDownloadNeverReplacesAGoodFile)
{
    const QByteArray good = Bytes(4096, 'a');
    peer->Serve("fw.bnd", good);
    ASSERT_EQ(Download("good", peer->Url("/file/fw.bnd"), Md5(good)).value("status").toInt(), 200);
    ASSERT_EQ(WaitEnd("downloadId", "good").back().value("failed"), QJsonValue(false));

    // The same name and length with other bytes, requested under the hash of the good file.
    peer->Serve("fw.bnd", Bytes(4096, 'x'));
    // The start is still accepted; only the finished content can show that it does not match.
    ASSERT_EQ(Download("forged", peer->Url("/file/fw.bnd"), Md5(good)).value("status").toInt(), 200);
    EXPECT_EQ(WaitEnd("downloadId", "forged").back().value("failed"), QJsonValue(true));
    // Had the download written straight to the final name, the good bytes would be lost by now.
    EXPECT_EQ(ReadFile(FirmwareFolder() + "/fw.bnd"), good);
    // The whole record is compared: one entry, still with the hash of the good file.
    EXPECT_EQ(RecordedDownloads(), (QJsonArray{QJsonObject{{"fileHash", Md5(good)}, {"fileName", "fw.bnd"}}}));
    // Nothing partial from the failed attempt remains beside the two files.
    EXPECT_EQ(FilesIn(FirmwareFolder()), (QStringList{"firmwareRecord.json", "fw.bnd"}));
}

// Both downloads share URL, name and hash and differ in their id alone, so nothing but the id may
// tie a reply to its download.
TEST_F(FirmwareDownloadsTest, TwoDownloadsOfOneUrlEachReadTheirOwnReply)
{
    const QByteArray bytes = Bytes(3000, 't');
    peer->Serve("same.bnd", bytes);
    ASSERT_EQ(Download("one", peer->Url("/file/same.bnd"), Md5(bytes)).value("status").toInt(), 200);
    // Asked for before the first is waited on, so the two can overlap.
    ASSERT_EQ(Download("two", peer->Url("/file/same.bnd"), Md5(bytes)).value("status").toInt(), 200);
    for (const QString id : {"one", "two"}) {
        const std::vector<QJsonObject> pushes = WaitEnd("downloadId", id);
        ASSERT_FALSE(pushes.empty());
        EXPECT_EQ(pushes.back().value("complete"), QJsonValue(true)) << id.toStdString();
        EXPECT_EQ(pushes.back().value("failed"), QJsonValue(false)) << id.toStdString();
    }
    // The peer saw two requests; the second download did not simply take over the first one's
    // reply.
    EXPECT_EQ(peer->Count("/file/same.bnd"), 2);
    // Both ended under the same file name, and the file holds one whole copy, not a mixture of the
    // two.
    EXPECT_EQ(ReadFile(FirmwareFolder() + "/same.bnd"), bytes);
}

// Two downloads run at once to show that the cancel reaches all of them, while the hold on sleep
// is shared between them.
TEST_F(FirmwareDownloadsTest, CancelEndsEveryRunningDownloadAndReleasesSleepOnce)
{
    peer->Serve("a.bnd", Bytes(100, 'a'));
    peer->Serve("b.bnd", Bytes(100, 'b'));
    ASSERT_EQ(Download("a", peer->Url("/hold/a.bnd"), Md5(Bytes(100, 'a'))).value("status").toInt(), 200);
    ASSERT_EQ(Download("b", peer->Url("/hold/b.bnd"), Md5(Bytes(100, 'b'))).value("status").toInt(), 200);
    // Waits until both requests have reached the peer, so the cancel meets downloads that are
    // really under way. The test after this one covers the earlier moment.
    ASSERT_TRUE(WaitForQt([&] { return peer->Requests().size() == 2; }));
    EXPECT_EQ(ActiveDownloads(), 2);
    // Taken before the cancel, so that the later fall to zero means something.
    EXPECT_EQ(nam->repliesInFlight(), 2);

    // The command carries no id; it ends whatever is running.
    const QJsonObject reply = Call("CANCEL_DOWNLOAD");
    EXPECT_EQ(reply.value("status").toInt(), 200);
    for (const QString id : {"a", "b"}) {
        const std::vector<QJsonObject> pushes = WaitEnd("downloadId", id);
        // Exactly one push each: the peer held the bytes back, so there was no progress, and a
        // cancelled download must not end twice.
        ASSERT_EQ(pushes.size(), 1u) << id.toStdString();
        EXPECT_EQ(pushes.back().value("cancelled"), QJsonValue(true));
        EXPECT_EQ(pushes.back().value("message").toString(), "Cancel download");
        // A cancel is an end of its own kind and is not reported as a failure.
        EXPECT_EQ(pushes.back().value("failed"), QJsonValue(false));
    }
    EXPECT_EQ(ActiveDownloads(), 0);
    EXPECT_EQ(PendingOperations(), 0);
    const auto all = Sleeps();
    // Releases are counted, not holds: two downloads end, but the computer is allowed to sleep
    // once, when none is left.
    EXPECT_EQ(std::count(all.begin(), all.end(), std::make_pair(0, false)), 1);
    // The replies went with their downloads.
    EXPECT_TRUE(WaitForQt([&] { return nam->repliesInFlight() == 0; }));
    // A release after the cancel writes nothing into the cache.
    peer->Release("a.bnd");
    // The wait that follows has a condition that never comes true, so it simply lets 300 ms pass
    // for a late write to show itself.
    peer->Release("b.bnd");
    WaitForQt([&] { return false; }, std::chrono::milliseconds(300));
    // The folder is empty: no file, no partial file and no record, since no download succeeded.
    EXPECT_EQ(FilesIn(FirmwareFolder()), QStringList());
}

// Covers the gap between accepting a download and sending its request, when there may not yet be a
// reply to drop.
TEST_F(FirmwareDownloadsTest, ADownloadCancelledBeforeItsRequestLeftDropsItsReply)
{
    peer->Serve("late.bnd", Bytes(100, 'l'));
    // Asked and cancelled in one batch: the request goes on the wire after the download ended.
    client.Send(client.Request("CLOUD_UPDATER", "d",
                               {{"command", "DOWNLOAD"},
                                {"downloadId", "late"},
                                {"bndUrl", peer->Url("/hold/late.bnd").toString()},
                                {"fileHash", Md5(Bytes(100, 'l'))},
                                {"downloadType", "FIRMWARE"}}));
    // Sent without waiting for the answer to the download, which keeps the two commands close
    // together.
    const QJsonObject cancelled = Call("CANCEL_DOWNLOAD");
    EXPECT_EQ(cancelled.value("status").toInt(), 200);
    EXPECT_EQ(WaitEnd("downloadId", "late").back().value("cancelled"), QJsonValue(true));
    // Whenever its request went out, the reply is dropped with it.
    WaitForQt([&] { return peer->Count("/hold/late.bnd") == 1; }, std::chrono::milliseconds(500));
    // The wait before this ignores its result, because the request may or may not reach the peer.
    // In both cases no reply may stay open.
    EXPECT_TRUE(WaitForQt([&] { return nam->repliesInFlight() == 0; }));
    EXPECT_EQ(ActiveDownloads(), 0);
    EXPECT_EQ(FilesIn(FirmwareFolder()), QStringList());
}

// The client that leaves is not the one that asked for the download; its going ends the download
// all the same.
TEST_F(FirmwareDownloadsTest, AnyDisconnectAbortsEveryClientsDownloads)
{
    peer->Serve("a.bnd", Bytes(100, 'a'));
    ASSERT_EQ(Download("a", peer->Url("/hold/a.bnd"), Md5(Bytes(100, 'a'))).value("status").toInt(), 200);
    // The request is at the peer and held there, so the download cannot end by itself before the
    // disconnect.
    ASSERT_TRUE(WaitForQt([&] { return peer->Requests().size() == 1; }));
    {
        // This client asks for nothing; connecting and closing is all it does.
        TestClient second;
        ASSERT_TRUE(second.Connect(port));
        second.socket.close();
    }
    // The push reaches the first client, which is still connected.
    const std::vector<QJsonObject> pushes = WaitEnd("downloadId", "a");
    ASSERT_FALSE(pushes.empty());
    EXPECT_EQ(pushes.back().value("message").toString(), "Download aborted");
    // An abort counts as a failure, unlike a cancel, which reports failed as false.
    EXPECT_EQ(pushes.back().value("failed"), QJsonValue(true));
    EXPECT_EQ(ActiveDownloads(), 0);
    // The whole log is compared: the aborted download releases its hold, and does so once.
    EXPECT_EQ(Sleeps(), (std::vector<std::pair<int, bool>>{{0, true}, {0, false}}));
    EXPECT_TRUE(WaitForQt([&] { return nam->repliesInFlight() == 0; }));
    // As after a cancel, bytes that come after the end must leave nothing in the cache.
    peer->Release("a.bnd");
    WaitForQt([&] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(FilesIn(FirmwareFolder()), QStringList());
}

// The cloud update's HTTPS trusts the store the setting names, and only it.
TEST_F(FirmwareDownloadsTest, APrivateAuthorityIsTrustedThroughTheSettingAlone)
{
    // The system's store, as the program starts with.
    QSslConfiguration::setDefaultConfiguration(before);
    // The authority's certificate goes into a file of the temporary folder, so that the setting
    // alone can bring it in.
    const QString store = QString::fromStdString((temp.Path() / "private-ca.pem").string());
    WriteFile(store, QByteArray::fromStdString(authority.CertificatePem()));
    const QByteArray bytes = Bytes(3000, 't');
    peer->Serve("trust.bnd", bytes);
    struct Case {
        QByteArray setting; // empty: unset
        bool trusted;
    };
    // The same server and file are tried three times, and only the setting changes. The last row
    // names a file that does not exist; the download fails, so a store that cannot be read does
    // not make the peer trusted.
    const std::vector<Case> cases{{{}, false}, {store.toUtf8(), true}, {store.toUtf8() + ".missing", false}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting.toStdString());
        if (c.setting.isEmpty())
            qunsetenv("MALVENT_CLOUD_CA_FILE");
        else
            qputenv("MALVENT_CLOUD_CA_FILE", c.setting);
        // The setting must be in place before this call, because the new network access is what
        // takes it up.
        RenewNetworkAccess();
        const QString id = "trust" + QString::number(++n);
        // The start answers 200 even without trust, since the connection is made afterwards; the
        // refusal shows in the last push.
        ASSERT_EQ(Download(id, peer->Url("/file/trust.bnd"), Md5(bytes)).value("status").toInt(), 200);
        const QJsonObject last = WaitEnd("downloadId", id).back();
        EXPECT_EQ(last.value("failed").toBool(), !c.trusted) << last.value("message").toString().toStdString();
        // An untrusted server fails the download before any content is complete, so both flags
        // follow from the trust.
        EXPECT_EQ(last.value("complete").toBool(), c.trusted);
    }
    // The environment belongs to the whole process, and a value left behind would reach the tests
    // that follow.
    qunsetenv("MALVENT_CLOUD_CA_FILE");
    EXPECT_EQ(ActiveDownloads(), 0);
}

// A server that trickles a byte at a time fails the download after the stall time, and the
// machine may sleep again.

// A server that trickles a byte at a time fails the download after the stall time, and the
// machine may sleep again.
TEST_F(FirmwareDownloadsTest, ATricklingDownloadFailsAfterTheStallTime)
{
    // One second keeps the test short.
    qputenv("MALVENT_DOWNLOAD_STALL_SECONDS", "1");
    RenewNetworkAccess();
    // Can be unset at once, because the renewed network access has already read it; the message
    // below still reports 1 s. Later tests do not inherit it.
    qunsetenv("MALVENT_DOWNLOAD_STALL_SECONDS");
    // Well above the 1024 bytes asked for per interval, so the download is failed for its pace and
    // not because so little was left to fetch.
    const QByteArray bytes = Bytes(5000, 's');
    peer->Serve("slow.bnd", bytes);
    ASSERT_EQ(Download("slow", peer->Url("/trickle/slow.bnd"), Md5(bytes)).value("status").toInt(), 200);
    // Bytes do keep arriving, so a timeout that any byte resets would not end this download.
    const QJsonObject last = WaitEnd("downloadId", "slow").back();
    EXPECT_TRUE(last.value("failed").toBool());
    // The time in the message comes from the setting, so this also proves that the setting was
    // taken up.
    EXPECT_EQ(last.value("message").toString(), "Download stalled: fewer than 1024 bytes in 1 s");
    EXPECT_EQ(ActiveDownloads(), 0);
    // The last entry is the release; a stalled download must not keep the computer awake.
    EXPECT_EQ(Sleeps().back(), std::make_pair(0, false));
    EXPECT_FALSE(QFileInfo::exists(FirmwareFolder() + "/slow.bnd"));
}

// The download asks the peer for /redirect, which sends it on to the row's target. The refusal
// depends on where that target lies, not on its content.
TEST_F(FirmwareDownloadsTest, ARedirectToAnotherHostIsRefusedUnlessTheSettingAllowsIt)
{
    const QByteArray bytes = Bytes(2000, 'r');
    peer->Serve("moved.bnd", bytes);
    // Both peers serve the same bytes, so a refusal cannot be confused with a missing file or a
    // wrong hash.
    plainPeer->Serve("moved.bnd", bytes);
    struct Case {
        QUrl target;
        bool allowForeign;
        QString refusal; // empty: followed
    };
    // The second row reaches the same peer, only under the name localhost, and is refused because
    // hosts are compared by name. The setting lifts that refusal in the third row, but not the one
    // in the last: going from https to http is refused even when other hosts are allowed.
    const std::vector<Case> cases{
        {peer->Url("/file/moved.bnd"), false, {}},
        {peer->Url("/file/moved.bnd", "localhost"), false, "Redirect to another host refused: localhost"},
        {peer->Url("/file/moved.bnd", "localhost"), true, {}},
        {plainPeer->Url("/file/moved.bnd"), true, "Redirect from https to http refused"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.toString().toStdString() + (c.allowForeign ? " allowed" : ""));
        if (c.allowForeign)
            qputenv("MALVENT_CLOUD_ALLOW_REDIRECTS", "1");
        else
            qunsetenv("MALVENT_CLOUD_ALLOW_REDIRECTS");
        // Renewed for every row, after the setting was changed, so that each one runs under its
        // own value.
        RenewNetworkAccess();
        const QString id = "moved" + QString::number(++n);
        // The target is itself a URL, so it is percent-encoded to travel as one query value; its
        // own colon and slashes become %3A and %2F.
        const QUrl url = peer->Url("/redirect?to=" + QString::fromLatin1(QUrl::toPercentEncoding(c.target.toString())));
        // The first address is on the allowed host, so the start is accepted; a refusal comes once
        // the redirect is met.
        ASSERT_EQ(Download(id, url, Md5(bytes)).value("status").toInt(), 200);
        const QJsonObject last = WaitEnd("downloadId", id).back();
        if (c.refusal.isEmpty()) {
            EXPECT_FALSE(last.value("failed").toBool()) << last.value("message").toString().toStdString();
            EXPECT_TRUE(last.value("complete").toBool());
        } else {
            EXPECT_TRUE(last.value("failed").toBool());
            // The message says which rule applied, so a failure for some other reason does not
            // pass as a refusal.
            EXPECT_EQ(last.value("message").toString(), c.refusal);
        }
    }
    // Cleared because the third and last rows set it, and other tests in this process would see
    // it.
    qunsetenv("MALVENT_CLOUD_ALLOW_REDIRECTS");
    // The refused targets were never asked.
    EXPECT_EQ(plainPeer->Count("/file/moved.bnd"), 0);
}

} // namespace
