/*
 * Runs the front end's request handler behind a real HTTP server on loopback and compares whole
 * answers, headers included, byte for byte. FrontEnd pairs a handler with its server and fetches
 * through a raw TCP client, while Ok and LayoutAnswer build the expected text. The fixture fixes
 * the screen's scale factor before it builds its front end, because the handler reads that factor
 * once, at construction. Most tests use a root in the Qt resources; the last repeats the path
 * checks on a folder on disk. Server and client share one thread, so the client is given Pump to
 * keep events moving.
 */
#include "HttpRequestHandler/malventhttprequesthandler.h"
#include "ScreenInfo/screeninfo.h"

#include "testsupport/hloggeroutput.h"
#include "testsupport/qttestapp.h"

#include "httpserver/httpserver.h"
#include "testsupport/rawtcpclient.h"
#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using TestSupport::RawTcpClient;

const std::string Cors = "Access-Control-Allow-Origin: *\r\n";
// The answer has no body and no Content-Length; the closed connection marks its end.
const std::string NotFound = "HTTP/1.1 404 NotFound\r\n" + Cors + "\r\n";
// This must equal the index.html in the test resources; the disk test writes the same text to its
// own root.
const std::string Index = "<!doctype html><title>front</title>\n";

// The order of the headers counts, since answers are compared as whole strings. An empty body
// drops Content-Length and an empty type drops Content-Type: Ok("jpg-bytes", ...) announces 9,
// while Ok("GIF89a") announces 6 and names no type.
std::string Ok(const std::string& body, const std::string& contentType = "")
{
    std::string answer = "HTTP/1.1 200 OK\r\n" + Cors;
    if (!body.empty())
        answer += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    if (!contentType.empty())
        answer += "Content-Type: " + contentType + "\r\n";
    return answer + "\r\n" + body;
}

// The factor is passed as text because its printed form is part of the check: 1.0 must appear as
// "1", not "1.0".
std::string LayoutAnswer(const std::string& factor)
{
    return Ok("[\n    {\n        \"dpiScaleFactor\": " + factor + "\n    }\n]\n", "text/json; charset=UTF-8");
}

// A handler on its root behind a real server on loopback, fetched with a raw client.
class FrontEnd {
public:
    explicit FrontEnd(const QString& root) : handler(root), server(&handler)
    {
        // Port 0 lets the system pick a free port, which Send reads back from the server, so
        // parallel runs do not collide.
        server.startListening(HttpServer::DefaultListenAddress, 0);
    }

    // The whole answer to one request line, once the server has closed the connection.
    std::string Get(const std::string& target)
    {
        return Send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }
    std::string Send(const std::string& request)
    {
        RawTcpClient client(CoreTest::Pump);
        // The end of an answer is known by the server closing the connection. On any failure the
        // prefix makes the result differ from all expected answers, while still showing what had
        // arrived.
        if (!client.Connect(server.serverPort()) || !client.Send(request) || !client.WaitClosed())
            return "(no close)" + client.Received();
        return client.Received();
    }

    // The order of these members matters: the server is built with the handler's address and,
    // being declared later, is destroyed first.
    MalventHttpRequestHandler handler;
    HttpServer server;
};

class MalventHttpRequestHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoreTest::EnsureGuiApp();
        HLoggerOutput::Get();
        // ScreenInfo is one instance for the whole process, so its factor is saved here and
        // restored in TearDown for later tests.
        saved = ScreenInfo::instance()->dpiScaleFactorY();
        ScreenInfo::instance()->setDpiScaleFactorY(1.0);
        front = std::make_unique<FrontEnd>(QStringLiteral(":/testfront"));
        ASSERT_TRUE(front->server.isListening());
    }
    void TearDown() override
    {
        // The front end goes first, then events still queued are handled while this test is
        // current.
        front.reset();
        CoreTest::Pump();
        ScreenInfo::instance()->setDpiScaleFactorY(saved);
    }

    std::unique_ptr<FrontEnd> front;
    double saved = 0;
};

TEST_F(MalventHttpRequestHandlerTest, ServesFilesWithTheTypeOfTheirSuffix)
{
    // A missing path, with or without a query, means index.html. The suffix is matched by case, so
    // PHOTO.PNG is served without a type, as are .json and .gif. Backslashes count as slashes,
    // repeated slashes as one, and ".." is resolved as long as the result stays under the root.
    const struct {
        const char* target;
        std::string answer;
    } cases[] = {
        {"/index.html?casPort=8090", Ok(Index)},
        {"/", Ok(Index)},
        {"?x", Ok(Index)},
        {"/?casPort=1", Ok(Index)},
        {"/a?b?c", Ok("question")},
        {"/styles.css", Ok("body{color:red}\n", "text/css; charset=UTF-8")},
        {"/assets/icon.svg", Ok("<svg/>", "image/svg+xml; charset=UTF-8")},
        {"/assets/logo.png", Ok("\x89PNG-logo", "image/png; charset=UTF-8")},
        {"/assets/PHOTO.PNG", Ok("\x89PNG-upper")},
        {"/assets/photo.jpg", Ok("jpg-bytes", "image/jpg; charset=UTF-8")},
        {"/assets/photo.jpeg", Ok("jpeg-bytes", "image/jpeg; charset=UTF-8")},
        {"/fonts/face.ttf", Ok("ttf-bytes", "font/ttf; charset=UTF-8")},
        {"/fonts/face.otf", Ok("otf-bytes", "font/otf; charset=UTF-8")},
        {"/fonts/face.woff", Ok("woff-bytes", "font/woff; charset=UTF-8")},
        {"/fonts/face.woff2", Ok("woff2-bytes", "font/woff2; charset=UTF-8")},
        {"/app.js", Ok("var app=1;\n", "application/javascript; charset=UTF-8")},
        {"/data.json", Ok("{\"a\":1}")},
        {"/anim.gif", Ok("GIF89a")},
        {"/empty.txt", "HTTP/1.1 200 OK\r\n" + Cors + "\r\n"},
        {"/assets/../index.html", Ok(Index)},
        {"/assets/./../styles.css", Ok("body{color:red}\n", "text/css; charset=UTF-8")},
        {"/assets\\..\\index.html", Ok(Index)},
        {"//fonts//face.woff2", Ok("woff2-bytes", "font/woff2; charset=UTF-8")},
    };
    for (const auto& test : cases)
        EXPECT_EQ(front->Get(test.target), test.answer) << test.target;
}

TEST_F(MalventHttpRequestHandlerTest, AnswersNotFoundExactlyAndLogsThePath)
{
    // File names are matched by case even when the root is a resource. Folders are not served:
    // "/assets/.." leads back to the root but does not get the index that "/" gets.
    for (const char* target : {"/missing.txt?x=1", "/STYLES.CSS", "/index.htm", "/assets", "/assets/..", "/a%3Fb"})
        EXPECT_EQ(front->Get(target), NotFound) << target;
    // The logged path has lost its query. The wording, spelling included, has to match the
    // handler's own log text.
    EXPECT_TRUE(HLoggerOutput::Get().WaitFor(
        ",malventhttprequesthandler.cpp,\"Exited unsucessful handleGetRequest: /missing.txt write failed\","
        "MalventHttpRequestHandler::handleGetRequest,"));
    EXPECT_TRUE(HLoggerOutput::Get().WaitFor("\"Exited unsucessful handleGetRequest: /STYLES.CSS write failed\""));
}

// Resources exist at ":/secret.txt" and ":/testfront-private/secret.txt", outside the root.
TEST_F(MalventHttpRequestHandlerTest, PathsLeavingTheRootAreNotFound)
{
    // A file name that exists just outside the root is the control. "-private/secret.txt" has no
    // leading slash: simply joined to ":/testfront" it would name the existing resource in
    // ":/testfront-private". Even "index.html" is refused without its slash.
    ASSERT_EQ(front->Get("/secret.txt"), NotFound);
    for (const char* target : {"/../secret.txt", "/assets/../../secret.txt", "/..", "\\..\\secret.txt",
                               "/assets\\..\\..\\secret.txt", "-private/secret.txt", "index.html", "..\\index.html"})
        EXPECT_EQ(front->Get(target), NotFound) << target;
}

// The name alone decides, whatever its case, folder or query. Even "/../layoutdata.json" is
// answered, since no file is opened for it.
TEST_F(MalventHttpRequestHandlerTest, LayoutDocumentComesFromMemoryForEverySpelling)
{
    // The test front end holds a stale "layoutdata.json" of its own: it is never served.
    for (const char* target :
         {"/layoutdata.json", "/LayoutData.JSON", "/x/layoutdata.json", "/layoutdata.json?t=1", "/../layoutdata.json"})
        EXPECT_EQ(front->Get(target), LayoutAnswer("1")) << target;
    // The document for factor 1 is 2 + 6 + 27 + 1 + 6 + 2 = 44 bytes, counted from its opening
    // bracket, which pins the indentation and the final line end.
    EXPECT_EQ(LayoutAnswer("1").size() - LayoutAnswer("1").find("[\n"), 44u);
}

TEST_F(MalventHttpRequestHandlerTest, LayoutDocumentKeepsTheFactorReadAtConstruction)
{
    ScreenInfo::instance()->setDpiScaleFactorY(1.25);
    FrontEnd scaled(QStringLiteral(":/testfront"));
    // Changing the factor after construction must not reach the handler: the answer stays at 1.25
    // and shows neither 2 nor the fixture's 1.
    ScreenInfo::instance()->setDpiScaleFactorY(2.0);
    EXPECT_EQ(scaled.Get("/layoutdata.json"), LayoutAnswer("1.25"));
    // The log line carries the document, its quotes and line ends in the logger's own forms.
    EXPECT_TRUE(HLoggerOutput::Get().WaitFor(
        ",malventhttprequesthandler.cpp,\"[<cr>    {<cr>        'dpiScaleFactor': 1.25<cr>    }<cr>]<cr>\","
        "MalventHttpRequestHandler::MalventHttpRequestHandler,"));
}

TEST_F(MalventHttpRequestHandlerTest, PostKeepsTheNotImplementedAnswer)
{
    // This answer carries no Access-Control-Allow-Origin header, unlike the 200 and 404 ones, so
    // it is spelled out instead of using Cors.
    EXPECT_EQ(front->Send("POST /index.html HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}"),
              "HTTP/1.1 501 not implemented\r\n\r\n");
}

// The root may also be a folder on disk; the same guard holds against real files.
TEST_F(MalventHttpRequestHandlerTest, FolderRootKeepsRequestsInsideIt)
{
    TestSupport::TempFolder temp;
    std::filesystem::create_directories(temp / "root");
    // The sibling's name begins with the root's own name, so a check that merely compares the
    // start of the path would let "root-sibling" pass as being inside "root".
    std::filesystem::create_directories(temp / "root-sibling");
    ASSERT_TRUE(TestSupport::WriteFile(temp / "root" / "index.html", Index));
    ASSERT_TRUE(TestSupport::WriteFile(temp / "root" / "page.css", "p{}"));
    ASSERT_TRUE(TestSupport::WriteFile(temp / "outside.txt", "outside"));
    ASSERT_TRUE(TestSupport::WriteFile(temp / "root-sibling" / "secret.txt", "secret"));
    FrontEnd disk(QString::fromStdString((temp / "root").string()));

    // Two ordinary requests come first, so the refusals below cannot be explained by a root that
    // serves nothing.
    EXPECT_EQ(disk.Get("/"), Ok(Index));
    EXPECT_EQ(disk.Get("/page.css"), Ok("p{}", "text/css; charset=UTF-8"));
    // The last target holds a NUL, so its length is given: 11 characters, the NUL and ".css" make
    // 16. Without the length the string would end at "/index.html", a file that exists. The
    // handler must likewise not cut the path there and serve the index.
    const std::string outside[] = {"/../outside.txt", "/%2e%2e/outside.txt", "-sibling/secret.txt",
                                   "/..\\root-sibling\\secret.txt", std::string("/index.html\0.css", 16)};
    for (const std::string& target : outside)
        EXPECT_EQ(disk.Get(target), NotFound) << target;
}

} // namespace
