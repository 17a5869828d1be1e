#pragma once
// What the page and program tests share: the test thread's application, script quoting, and the
// environment and log of the real program started as a child process in a temporary folder.

#include "controlapi_testsupport/qttestsupport.h"

#include "testsupport/controlapiaccess.h"
#include "testsupport/tempfolder.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QString>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace PageTest {

// A widget application on the test thread, offscreen unless a platform is given; never destroyed
// (the web engine outlives the tests).
inline void EnsureApp(const char* programName)
{
    if (QCoreApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static std::string name = programName;
    static char* argv[] = {name.data(), nullptr};
    new QApplication(argc, argv);
}

// The text as a JavaScript string literal.
inline QString Quoted(const QString& text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// The program's environment with its home, data, config, state, cache and runtime folders under `folder`
// (the runtime folder is made, owner-only), offscreen, without QML disk cache.
inline QProcessEnvironment ProgramEnvironment(const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    fs::create_directories(folder / "runtime");
    fs::permissions(folder / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    const auto path = [&](const char* name) { return QString::fromStdString((folder / name).string()); };
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", path("home"));
    environment.insert("XDG_DATA_HOME", path("data"));
    environment.insert("XDG_CONFIG_HOME", path("config"));
    environment.insert("XDG_STATE_HOME", path("state"));
    environment.insert("XDG_CACHE_HOME", path("cache"));
    environment.insert("XDG_RUNTIME_DIR", path("runtime"));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("QML_DISABLE_DISK_CACHE", "1");
    if (::geteuid() == 0)
        environment.insert("QTWEBENGINE_DISABLE_SANDBOX", "1"); // the engine refuses root otherwise
    // Under AddressSanitizer: the web engine's own sized deletes and exit-time allocations are not
    // ours to judge (the application's tests check this code's memory).
    const QString sanitizerOptions = environment.value("ASAN_OPTIONS");
    environment.insert("ASAN_OPTIONS", (sanitizerOptions.isEmpty() ? QString() : sanitizerOptions + ":") +
                                           "new_delete_type_mismatch=0:detect_leaks=0");
    return environment;
}

// The program's environment as "NAME=value" entries, its device listener on loopback and its
// directed discovery pointed at each device (anything with `address` and `port`).
template <class Devices>
std::vector<std::string> EntriesWithDevices(QProcessEnvironment environment, const Devices& devices)
{
    QString targets;
    for (const auto& device : devices)
        targets += (targets.isEmpty() ? "" : ",") + QString::fromStdString(device.address) + ":" +
                   QString::number(device.port);
    environment.insert("MALVENT_DEVICE_LISTENER", "127.0.0.1:0");
    environment.insert("MALVENT_DISCOVERY_TARGETS", targets);
    std::vector<std::string> entries;
    for (const QString& entry : environment.toStringList())
        entries.push_back(entry.toStdString());
    return entries;
}

// What the program started with that environment leaves for its user's own programs (its ports
// and the control API's secret), once it has written it.
inline std::optional<TestSupport::ControlApiAccess> ProgramAccess(const std::filesystem::path& folder)
{
    return TestSupport::ReadControlApiAccess(folder / "runtime");
}

// Where the program started with that environment writes its logs.
inline std::filesystem::path ProgramLogFolder(const std::filesystem::path& folder)
{
    return folder / "state" / "malvent" / "Logs";
}

// The text of every log file the program has written so far.
inline std::string ProgramLog(const std::filesystem::path& folder)
{
    std::string text;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(ProgramLogFolder(folder), error))
        if (entry.path().extension() == ".log")
            text += TestSupport::ReadFile(entry.path());
    return text;
}

// One request on the client's connection and its whole reply message (empty when none came within
// a minute).
inline QJsonObject Ask(ControlApiTest::TestClient& client, const char* topic, const QString& id,
                       const QJsonObject& data)
{
    client.Send(client.Request(topic, id, data));
    QJsonObject reply;
    ControlApiTest::WaitForQt(
        [&] {
            for (const QJsonObject& message : client.Messages())
                if (message.value("commandId") == id) {
                    reply = message;
                    return true;
                }
            return false;
        },
        std::chrono::seconds(60));
    return reply;
}

// The CREATE_SYS_GROUPS request of a point-source group "Fill" (id "SG") with one position "P1"
// of `speakers` speakers of the point-source model.
inline QJsonObject PointSourceGroupRequest(int speakers)
{
    const QJsonObject group{
        {"systemGroupGuid", "SG"},
        {"name", "Fill"},
        {"groupType", 3},
        {"symmetry", 0},
        {"hwLinked", false},
        {"color", 1},
        {"positions",
         QJsonArray{QJsonObject{
             {"positionId", "P1"}, {"systemGroupGuid", "SG"}, {"x", 0}, {"y", 0}, {"name", "P1"}, {"orientation", 0}}}},
        {"speakerType", "POINT-MODEL-A"},
        {"section", 1},
        {"speakerCount", speakers}};
    return QJsonObject{{"command", "CREATE_SYS_GROUPS"}, {"groupData", group}};
}

// A client of the control API of the program started with that environment, connected once the
// program listens (within a minute); null when it does not.
inline std::unique_ptr<ControlApiTest::TestClient> ProgramClient(const std::filesystem::path& folder)
{
    std::optional<TestSupport::ControlApiAccess> access;
    const bool listening = ControlApiTest::WaitForQt(
        [&] {
            access = ProgramAccess(folder);
            return access.has_value() && ProgramLog(folder).find("Server Listening on Port") != std::string::npos;
        },
        std::chrono::seconds(60));
    if (!listening)
        return nullptr;
    auto client = std::make_unique<ControlApiTest::TestClient>(QString("http://127.0.0.1:%1").arg(access->httpPort));
    client->secret = QByteArray::fromStdString(access->secret);
    return client->Connect(access->port) ? std::move(client) : nullptr;
}

} // namespace PageTest
