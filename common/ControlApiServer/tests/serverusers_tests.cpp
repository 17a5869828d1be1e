// Another user of the machine against the running control API: a child process that gives up
// root reads what the user's own programs read (the secret in a file only the user can read, in
// the user's private folder, as the program keeps it) and tries a real WebSocket handshake with
// what it found. The same child as the user itself is let in. Named to follow server_tests.cpp:
// the server's first start in this process belongs to the first test there.

#include "accesssecret.h"
#include "handshakegate.h"

#include "controlapi_testsupport/serverharness.h"

#include "testsupport/childprocess.h"
#include "testsupport/rawtcpclient.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// What the child saw, as its exit code: the access file read (or refused as it must be for
// another user), then the handshake's answer.
enum Outcome : int {
    ReadAndUpgraded = 10,   // the file's secret opened the connection
    ReadAndRefused = 11,    // the secret was there, yet the handshake was refused
    DeniedAndRefused = 20,  // no access to the file; the handshake without a secret refused
    DeniedAndUpgraded = 21, // no secret, yet the connection was opened
    FileUnreadableOtherwise = 30,
    NoSecretInFile = 31,
    NoConnection = 40,
    NoAnswer = 41,
    OtherAnswer = 42,
};

// Everything the child needs, laid out before it is forked: it may only make system calls.
struct HandshakeProbe {
    char accessFile[4096] = {};
    std::uint16_t port = 0;

    static void Append(char* text, std::size_t size, std::size_t& length, const char* part)
    {
        for (; *part && length + 1 < size; ++part)
            text[length++] = *part;
        text[length] = '\0';
    }

    static long long NowMs()
    {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    }

    // The secret in the access file's JSON text, copied into secret; false when none.
    static bool FindSecret(const char* text, std::size_t length, char* secret, std::size_t size)
    {
        static const char key[] = "\"secret\":\"";
        const std::size_t keyLength = sizeof key - 1;
        for (std::size_t at = 0; at + keyLength <= length; ++at) {
            if (std::memcmp(text + at, key, keyLength) != 0)
                continue;
            std::size_t out = 0;
            for (std::size_t from = at + keyLength; from < length && text[from] != '"' && out + 1 < size; ++from)
                secret[out++] = text[from];
            secret[out] = '\0';
            return out > 0;
        }
        return false;
    }

    // The child's whole run; its result is one of the outcomes above.
    int Run() const
    {
        char secret[256] = {};
        bool read = false;
        const int file = ::open(accessFile, O_RDONLY | O_CLOEXEC);
        if (file >= 0) {
            char text[4096];
            const ssize_t got = ::read(file, text, sizeof text);
            ::close(file);
            if (got <= 0 || !FindSecret(text, static_cast<std::size_t>(got), secret, sizeof secret))
                return NoSecretInFile;
            read = true;
        } else if (errno != EACCES) {
            return FileUnreadableOtherwise;
        }

        char request[1024] = {};
        std::size_t length = 0;
        Append(request, sizeof request, length, "GET /");
        if (read) {
            Append(request, sizeof request, length, "?secret=");
            Append(request, sizeof request, length, secret);
        }
        Append(request, sizeof request, length,
               " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");

        const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (socket < 0 || ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            return NoConnection;
        for (std::size_t sent = 0; sent < length;) {
            const ssize_t wrote = ::write(socket, request + sent, length - sent);
            if (wrote <= 0) {
                ::close(socket);
                return NoConnection;
            }
            sent += static_cast<std::size_t>(wrote);
        }
        // The status line, within a deadline generous for a loaded machine.
        char answer[64] = {};
        std::size_t received = 0;
        const long long deadline = NowMs() + 30000;
        while (received < 12) {
            const long long left = deadline - NowMs();
            pollfd wait{socket, POLLIN, 0};
            if (left <= 0 || ::poll(&wait, 1, static_cast<int>(left)) <= 0)
                break;
            const ssize_t got = ::read(socket, answer + received, sizeof answer - 1 - received);
            if (got <= 0)
                break;
            received += static_cast<std::size_t>(got);
        }
        ::close(socket);
        if (received < 12)
            return NoAnswer;
        const bool upgraded = std::memcmp(answer, "HTTP/1.1 101", 12) == 0;
        const bool refused = std::memcmp(answer, "HTTP/1.1 403", 12) == 0;
        if (!upgraded && !refused)
            return OtherAnswer;
        if (read)
            return upgraded ? ReadAndUpgraded : ReadAndRefused;
        return upgraded ? DeniedAndUpgraded : DeniedAndRefused;
    }
};

// The server, and the secret written as the program writes it for the user's own programs: one
// JSON object in a file of mode 0600 in a private folder of mode 0700.
class ControlApiOtherUser : public ControlApiTest::ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        // Another user may pass through the test's folder: the private folder alone keeps it out.
        fs::permissions(temp.Path(), fs::perms::others_exec, fs::perm_options::add);
        fs::create_directories(temp / "runtime");
        fs::permissions(temp / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    }

    std::string WriteAccessFile()
    {
        const fs::path path = temp / "runtime" / "malvent-control-api.json";
        const std::string text = "{\"httpPort\":9090,\"port\":" + std::to_string(port) + ",\"secret\":\"" +
                                 ControlApiAccess::Secret().toStdString() + "\"}";
        const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (file < 0)
            return {};
        const bool written = ::write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::close(file);
        return written ? path.string() : std::string();
    }

    // The probe in a child process, as this user or as another one.
    static std::optional<int> RunProbe(bool asOtherUser, const HandshakeProbe& probe)
    {
        // The server answers on this thread's event loop.
        return CoreTest::RunInChild([&] { return probe.Run(); }, asOtherUser, std::chrono::seconds(60),
                                    [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); });
    }
};

TEST_F(ControlApiOtherUser, AnotherUserFindsNoSecretAndIsRefusedWhileTheUserIsLetIn)
{
    ASSERT_TRUE(StartServer());
    const std::string file = WriteAccessFile();
    ASSERT_FALSE(file.empty());
    HandshakeProbe probe;
    ASSERT_LT(file.size(), sizeof probe.accessFile);
    std::memcpy(probe.accessFile, file.c_str(), file.size() + 1);
    probe.port = port;

    // The user's own program reads the secret and is let in: the probe itself works.
    EXPECT_EQ(RunProbe(false, probe), std::optional<int>(ReadAndUpgraded));

    const std::optional<int> other = RunProbe(true, probe);
    if (!other)
        GTEST_SKIP() << "this process cannot act as another user here: the other user's handshake was not tried";
    EXPECT_EQ(*other, DeniedAndRefused);
    EXPECT_TRUE(ControlApiTest::WaitForQt(
        [&] { return log.Has("Refused a control API connection: it did not present the access secret"); }));
}

// Another user, without the secret, holds many idle connections to the port. Each peer has a small
// share of the handshakes that may wait, so the user's own handshakes are served at once, and the
// other user's oldest idle connections are the ones dropped.
TEST_F(ControlApiOtherUser, AnotherUsersIdleConnectionsKeepNoneOfTheUsersHandshakesWaiting)
{
    if (!CoreTest::CanBecomeAnOrdinaryUser())
        GTEST_SKIP() << "this process cannot act as another user here";
    ASSERT_TRUE(StartServer());
    constexpr int Idle = 200;
    int ready[2] = {-1, -1};
    int release[2] = {-1, -1};
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0);
    const std::uint16_t serverPort = port;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // System calls only: the parent has threads.
        ::close(ready[0]);
        ::close(release[1]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(CoreTest::NobodyId) != 0 || ::setuid(CoreTest::NobodyId) != 0)
            ::_exit(125);
        int sockets[Idle];
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(serverPort);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int& socket : sockets) {
            socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (socket < 0 || ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
                ::_exit(126);
        }
        const char signal = 'r';
        if (::write(ready[1], &signal, 1) != 1)
            ::_exit(127);
        // Held, sending nothing, until the parent has made its own handshakes.
        char byte = 0;
        while (::read(release[0], &byte, 1) < 0 && errno == EINTR) {}
        int open = 0;
        for (const int socket : sockets) {
            pollfd look{socket, POLLIN | POLLRDHUP, 0};
            if (::poll(&look, 1, 0) == 0)
                ++open;
        }
        ::_exit(open);
    }
    ::close(ready[1]);
    ::close(release[0]);
    struct Ends {
        int readyEnd, releaseEnd;
        pid_t child;
        ~Ends()
        {
            if (releaseEnd >= 0)
                ::close(releaseEnd);
            ::close(readyEnd);
            if (child > 0) {
                ::kill(child, SIGKILL);
                while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {}
            }
        }
    } ends{ready[0], release[1], child};

    // The server accepts the other user's connections on this thread while they are made.
    ASSERT_TRUE(ControlApiTest::WaitForQt(
        [&] {
            pollfd look{ends.readyEnd, POLLIN, 0};
            return ::poll(&look, 1, 0) > 0;
        },
        std::chrono::seconds(60)))
        << "the other user's connections were not made";
    char signal = 0;
    ASSERT_EQ(::read(ends.readyEnd, &signal, 1), 1);
    ASSERT_EQ(signal, 'r');

    // The user's own page reconnecting, again and again: each handshake within a second.
    const std::string secret = ControlApiAccess::Secret().toStdString();
    for (int i = 0; i < 10; ++i) {
        TestSupport::RawTcpClient own([] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); });
        ASSERT_TRUE(own.Connect(port)) << i;
        EXPECT_TRUE(own.OpenWebSocket(port, secret, std::chrono::seconds(1))) << i << ": " << own.Received();
    }

    ::close(ends.releaseEnd);
    ends.releaseEnd = -1;
    int status = 0;
    ASSERT_TRUE(ControlApiTest::WaitForQt([&] { return ::waitpid(child, &status, WNOHANG) == child; }));
    ends.child = -1;
    ASSERT_TRUE(WIFEXITED(status));
    // What the server still holds of the other user's: its share at most.
    EXPECT_LE(WEXITSTATUS(status), HandshakeGate::MaxWaitingPerPeer);
    EXPECT_TRUE(log.Has("Dropped a control API connection: its peer has too many control API handshakes waiting"));
}

} // namespace
