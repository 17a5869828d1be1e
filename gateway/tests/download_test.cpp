/*
 * Downloads packages from small HTTP and HTTPS servers inside the test process and checks the
 * reports, the files on disk and the requests the servers saw. A test sets its limits with
 * UseSettings, starts a DownloadManager whose callbacks write into an Outcome, and waits until a
 * completion or an error arrives. Network work runs on the fixture's I/O thread, while some
 * outcomes are reported within the Download call itself, so Outcome guards its lists with a mutex.
 * Many checks also look for ".part" files, which hold a body until it is complete. The last test
 * drives HttpSession directly, without the manager.
 */
#include "download/downloadmanager.h"
#include "download/httpsession.h"
#include "gatewayiocontext.h"

#include "gateway_fixture.h"
#include "gateway_testsupport/packagepeer.h"

#include "testsupport/testcertificates.h"
#include "testsupport/waitfor.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ssl/context.hpp>

#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

using GatewayTest::GatewayFixture;
using GatewayTest::PackageBytes;
using GatewayTest::PackagePeer;
using TestSupport::WaitFor;

namespace {

// What the manager reported, from whichever thread it reported on.
struct Outcome {
    // Mutable so that the const readers below can lock it as well.
    mutable std::mutex mutex;
    std::vector<int> progress;
    std::vector<std::string> completed;
    std::vector<std::pair<int, std::string>> errors;

    bool Ended() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Progress does not count as an end; a download is over with its first completion or
        // error.
        return !completed.empty() || !errors.empty();
    }
    std::vector<int> Progress() const
    {
        // Returns a copy made under the lock, so the caller can walk through it while callbacks
        // may still add values.
        std::lock_guard<std::mutex> lock(mutex);
        return progress;
    }
};

// Equal neighbours count as a failure, which is how a repeated progress value is found. An empty
// list or a single value passes, so a test that needs progress has to check for it separately.
bool StrictlyRising(const std::vector<int>& values)
{
    for (std::size_t i = 1; i < values.size(); ++i)
        if (values[i] <= values[i - 1])
            return false;
    return true;
}

std::vector<std::string> PartialFiles(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    // A download refused early may never have created its folder, and iterating over an absent one
    // would throw; no folder means no partial files.
    if (std::filesystem::exists(folder))
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().extension() == ".part")
                names.push_back(entry.path().filename().string());
    return names;
}

} // namespace

// Each test runs the gateway's I/O context on a thread of its own and trusts a certificate
// authority made for it through SSL_CERT_FILE, for this process only.
class DownloadTest : public GatewayFixture {
protected:
    void SetUp() override
    {
        GatewayFixture::SetUp();
        TestSupport::WriteFile(folder / "ca.pem", authority.CertificatePem());
        // Has to be set before a TLS context loads its default trust paths, since OpenSSL looks at
        // the variable at that moment. The 1 replaces a value already in the environment.
        setenv("SSL_CERT_FILE", (folder / "ca.pem").c_str(), 1);
        SetGatewayIoContext(&io);
        // The work guard declared below keeps run() from returning while no download is pending,
        // so the thread is there for the first request and for the pauses between requests.
        ioThread = std::thread([this] { io.run(); });
        UseSettings({});
    }
    void TearDown() override
    {
        // The thread is joined before the context is withdrawn and the base fixture cleans up, so
        // no handler is still running while they go away.
        StopIo();
        SetGatewayIoContext(nullptr);
        unsetenv("SSL_CERT_FILE");
        GatewayFixture::TearDown();
    }

    // Ends the I/O thread: after this the log is read safely.
    void StopIo()
    {
        // Dropping the guard alone would let run() go on until pending operations finish; stop()
        // makes it return without waiting for them. The joinable check allows a second call, which
        // happens when a test stops the thread itself and TearDown follows.
        work.reset();
        io.stop();
        if (ioThread.joinable())
            ioThread.join();
    }

    // Retries off unless a row turns them on; limits at their defaults unless given.
    void UseSettings(const std::map<std::string, std::string>& changes)
    {
        // Starts from the same base on each call, so a change made by an earlier call does not
        // carry over. Given values override the base or add keys to it, such as the size limits.
        std::map<std::string, std::string> values = {{"/gateway/filedownload/retryenable", "false"},
                                                     {"/gateway/filedownload/maxretry", "3"},
                                                     {"/gateway/filedownload/retrytimeout", "10"}};
        for (const auto& [key, value] : changes)
            values[key] = value;
        UseTree(values);
    }

    std::shared_ptr<DownloadManager> Manager(Outcome& outcome)
    {
        // The 20 is the progress value that stands for a complete body: the tests below expect the
        // last report to be 20, not 100.
        auto manager = std::make_shared<DownloadManager>(20);
        manager
            ->SetOnComplete([&outcome](const std::string& path) {
                std::lock_guard<std::mutex> lock(outcome.mutex);
                outcome.completed.push_back(path);
            })
            .SetOnError([&outcome](int code, std::string text) {
                std::lock_guard<std::mutex> lock(outcome.mutex);
                outcome.errors.emplace_back(code, std::move(text));
            })
            .SetOnProgress([&outcome](int value) {
                std::lock_guard<std::mutex> lock(outcome.mutex);
                outcome.progress.push_back(value);
            });
        return manager;
    }

    // Downloads into folder/request and waits for the end.
    void Fetch(const std::string& url, Outcome& outcome, bool returns = true)
    {
        auto manager = Manager(outcome);
        // The return value says whether the request was accepted, not whether the package arrived;
        // that comes later through the callbacks. A failed ASSERT on the next line leaves just
        // this helper, so callers check the size of a list before they index it.
        EXPECT_EQ(manager->Download((folder / "request").string(), url), returns);
        ASSERT_TRUE(WaitFor([&] { return outcome.Ended(); }, std::chrono::seconds(20)));
    }

    std::filesystem::path Package(const std::string& name) const { return folder / "request" / name; }

    TestSupport::TestCertificateAuthority authority;
    // Made from the authority above it, and the work guard is made from the context above it.
    // Members are initialised in the order of declaration, so these pairs must not be swapped.
    TestSupport::PemCertificate ownCertificate = authority.Issue("127.0.0.1", "IP:127.0.0.1,DNS:localhost");
    boost::asio::io_context io;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work{io.get_executor()};
    std::thread ioThread;
};

TEST_F(DownloadTest, PackagesArriveWholeOverHttpsAndHttp)
{
    PackagePeer https(&ownCertificate);
    PackagePeer http;
    struct Row {
        std::string url;
        uint64_t size;
        bool progress;
    };
    // Chunked answers carry no total length, so there is nothing to measure progress against and
    // none is expected. The sizes are whole MiB except for 70000, which covers a body that does
    // not end on a round block.
    const Row rows[] = {
        {https.Url("/pkg/3145728"), 3145728, true}, // 3 MiB in pieces
        {https.Url("/pkg/9437184"), 9437184, true}, // past the HTTP parser's own default limit
        {https.Url("/chunked/1048576"), 1048576, false}, {http.Url("/pkg/1048576"), 1048576, true},
        {http.Url("/chunked/70000"), 70000, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        Outcome outcome;
        Fetch(row.url, outcome);
        ASSERT_TRUE(outcome.errors.empty()) << outcome.errors.front().second;
        // The last segment of the URL becomes the file name: "/pkg/3145728" is stored as "3145728"
        // in the request's folder.
        const std::string name = row.url.substr(row.url.rfind('/') + 1);
        ASSERT_EQ(outcome.completed, std::vector<std::string>{Package(name).string()});
        // Each byte once, in order.
        EXPECT_TRUE(TestSupport::ReadFile(Package(name)) == PackageBytes(0, row.size));
        const auto progress = outcome.Progress();
        if (row.progress) {
            EXPECT_TRUE(StrictlyRising(progress));
            EXPECT_GT(progress.size(), 1u);
            EXPECT_EQ(progress.back(), 20);
            // A progress of zero is not reported; the first value is at least 1.
            EXPECT_GE(progress.front(), 1);
        } else {
            EXPECT_TRUE(progress.empty());
        }
        EXPECT_TRUE(PartialFiles(folder / "request").empty());
    }
    EXPECT_THAT(https.LastRequest("/pkg/3145728"), ::testing::StartsWith("GET /pkg/3145728 HTTP/1.1\r\n"));
    // Beast names itself and its version number in this form, so the number may move with the
    // Boost that is built against.
    EXPECT_THAT(https.LastRequest("/pkg/3145728"), ::testing::HasSubstr("User-Agent: Boost.Beast/306\r\n"));
    // The Host header is expected without the port, although the peer's URL is used as it stands.
    EXPECT_THAT(https.LastRequest("/pkg/3145728"), ::testing::HasSubstr("Host: 127.0.0.1\r\n"));
}

TEST_F(DownloadTest, FailedAnswersLeaveNoFile)
{
    PackagePeer https(&ownCertificate);
    UseSettings({{"/gateway/filedownload/maxpackagesize", "100000"}});
    struct Row {
        std::string path;
        int code;         // 0: any error value
        std::string text; // part of the error text
    };
    // A redirect is not followed but ends as an error with its status. For HTTP statuses the code
    // is the status and the text is the answer's body; other failures give an error value and its
    // message. One byte above the cap of 100000 is refused, and a chunked body, which announces no
    // length, is held to the same cap.
    const Row rows[] = {
        {"/missing", 404, "not found\n"},
        {"/redirect", 302, ""},
        {"/drop/200000", 0, ""},
        {"/pkg/100001", 0, "body limit"}, // past the cap on the body
        {"/chunked/200000", 0, "body limit"},
        {"/bigheader", 0, "header limit"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        Outcome outcome;
        Fetch(https.Url(row.path), outcome);
        ASSERT_EQ(outcome.errors.size(), 1u);
        EXPECT_TRUE(outcome.completed.empty());
        if (row.code != 0) {
            EXPECT_EQ(outcome.errors[0].first, row.code);
        }
        // An empty text in a row matches any message, so these rows check the code or just the
        // fact of a failure.
        EXPECT_THAT(outcome.errors[0].second, ::testing::HasSubstr(row.text));
        const std::string name = row.path.substr(row.path.rfind('/') + 1);
        EXPECT_FALSE(std::filesystem::exists(Package(name)));
        EXPECT_TRUE(PartialFiles(folder / "request").empty());
    }
    // Exactly at the cap is still a package.
    Outcome atCap;
    Fetch(https.Url("/pkg/100000"), atCap);
    EXPECT_EQ(atCap.completed.size(), 1u);
}

TEST_F(DownloadTest, TheHeaderLimitIsASetting)
{
    PackagePeer https(&ownCertificate);
    // The same answer fails with a header limit error under the default setting, as the previous
    // test shows; with 65536 bytes allowed it is an ordinary package.
    UseSettings({{"/gateway/filedownload/maxheadersize", "65536"}});
    Outcome outcome;
    Fetch(https.Url("/bigheader"), outcome);
    ASSERT_EQ(outcome.completed.size(), 1u);
    EXPECT_EQ(TestSupport::ReadFile(Package("bigheader")), "ok");
}

TEST_F(DownloadTest, AnotherHostsCertificateIsRefused)
{
    // Signed by the authority the client trusts, so the chain itself is valid and the refusal
    // comes from the host name, which is not 127.0.0.1.
    const auto other = authority.Issue("other.example", "DNS:other.example");
    PackagePeer https(&other);
    Outcome outcome;
    Fetch(https.Url("/pkg/1000"), outcome);
    ASSERT_EQ(outcome.errors.size(), 1u);
    EXPECT_THAT(outcome.errors[0].second, ::testing::HasSubstr("certificate verify failed"));
    EXPECT_FALSE(std::filesystem::exists(Package("1000")));
    EXPECT_EQ(https.Requests("/pkg/1000"), 0); // nothing was sent to it

    // A certificate of a name the client did not ask for is refused even when the authority
    // vouches for it; an unknown authority is refused as well.
    TestSupport::PemCertificate selfSigned = TestSupport::MakeSelfSigned("127.0.0.1");
    PackagePeer stranger(&selfSigned);
    Outcome second;
    Fetch(stranger.Url("/pkg/1000"), second);
    ASSERT_EQ(second.errors.size(), 1u);
    EXPECT_THAT(second.errors[0].second, ::testing::HasSubstr("certificate verify failed"));
}

TEST_F(DownloadTest, AServerThatAlwaysFailsGetsOneAttemptPlusItsRetries)
{
    PackagePeer https(&ownCertificate);
    UseSettings({{"/gateway/filedownload/retryenable", "true"}, {"/gateway/filedownload/maxretry", "3"}});
    Outcome outcome;
    Fetch(https.Url("/error"), outcome);
    // The last error ends the download; no attempt follows it.
    std::lock_guard<std::mutex> lock(outcome.mutex);
    ASSERT_EQ(outcome.errors.size(), 1u);
    // The status and body of the final answer. Earlier failed attempts are not reported, so a
    // caller sees one error however many attempts were made.
    EXPECT_EQ(outcome.errors[0], std::make_pair(500, std::string("server error")));
    // One first attempt plus maxretry = 3 repeats. A setting of 3 does not mean three requests in
    // total.
    EXPECT_EQ(https.Requests("/error"), 4);
}

TEST_F(DownloadTest, ProgressIsNotRepeatedAfterARetry)
{
    PackagePeer https(&ownCertificate);
    UseSettings({{"/gateway/filedownload/retryenable", "true"}, {"/gateway/filedownload/maxretry", "1"}});
    Outcome outcome;
    Fetch(https.Url("/flaky/2097152"), outcome);
    ASSERT_EQ(outcome.completed.size(), 1u);
    // The first request fails and the single allowed retry succeeds. The second attempt passes
    // through values that may already have been reported, and these must be held back for the list
    // to keep rising.
    EXPECT_EQ(https.Requests("/flaky/2097152"), 2);
    const auto progress = outcome.Progress();
    EXPECT_TRUE(StrictlyRising(progress)) << ::testing::PrintToString(progress);
    EXPECT_EQ(progress.back(), 20);
    EXPECT_TRUE(TestSupport::ReadFile(Package("2097152")) == PackageBytes(0, 2097152));
}

TEST_F(DownloadTest, AFailedAttemptNeverReplacesAnEarlierPackage)
{
    PackagePeer https(&ownCertificate);
    std::filesystem::create_directories(folder / "request");
    // Stands under the name the download would use. The new body goes to a ".part" file first, so
    // a failed attempt has not touched this one.
    TestSupport::WriteFile(Package("400000"), "the earlier package");
    Outcome outcome;
    Fetch(https.Url("/drop/400000"), outcome);
    ASSERT_EQ(outcome.errors.size(), 1u);
    EXPECT_EQ(TestSupport::ReadFile(Package("400000")), "the earlier package");
    EXPECT_TRUE(PartialFiles(folder / "request").empty());
}

// A TLS context that cannot be readied (here OpenSSL refusing a trust file that is not there)
// fails the download through onError: no request leaves, no file is left, the process goes on.
TEST_F(DownloadTest, ATlsContextThatCannotBeMadeIsReportedThroughOnError)
{
    PackagePeer https(&ownCertificate);
    Outcome outcome;
    auto manager = Manager(outcome);
    const std::string missing = (folder / "no-such-trust.pem").string();
    // Has to be set before Download. The lambda keeps its own copy of the path, so it does not
    // depend on the local variable when it is called.
    manager->SetTlsSetup([missing](boost::asio::ssl::context& context) { context.load_verify_file(missing); });
    // Still true: the request was accepted, and the TLS failure comes through the error callback.
    EXPECT_TRUE(manager->Download((folder / "request").string(), https.Url("/pkg/1000")));
    ASSERT_TRUE(WaitFor([&] { return outcome.Ended(); }, std::chrono::seconds(20)));
    std::lock_guard<std::mutex> lock(outcome.mutex);
    ASSERT_EQ(outcome.errors.size(), 1u);
    // The exact number belongs to OpenSSL, so the test asks just for a value other than zero and
    // some text.
    EXPECT_NE(outcome.errors[0].first, 0);
    EXPECT_FALSE(outcome.errors[0].second.empty());
    EXPECT_TRUE(outcome.completed.empty());
    EXPECT_EQ(https.Requests("/pkg/1000"), 0);
    EXPECT_FALSE(std::filesystem::exists(Package("1000")));
    EXPECT_TRUE(PartialFiles(folder / "request").empty());
}

// A partial file that cannot be removed after a failed attempt (something else now stands under
// its name) ends the download through onError with the removal's own error.
TEST_F(DownloadTest, APartialFileThatCannotBeRemovedIsReportedThroughOnError)
{
    // Held by a pointer so that the server can be destroyed in the middle of the download.
    auto http = std::make_unique<PackagePeer>();
    Outcome outcome;
    auto manager = Manager(outcome);
    EXPECT_TRUE(manager->Download((folder / "request").string(), http->Url("/slow")));
    const std::filesystem::path part = Package("slow.part");
    // Waits for both signs that the attempt is under way, the open partial file and the received
    // request. Replacing the file earlier could make opening it fail, which would be another error
    // than the one wanted here.
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(part) && http->Requests("/slow") == 1; }));
    // While the attempt waits: a folder with something in it in place of the partial file.
    std::filesystem::remove(part);
    std::filesystem::create_directory(part);
    // The folder needs content, because std::filesystem::remove deletes an empty folder without
    // complaint.
    ASSERT_TRUE(TestSupport::WriteFile(part / "inside", "x"));
    http.reset(); // the peer goes, and the attempt fails
    ASSERT_TRUE(WaitFor([&] { return outcome.Ended(); }, std::chrono::seconds(20)));
    std::lock_guard<std::mutex> lock(outcome.mutex);
    ASSERT_EQ(outcome.errors.size(), 1u);
    // The error of the removal takes the place of the network error that ended the attempt.
    EXPECT_EQ(outcome.errors[0].first, static_cast<int>(std::errc::directory_not_empty));
    EXPECT_EQ(outcome.errors[0].second, std::make_error_code(std::errc::directory_not_empty).message());
    EXPECT_TRUE(outcome.completed.empty());
    EXPECT_FALSE(std::filesystem::exists(Package("slow")));
}

TEST_F(DownloadTest, RefusedUrls)
{
    struct Row {
        std::string url;
        std::string text;
    };
    // A URL needs a known scheme and a last segment that can serve as a file name; "/" has none
    // and ".." would point to the parent folder. A local file that does not exist gets the same
    // answer.
    const Row rows[] = {
        {"ftp://127.0.0.1/pkg.zip", "Invalid file url or unhandled scheme"},
        {"not a url", "Invalid file url or unhandled scheme"},
        {"http://127.0.0.1:1/dir/..", "Invalid file url or unhandled scheme"},
        {"http://127.0.0.1:1/", "Invalid file url or unhandled scheme"},
        {"file://" + (folder / "absent.zip").string(), "Invalid file url or unhandled scheme"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        Outcome outcome;
        // Reported inside the call, which still returns true.
        EXPECT_TRUE(Manager(outcome)->Download((folder / "request").string(), row.url));
        ASSERT_EQ(outcome.errors.size(), 1u);
        EXPECT_EQ(outcome.errors[0], std::make_pair(6, row.text));
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "dir"));
}

TEST_F(DownloadTest, AFolderThatCannotBeMadeFailsTheCall)
{
    TestSupport::WriteFile(folder / "afile", "x");
    Outcome outcome;
    // A regular file stands where a parent folder is needed, hence ENOTDIR. Here the call returns
    // false as well as reporting, whereas a refused URL reports and returns true.
    EXPECT_FALSE(Manager(outcome)->Download((folder / "afile" / "request").string(), "https://127.0.0.1/p.zip"));
    ASSERT_EQ(outcome.errors.size(), 1u);
    EXPECT_EQ(outcome.errors[0].first, ENOTDIR);
}

TEST_F(DownloadTest, FileUrlsAreUsedWhereTheyLie)
{
    std::filesystem::create_directories(folder / "source");
    const auto source = folder / "source" / "pkg.zip";
    TestSupport::WriteFile(source, "local package");
    Outcome outcome;
    // Reported inside the call, on the caller's thread.
    EXPECT_TRUE(Manager(outcome)->Download((folder / "request").string(), "file://" + source.string()));
    // The path reported is the source itself, so whoever receives it must not treat it as a
    // temporary file of the request.
    ASSERT_EQ(outcome.completed, std::vector<std::string>{source.string()});
    EXPECT_TRUE(outcome.errors.empty());
    EXPECT_TRUE(outcome.progress.empty());
    // Nothing is copied: the request's folder, removed when the upgrade ends, holds no package.
    EXPECT_FALSE(std::filesystem::exists(Package("pkg.zip")));
    EXPECT_EQ(TestSupport::ReadFile(source), "local package");
}

TEST_F(DownloadTest, DriveLetterUrlsFoldTheirThirdSlash)
{
    // "file:///C:/…" names the drive C:, so the path starts at "C:"; with no drives here that is a
    // folder of the working folder. A Linux root ("file:///tmp/…") is kept (the test above).
    std::filesystem::create_directories(folder / "C:" / "dir");
    TestSupport::WriteFile(folder / "C:" / "dir" / "pkg.zip", "drive package");
    Outcome outcome;
    EXPECT_TRUE(Manager(outcome)->Download((folder / "request").string(), "file:///C:/dir/pkg.zip"));
    ASSERT_EQ(outcome.completed, std::vector<std::string>{"C:/dir/pkg.zip"});
    // The reported path is relative, so reading it works from the working folder the test runs in.
    EXPECT_EQ(TestSupport::ReadFile(outcome.completed[0]), "drive package");
    // The I/O thread can write to the log too, so it is ended before the text is searched.
    // TearDown stops it again, which does no harm.
    StopIo();
    EXPECT_TRUE(Mentions("DownloadManager: Found downloaded package for file url path as: C:/dir/pkg.zip"));
}

TEST_F(DownloadTest, AResponseThatStallsFailsAfterTheStallTime)
{
    PackagePeer https(&ownCertificate);
    UseSettings({{"/gateway/filedownload/stalltimeout", "1"}});
    struct Row {
        std::string path;
        bool completes;
    };
    // Ten bytes a second is a stall; twenty kilobytes a second is a slow download.
    const Row rows[] = {{"/trickle/100000/1", false}, {"/trickle/40960/2048", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        Outcome outcome;
        Fetch(https.Url(row.path), outcome);
        // The last segment is the piece size here, so the file would be called "1" or "2048".
        const std::string name = row.path.substr(row.path.rfind('/') + 1);
        if (row.completes) {
            ASSERT_EQ(outcome.completed.size(), 1u);
            EXPECT_TRUE(TestSupport::ReadFile(outcome.completed[0]) == PackageBytes(0, 40960));
        } else {
            ASSERT_EQ(outcome.errors.size(), 1u);
            EXPECT_EQ(outcome.errors[0].first, static_cast<int>(boost::asio::error::timed_out));
            EXPECT_EQ(outcome.errors[0].second, "download stalled: fewer than 1024 bytes in 1 s");
            EXPECT_FALSE(std::filesystem::exists(Package(name)));
        }
        EXPECT_TRUE(PartialFiles(folder / "request").empty());
    }
}

// Adds nothing of its own; it borrows the I/O thread, the trust file and the certificate from the
// download fixture.
class HttpSessionTest : public DownloadTest {};

TEST_F(HttpSessionTest, ASilentServerTimesOut)
{
    PackagePeer https(&ownCertificate);
    auto tls = std::make_shared<boost::asio::ssl::context>(boost::asio::ssl::context::tls_client);
    // Picks up the trust file named by SSL_CERT_FILE, which SetUp has already set; without it the
    // handshake would fail before the timeout could be seen.
    tls->set_default_verify_paths();
    std::mutex mutex;
    std::vector<std::tuple<int, std::string, bool>> calls;
    auto session = std::make_shared<HttpSession>(
        io, tls, [&](int status, const std::string& body, bool done, std::optional<uint64_t>, std::optional<uint64_t>) {
            std::lock_guard<std::mutex> lock(mutex);
            calls.emplace_back(status, body, done);
        });
    // Set before Get so that it applies to this request; one second keeps the test well inside the
    // ten it waits.
    session->SetTimeout(1);
    ParsedUrl url;
    url.Parse(https.Url("/slow").c_str());
    session->Get(url);
    ASSERT_TRUE(WaitFor(
        [&] {
            std::lock_guard<std::mutex> lock(mutex);
            return !calls.empty();
        },
        std::chrono::seconds(10)));
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(calls.size(), 1u);
    // When no answer arrives, the status argument carries the error value instead of an HTTP
    // status. The done flag is true, so the caller knows that no further call follows.
    EXPECT_EQ(std::get<0>(calls[0]), static_cast<int>(boost::beast::error::timeout));
    EXPECT_TRUE(std::get<2>(calls[0]));
}
