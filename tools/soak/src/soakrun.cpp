/*
 * Drives one soak from an empty work folder to a printed verdict. The set-up steps run in a fixed
 * chain, each needing what went before: simulators, program, control client, venue, pairing,
 * speakers online. The main loop then mixes events with timed sets, checks, faults and samples on
 * one thread; replies come back as callbacks that change the same device table, check list and
 * counters. A confirmed set becomes a check, asked of the simulator until the value is held, lost
 * or voided by a killed process. One closing step ends the client, the program and the simulators,
 * however far the run came.
 */
#include "soakrun.h"

#include "controlclient.h"
#include "figures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <regex>
#include <set>
#include <vector>

#include <sys/prctl.h>
#include <unistd.h>

namespace Soak {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

// The venue's own source id, under which its structure is read.
const QString VenueModel = QStringLiteral("0278f74f-da4c-4cbc-b99f-ec12a6d0cc28");
// A text parameter: the steady sets write a numbered marker here and read the same text back.
constexpr const char* LocationPath = "/configuration/device/location";
// Set as a number, 1 or 0, but read back from the loudspeaker as Muted or UnMuted.
constexpr const char* MutePath = "/Audio/User/Ch-1/Mute/Mute";
// The numeric meters a meters view shows of every loudspeaker.
const char* const MeterPaths[] = {"/Meters/Input Level",     "/Meters/Output Level Ch-1", "/Meters/Output Level Ch-2",
                                  "/Meters/Limiter Ch-1",    "/Meters/Limiter Ch-2",      "/Amplifier/Thermal Percent",
                                  "/Amplifier/Mains Voltage"};
// Seven paths, so 1,000 loudspeakers make 7,000 meters; this sizes the meter table and the count
// of values expected.
constexpr int MetersPerDevice = static_cast<int>(std::size(MeterPaths));
// How often the program reads them from a paired loudspeaker: the first five are meters, polled
// every 50 ms; the last two are sensors, polled every 2 s. A meter can show at most one new value
// a poll, so what the polls can carry is each meter's rate up to its poll's.
constexpr double MeterPollHz[] = {20, 20, 20, 20, 20, 0.5, 0.5};
// Rates and paths belong together by index, so a meter added to one list needs its rate at the
// same place in the other.
static_assert(std::size(MeterPollHz) == std::size(MeterPaths));
// The most speakers one CREATE_SYS_GROUPS asks for, and the most requests in flight at once
// while the venue is paired.
constexpr int SpeakersPerGroup = 250;
constexpr std::size_t PairingWindow = 32;
// What a reply may take on a live connection (a venue's structure edit at 1,000 speakers among it).
constexpr auto ReplyTimeout = seconds(120);
// A simulator process killed is started again after this.
constexpr auto KilledFor = seconds(2);
constexpr int RestartedPerFault = 10;
// Below the ephemeral range: no outgoing connection takes it.
constexpr int LoudspeakerPort = 4300;
// The first five of the six are superseded by the sixth, the one that is checked.
constexpr int SetsPerBurstSpeaker = 6;
// A set not on its loudspeaker after the settle time is late; after this many settle times, lost.
constexpr int LostAfterSettles = 10;

volatile std::sig_atomic_t stopAsked = 0;

// Runs the event loop until the condition holds, the time is up or a stop is asked.
template <class Condition>
bool Pump(Condition condition, Clock::duration timeout, bool stoppable = true)
{
    // The condition is tested before the clock and the stop flag, so one that already holds gives
    // true even with no time left. It may run more than once and may pump events itself, so the
    // time-out is noticed only between two tests.
    const auto until = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() >= until || (stoppable && stopAsked))
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Children die with this process: nothing the soak starts outlives it.
void DieWithParent()
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
}

// One simulated loudspeaker with the venue speaker paired to it. It takes a set only while busy,
// excluded and needsLook are all false. Maps, checks and callbacks hold its index in the device
// list, which is filled once at the start, so an index stays valid for the run.
struct Loudspeaker {
    QString name, address, guid;
    int port = 0;
    int process = 0; // which simulator process holds it
    int local = 0;   // its index there
    QString speaker; // the venue speaker paired to it
    bool online = false;
    bool excluded = false;  // its process is being killed and started again
    bool needsLook = false; // restarted or started again: online again?
    bool busy = false;      // a set to it is in flight or checked
    bool looking = false;   // its online state is being asked
    Clock::time_point nextLook{};
    bool neverOnline = false; // not online when the faults began: left out of them
};

// A simulator process with its command line on standard input.
class SimulatorProcess {
public:
    SimulatorProcess(QString program, QStringList arguments, QString folder, QString errorLog)
        : program(std::move(program)),
          arguments(std::move(arguments)),
          folder(std::move(folder)),
          errorLog(std::move(errorLog))
    {}

    // Serves for the first start and for one after a kill: state left from the previous process is
    // cleared, so ready and listed describe the new one. Output is appended to the same error log.
    // True means the process was launched; its loudspeakers are there once ready turns true.
    bool Start()
    {
        ready = false;
        buffer.clear();
        listed.clear();
        process = std::make_unique<QProcess>();
        process->setProgram(program);
        process->setArguments(arguments);
        process->setWorkingDirectory(folder);
        process->setStandardErrorFile(errorLog, QIODevice::Append);
        process->setChildProcessModifier(DieWithParent);
        QObject::connect(process.get(), &QProcess::readyReadStandardOutput, [this] { Read(); });
        process->start();
        return process->waitForStarted(30000);
    }

    void Kill()
    {
        if (!process)
            return;
        process->kill();
        process->waitForFinished(30000);
        // The process object goes before the callbacks run, so one that asks again sees no running
        // process and hears null at once.
        process.reset();
        // What was asked of it is answered by nobody now.
        std::deque<std::function<void(const QString*)>> unanswered;
        // Taken out first, so the list is empty for the next process and no late line is matched
        // to an old question.
        unanswered.swap(answers);
        for (auto& answer : unanswered)
            answer(nullptr);
    }

    bool Running() const { return process && process->state() == QProcess::Running; }

    // One command; the answer line (after "=") or null when the process went first.
    void Ask(const QString& command, std::function<void(const QString*)> answer)
    {
        // Here the callback runs before Ask returns, so a caller must have its own state ready
        // beforehand.
        if (!Running()) {
            answer(nullptr);
            return;
        }
        // Questions carry no number: answers are matched by order alone, which holds as long as
        // the simulator answers each command with one "=" line in turn.
        answers.push_back(std::move(answer));
        process->write((command + "\n").toUtf8());
    }

    bool ready = false;
    std::vector<QStringList> listed; // name, address, port, guid
    std::size_t Waiting() const { return answers.size(); }

private:
    void Read()
    {
        // A read may end in the middle of a line; the rest stays in the buffer for the next one.
        buffer += process->readAllStandardOutput();
        // A line is at most a few kilobytes (a device line, an answer); longer is not the simulator's.
        constexpr qsizetype MostLine = 64 * 1024;
        for (qsizetype end = buffer.indexOf('\n'); end >= 0; end = buffer.indexOf('\n')) {
            const QString line = QString::fromUtf8(buffer.left(end));
            buffer.remove(0, end + 1);
            Line(line);
        }
        if (buffer.size() > MostLine)
            buffer.clear();
    }

    void Line(const QString& line)
    {
        if (!ready) {
            if (line == QLatin1String("ready")) {
                ready = true;
                return;
            }
            // Taken from the end, because more words may stand before the last four; the third
            // from last must be a loopback address, which keeps other start-up lines out.
            const QStringList words = line.split(' ', Qt::SkipEmptyParts);
            if (words.size() >= 4 && words[words.size() - 3].startsWith("127."))
                listed.push_back(words.mid(words.size() - 4));
            return;
        }
        if (!line.startsWith('=') || answers.empty())
            return; // the library's own log lines may share the output
        // Moved out and popped before the call, as the callback may ask something and append to
        // the same queue.
        auto answer = std::move(answers.front());
        answers.pop_front();
        const QString text = line.mid(1);
        answer(&text);
    }

    QString program;
    QStringList arguments;
    QString folder, errorLog;
    std::unique_ptr<QProcess> process;
    QByteArray buffer;
    std::deque<std::function<void(const QString*)>> answers;
};

// One request and its reply (empty when none came).
QJsonObject Ask(ControlClient& client, const QString& topic, const QJsonObject& data,
                Clock::duration timeout = ReplyTimeout)
{
    // The callback writes to these locals, which is why no way out may leave it registered.
    QJsonObject answer;
    bool done = false;
    const QString commandId = client.Send(topic, data, [&](const QJsonObject* message) {
        if (message)
            answer = *message;
        done = true;
    });
    // ExpireLate is not called in this wait, so a timeout longer than the client's own, such as
    // 600 s for a venue edit, holds in full.
    Pump([&] { return done || client.Closed(); }, timeout);
    // Reached on a time-out, a stop or a closed connection; the caller then gets an empty object,
    // whose status reads as 0.
    if (!done)
        client.Forget(commandId); // a reply after the wait must not reach this frame
    return answer;
}

int Status(const QJsonObject& reply)
{
    // A missing status gives 0, so an empty reply counts as a failure wherever 200 is asked for.
    return reply.value("status").toInt();
}

QString Compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A point-source group of `speakers` speakers at one position.
QJsonObject GroupRequest(int group, int speakers)
{
    // BuildVenue derives the same names again to read the group's speakers, so both places must
    // agree: group 2 is SOAK2, its position SOAK2-P1.
    const QString guid = "SOAK" + QString::number(group);
    const QString position = guid + "-P1";
    const QJsonObject data{{"systemGroupGuid", guid},
                           {"name", "Soak " + QString::number(group)},
                           {"groupType", 3},
                           {"symmetry", 0},
                           {"hwLinked", false},
                           {"color", 1},
                           {"positions", QJsonArray{QJsonObject{{"positionId", position},
                                                                {"systemGroupGuid", guid},
                                                                {"x", group * 2},
                                                                {"y", 0},
                                                                {"name", position},
                                                                {"orientation", 0}}}},
                           {"speakerType", "POINT-MODEL-A"},
                           {"section", 1},
                           {"speakerCount", speakers}};
    return QJsonObject{{"command", "CREATE_SYS_GROUPS"}, {"groupData", data}};
}

QJsonObject Parameter(const char* command, const QString& guid, const QString& path)
{
    return QJsonObject{{"command", command}, {"idInfo", QJsonObject{{"deviceGuid", guid}, {"path", path}}}};
}

// A set whose reply said it is done: checked on the loudspeaker until it holds the value.
struct Check {
    int device = 0;
    QString path;
    QString expected;
    Clock::time_point confirmed;
    // The process's epoch when the set was sent; a different one now means that the process has
    // been killed in between.
    std::uint64_t epoch = 0;
    bool asking = false;
    bool late = false; // past the settle time and not yet held
};

// Holds the whole state of one run and is used for a single Go. Callbacks given to the client and
// the simulators capture this object, so Finish drops and kills both before the object goes.
class SoakRun {
public:
    // The seed is fixed, so the generator yields the same numbers in each run, though the devices
    // they pick depend on which are free then. The options are kept by reference and must outlive
    // the run.
    SoakRun(const Options& options, std::ostream& log) : options(options), log(log), random(139) {}

    Outcome Go()
    {
        // The chain stops at the first step that returns false; the meters are subscribed and the
        // figures of the soak filled in only after the last one succeeds.
        if (!MakeWorkFolder() || !StartSimulators() || !StartProgram() || !Connect() || !WaitConnected() ||
            !BuildVenue() || !Pair() || !WaitOnline())
            return Finish();
        SubscribeMeters();
        outcome.started = true;
        Soak();
        return Finish();
    }

private:
    bool Fail(const std::string& why)
    {
        if (outcome.why.empty())
            outcome.why = why;
        log << "soak: " << why << std::endl;
        return false;
    }

    bool MakeWorkFolder()
    {
        // mkdtemp writes the folder's real name over the six X in place, so the string must be
        // writable and is read again afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "malvent-soak-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            return Fail("cannot make a work folder");
        work = pattern;
        log << "soak: work folder " << work.string() << std::endl;
        return true;
    }

    bool StartSimulators()
    {
        // Rounded up: 600 loudspeakers at 250 a process give (600 + 249) / 250 = 3 processes, the
        // last with 100.
        const int processes = (options.devices + options.perProcess - 1) / options.perProcess;
        for (int p = 0; p < processes; ++p) {
            const int first = p * options.perProcess;
            const int here = std::min(options.perProcess, options.devices - first);
            const std::filesystem::path folder = work / ("devices-" + std::to_string(p));
            std::filesystem::create_directories(folder);
            // The number is spread over three octets: the third process of 250 starts at index
            // 500, so n is 502 and the last two octets are 1 and 246.
            const int n = first + 2; // 127.0.0.2 onwards, as the run script numbers them
            const QString base = QString("127.%1.%2.%3").arg((n >> 16) & 255).arg((n >> 8) & 255).arg(n & 255);
            QStringList arguments{"--count", QString::number(here), "--first-index", QString::number(first),
                                  "--base-address", base, "--model", "P6", "--meter-rate",
                                  QString::number(options.meterRate), "--work-folder",
                                  QString::fromStdString(folder.string()), "--offline-ms", "2000",
                                  // One port on every address: a process started again listens
                                  // where the program looks for its loudspeakers.
                                  "--port", QString::number(LoudspeakerPort), "--commands", "1"};
            // Only the first process hears broadcast requests: the port is one.
            if (p > 0)
                arguments << "--request-port"
                          << "0";
            simulators.push_back(std::make_unique<SimulatorProcess>(
                QString::fromStdString(options.simulator), arguments, QString::fromStdString(folder.string()),
                QString::fromStdString((work / ("devicesim-" + std::to_string(p) + ".log")).string())));
            if (!simulators.back()->Start())
                return Fail("devicesim did not start");
        }
        // An ended process also satisfies the wait, so an early exit is noticed at once and
        // reported below instead of after ten minutes.
        if (!Pump(
                [&] {
                    return std::all_of(simulators.begin(), simulators.end(),
                                       [](const auto& s) { return s->ready || !s->Running(); });
                },
                seconds(600)))
            return Fail("the simulators were not ready in ten minutes");
        for (std::size_t p = 0; p < simulators.size(); ++p) {
            if (!simulators[p]->Running())
                return Fail("a simulator process ended at start (see devicesim-" + std::to_string(p) + ".log)");
            // Counted in the order the process listed its loudspeakers; the get and restart
            // commands name them by this number.
            int local = 0;
            for (const QStringList& words : simulators[p]->listed) {
                Loudspeaker device;
                device.name = words[0];
                device.address = words[1];
                device.port = words[2].toInt();
                device.guid = words[3];
                device.process = static_cast<int>(p);
                device.local = local++;
                devices.push_back(device);
            }
        }
        // Each later step pairs loudspeakers, speakers and counts by index, so a short or long
        // list ends the run here.
        if (static_cast<int>(devices.size()) != options.devices)
            return Fail("the simulators listed " + std::to_string(devices.size()) + " loudspeakers");
        for (std::size_t i = 0; i < devices.size(); ++i)
            byGuid[devices[i].guid] = static_cast<int>(i);
        // One epoch per process, raised at each kill, by which a set can tell that its loudspeaker
        // has lost its values.
        epochs.assign(simulators.size(), 0);
        log << "soak: " << devices.size() << " simulated loudspeakers in " << simulators.size() << " processes"
            << std::endl;
        return true;
    }

    // The program as the run script starts it beside its loudspeakers, with its folders in the
    // work folder and no window on screen.
    bool StartProgram()
    {
        const auto path = [&](const char* name) { return QString::fromStdString((work / name).string()); };
        std::filesystem::create_directories(work / "runtime");
        std::filesystem::permissions(work / "runtime", std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        // The caller's environment is kept and just these entries replaced, so search paths and
        // the like still reach the program.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", path("home"));
        environment.insert("XDG_DATA_HOME", path("data"));
        environment.insert("XDG_CONFIG_HOME", path("config"));
        environment.insert("XDG_STATE_HOME", path("state"));
        environment.insert("XDG_CACHE_HOME", path("cache"));
        environment.insert("XDG_RUNTIME_DIR", path("runtime"));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        if (::geteuid() == 0)
            environment.insert("QTWEBENGINE_DISABLE_SANDBOX", "1"); // the engine refuses root otherwise
        QString targets;
        for (const Loudspeaker& device : devices)
            targets += (targets.isEmpty() ? "" : ",") + device.address + ":" + QString::number(device.port);
        environment.insert("MALVENT_DEVICE_LISTENER", "127.0.0.1:0");
        environment.insert("MALVENT_DISCOVERY_TARGETS", targets);
        program.setProgram(QString::fromStdString(options.program));
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(QString::fromStdString(work.string()));
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.setStandardOutputFile(path("program.out"));
        // A session of its own, so that its helpers (the web engine's) end with it.
        program.setChildProcessModifier([] {
            ::setsid();
            DieWithParent();
        });
        program.start();
        if (!program.waitForStarted(30000))
            return Fail("the program did not start");
        started = Clock::now();
        return true;
    }

    std::filesystem::path LogFolder() const { return work / "state" / "malvent" / "Logs"; }

    bool LogHas(const std::string& text) const
    {
        // With the error code, a log folder that does not exist yet gives an empty walk instead of
        // an exception.
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(LogFolder(), error))
            if (entry.path().extension() == ".log" && ReadText(entry.path()).find(text) != std::string::npos)
                return true;
        return false;
    }

    bool ProgramRunning() const { return program.state() == QProcess::Running; }

    bool Connect()
    {
        // A match holds iterators into the text it was found in. The text is therefore declared
        // out here and must stay unchanged until the port and the secret have been copied below.
        std::smatch port, secret;
        std::string access;
        const bool written = Pump(
            [&] {
                // Read afresh on each turn: a file half written matches one pattern or none, and
                // the wait goes on until both match the same text.
                access = ReadText(work / "runtime" / "malvent-control-api.json");
                return !ProgramRunning() ||
                       (std::regex_search(access, port, std::regex("\"port\":(\\d{1,5})")) &&
                        std::regex_search(access, secret, std::regex("\"secret\":\"([0-9a-f]{64})\"")));
            },
            seconds(180));
        if (!written || !ProgramRunning())
            return Fail("the program left no access to its control API");
        controlPort = static_cast<quint16>(std::stoul(port[1]));
        controlSecret = QString::fromStdString(secret[1]);
        if (!NewClient())
            return Fail("the control API took no client");
        // The window's page starts the venue (a new one); the soak's venue comes after it.
        if (!Pump([&] { return !ProgramRunning() || LogHas("\"Command Received: NEW_CONFIG\""); }, seconds(300)) ||
            !ProgramRunning())
            return Fail("the page did not start a venue");
        log << "soak: program up after " << Elapsed() << " s" << std::endl;
        return true;
    }

    bool NewClient()
    {
        // Made once and handed to each later client, so after a reconnect an unchanged value
        // pushed again is still a repeat. Its size comes from the device list, which is complete
        // by now.
        if (!meters)
            meters = std::make_shared<MeterCounter>(devices.size() * MetersPerDevice);
        for (int attempt = 0; attempt < 30; ++attempt) {
            client = std::make_unique<ControlClient>(meters, ReplyTimeout);
            client->Open(controlPort, controlSecret);
            if (Pump([&] { return client->Connected() || client->Closed(); }, seconds(30)) && client->Connected())
                return true;
            Pump([] { return false; }, seconds(1));
        }
        return false;
    }

    double Elapsed() const { return std::chrono::duration<double>(Clock::now() - started).count(); }

    // Which loudspeakers the program lists as connected.
    std::set<int> ListedConnected()
    {
        // An unanswered request gives an empty set, the same as no connection at all; the caller
        // asks again.
        std::set<int> connected;
        const QJsonObject reply = Ask(*client, "DEVICE_DISCOVERY", {{"command", "GET_DISCOVERED"}});
        for (const QJsonValue& entry : reply.value("data").toObject().value("deviceList").toArray()) {
            const QJsonObject record = entry.toObject();
            // Devices the simulators did not list are passed over, so the count compared with the
            // device list cannot be raised by strangers.
            const auto found = byGuid.find(record.value("guid").toString());
            if (found != byGuid.end() && record.value("connected").toBool())
                connected.insert(found->second);
        }
        return connected;
    }

    bool WaitConnected()
    {
        std::size_t seen = 0;
        const bool all = Pump(
            [&] {
                seen = ListedConnected().size();
                // The comma expression pauses two seconds and then yields false, so the list is
                // asked about every two seconds while the count is short.
                return seen == devices.size() || !ProgramRunning() || (Pump([] { return false; }, seconds(2)), false);
            },
            seconds(900));
        if (!all)
            return Fail("the program connected " + std::to_string(seen) + " of " + std::to_string(devices.size()) +
                        " loudspeakers");
        log << "soak: every loudspeaker connected after " << Elapsed() << " s" << std::endl;
        return true;
    }

    QString VenueValue(const QString& path)
    {
        QJsonObject request = Parameter("GET_PARAMETER", VenueModel, path);
        request.insert("format", "string");
        // A failed request ends as an empty string through each of the missing levels.
        return Ask(*client, "PARAMETER", request).value("data").toObject().value("value").toVariant().toString();
    }

    bool BuildVenue()
    {
        int group = 0;
        // With 600 devices the groups hold 250, 250 and 100; the n-th speaker of a group goes to
        // the n-th loudspeaker from first.
        for (std::size_t first = 0; first < devices.size(); first += SpeakersPerGroup) {
            ++group;
            const int count = static_cast<int>(std::min<std::size_t>(SpeakersPerGroup, devices.size() - first));
            const QJsonObject created = Ask(*client, "VENUE_STRUCTURE", GroupRequest(group, count), seconds(600));
            if (Status(created) != 200)
                return Fail("CREATE_SYS_GROUPS " + std::to_string(group) + ": " + Compact(created).toStdString());
            const QString guid = "SOAK" + QString::number(group);
            const QStringList speakers = VenueValue("venue/systemgroups/" + guid + "/positions/" + guid + "-P1/devices")
                                             .split(',', Qt::SkipEmptyParts);
            if (speakers.size() != count)
                return Fail("group " + std::to_string(group) + " holds " + std::to_string(speakers.size()) +
                            " speakers");
            for (int i = 0; i < count; ++i)
                devices[first + static_cast<std::size_t>(i)].speaker = speakers[i];
        }
        log << "soak: venue of " << devices.size() << " speakers after " << Elapsed() << " s" << std::endl;
        return true;
    }

    // Each speaker matched with its loudspeaker and taken online, sending the speaker's values.
    bool Pair()
    {
        // The callbacks below write to these locals. Once done equals the device count, each
        // device has had its last reply and none of them is outstanding; the failure path has to
        // see to that itself.
        std::size_t next = 0, done = 0;
        std::string refused;
        const auto goOnline = [&](std::size_t i) {
            client->Send("VEYRA", {{"command", "GO_ONLINE"}, {"simulatedId", devices[i].speaker}, {"receive", false}},
                         [&, i](const QJsonObject* reply) {
                             // A device counts as done once: here, or in the MATCH callback when
                             // the match was refused and no GO_ONLINE was sent.
                             ++done;
                             if ((!reply || Status(*reply) != 200) && refused.empty())
                                 refused = "GO_ONLINE " + devices[i].speaker.toStdString() + ": " +
                                           (reply ? Compact(*reply).toStdString() : "no reply");
                         });
        };
        const bool paired = Pump(
            [&] {
                // Pending covers both kinds of request. A successful match sends GO_ONLINE from
                // its callback, which takes the place its MATCH has just left, so the window is
                // not exceeded.
                while (next < devices.size() && client->Pending() < PairingWindow) {
                    const std::size_t i = next++;
                    client->Send(
                        "VEYRA",
                        {{"command", "MATCH"}, {"simulatedId", devices[i].speaker}, {"physicalId", devices[i].guid}},
                        [&, i](const QJsonObject* reply) {
                            if (reply && Status(*reply) == 200) {
                                goOnline(i);
                                return;
                            }
                            ++done;
                            if (refused.empty())
                                refused = "MATCH " + devices[i].speaker.toStdString() + ": " +
                                          (reply ? Compact(*reply).toStdString() : "no reply");
                        });
                }
                // Turns a reply that is overdue into a null one, which is recorded as a refusal
                // and ends the wait.
                client->ExpireLate();
                return done == devices.size() || !refused.empty() || client->Closed();
            },
            seconds(1800));
        if (!paired || !refused.empty()) {
            const std::string why = refused.empty() ? "pairing did not end" : refused;
            // Nothing left in flight may call back into this frame.
            client->Drop();
            return Fail(why);
        }
        return true;
    }

    // Asks the program whether each speaker still to look at is online, a window of requests at a
    // time without waiting for them; takes one that is not online again once its loudspeaker is
    // listed connected, as a user would.
    void LookOnline(bool takeOnline)
    {
        // One list request at a time. The callback clears the flag even for a null reply, so a
        // dropped connection does not block later requests.
        if (takeOnline && !listing) {
            listing = true;
            client->Send("DEVICE_DISCOVERY", {{"command", "GET_DISCOVERED"}}, [this](const QJsonObject* reply) {
                listing = false;
                if (!reply)
                    return;
                connectedNow.clear();
                for (const QJsonValue& entry : reply->value("data").toObject().value("deviceList").toArray()) {
                    const QJsonObject record = entry.toObject();
                    const auto found = byGuid.find(record.value("guid").toString());
                    if (found != byGuid.end() && record.value("connected").toBool())
                        connectedNow.insert(found->second);
                }
            });
        }
        // Starts from the front on each call and stops when 32 looks are out; devices just asked
        // are skipped by their nextLook, so later ones get their turn.
        for (std::size_t i = 0; i < devices.size() && looking < PairingWindow; ++i) {
            Loudspeaker& device = devices[i];
            if (!device.needsLook || device.excluded || device.looking || Clock::now() < device.nextLook)
                continue;
            device.looking = true;
            device.nextLook = Clock::now() + seconds(2); // one look in two seconds: no flood of asks
            ++looking;
            const int index = static_cast<int>(i);
            client->Send("VEYRA", {{"command", "GET_SIMULATED_DEVICE_INFO"}, {"simulatedId", device.speaker}},
                         [this, index, takeOnline](const QJsonObject* reply) {
                             Loudspeaker& target = devices[static_cast<std::size_t>(index)];
                             // Cleared before the null test, as a dropped request must also give
                             // its place in the window back.
                             target.looking = false;
                             --looking;
                             if (!reply)
                                 return;
                             target.online = reply->value("data").toObject().value("online").toBool();
                             if (target.online) {
                                 target.needsLook = false;
                                 return;
                             }
                             // Not online: the request is repeated just for a loudspeaker on the
                             // last list of connected ones, and not in the first minute of
                             // WaitOnline, which passes false.
                             if (!takeOnline || !connectedNow.count(index))
                                 return;
                             // A pairing takes a while: asked again half a minute on at the soonest.
                             target.nextLook = Clock::now() + seconds(30);
                             client->Send(
                                 "VEYRA",
                                 {{"command", "GO_ONLINE"}, {"simulatedId", target.speaker}, {"receive", false}},
                                 [this](const QJsonObject* answer) {
                                     if (answer && Status(*answer) == 200)
                                         ++takenOnlineAgain;
                                 });
                         });
        }
    }

    // Every speaker online, or as many as go online within the wait: the run goes on with those,
    // and the others (reported) take no sets.
    bool WaitOnline()
    {
        // From here needsLook means not yet seen online; LookOnline clears it one by one, and the
        // wait is over when none is left.
        for (Loudspeaker& device : devices)
            device.needsLook = true;
        const auto waiting = [&] {
            return static_cast<std::size_t>(
                std::count_if(devices.begin(), devices.end(), [](const Loudspeaker& d) { return d.needsLook; }));
        };
        auto nextReport = Clock::now() + seconds(30);
        // A pairing can fail on a loaded machine (its loudspeaker late to answer): a minute after
        // asking, a speaker whose loudspeaker is listed connected is asked again, as a user would.
        const auto askAgain = Clock::now() + seconds(60);
        // The result is not used: running out of time is no failure here, and what is still marked
        // is sorted out below.
        Pump(
            [&] {
                LookOnline(Clock::now() >= askAgain);
                client->ExpireLate();
                if (Clock::now() >= nextReport) {
                    log << "soak: " << waiting() << " speakers not online yet after " << Elapsed() << " s" << std::endl;
                    nextReport += seconds(30);
                }
                return waiting() == 0 || !ProgramRunning() || client->Closed();
            },
            seconds(900));
        if (!ProgramRunning() || client->Closed())
            return Fail("the program went while the speakers went online");
        outcome.neverOnline = waiting();
        for (Loudspeaker& device : devices)
            if (device.needsLook) {
                device.excluded = true; // never set, never restarted, never counted for meters
                // Remembered apart from excluded, because a kill and restart of the process sets
                // and clears excluded but must leave these out.
                device.neverOnline = true;
                device.needsLook = false;
            }
        if (outcome.neverOnline > 0)
            log << "soak: " << outcome.neverOnline << " speakers did not go online in 15 minutes: they take no sets"
                << std::endl;
        log << "soak: speakers paired and online after " << Elapsed() << " s" << std::endl;
        return true;
    }

    void SubscribeMeters()
    {
        // In requests of a few hundred subscriptions, as a meters view asks for its rows.
        QJsonArray list;
        const auto send = [&] {
            if (list.isEmpty())
                return;
            // Posted without waiting for a reply; a new connection has to subscribe again, which
            // DropClient does.
            client->Post("PARAMETER", {{"command", "SUBSCRIBE_PARAMETERS"}, {"parameters", list}});
            list = QJsonArray();
        };
        // Each device adds seven entries, so a request closes after 100 devices with 700
        // subscriptions, and a device's meters are not split over two requests.
        for (const Loudspeaker& device : devices) {
            for (const char* path : MeterPaths)
                list.append(QJsonObject{{"idInfo", QJsonObject{{"deviceGuid", device.speaker}, {"path", path}}},
                                        {"format", "number"}});
            if (list.size() >= 700)
                send();
        }
        send();
    }

    // --- the soak itself ---

    void Soak()
    {
        const auto begin = Clock::now();
        const auto end = begin + seconds(options.seconds);
        auto nextSample = begin;
        auto nextFault = begin + seconds(options.faultPeriod);
        auto nextSet = begin;
        auto nextCheck = begin;
        auto nextLook = begin;
        meterSince = begin;
        meters->Take(); // what came while the speakers went online is not the soak's
        cpuAtStart = 0;
        if (const auto use = ReadProcessUse(static_cast<pid_t>(program.processId())))
            cpuAtStart = use->cpuSeconds;
        soakBegin = begin;
        std::ofstream record;
        if (!options.recordFile.empty()) {
            record.open(options.recordFile);
            record << "seconds\tresident_mb\tcpu_cores\tsets_sent\tconfirmed\tverified\tlost\tmeters_delivered\t"
                      "meters_expected\tmeters_polled\n";
        }
        double lastCpu = cpuAtStart;
        auto lastSample = begin;
        while (Clock::now() < end && !stopAsked) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
            const auto now = Clock::now();
            if (!ProgramRunning()) {
                Fail("the program ended during the soak");
                return;
            }
            if (client->Closed() && !reconnecting) {
                Fail("the program closed the client's connection");
                return;
            }
            // Faults, sets and samples step from their last due time, so a slow turn is caught up,
            // one per turn; checks and looks are paced from now and are not.
            if (now >= nextFault) {
                Fault();
                nextFault += seconds(options.faultPeriod);
            }
            if (options.setsPerSecond > 0 && now >= nextSet) {
                SteadySet();
                // 2 a second gives 500 ms; the whole-number division makes 3 a second 333 ms.
                nextSet += std::chrono::milliseconds(1000 / options.setsPerSecond);
            }
            if (now >= nextCheck) {
                RunChecks();
                client->ExpireLate();
                nextCheck = now + std::chrono::milliseconds(500);
            }
            if (now >= nextLook) {
                LookOnline(true);
                BringBackKilled();
                nextLook = now + seconds(5);
            }
            if (now >= nextSample) {
                const double at = std::chrono::duration<double>(now - begin).count();
                const double window = std::chrono::duration<double>(now - lastSample).count();
                const auto use = ReadProcessUse(static_cast<pid_t>(program.processId()));
                if (use) {
                    if (outcome.residentStart == 0)
                        outcome.residentStart = use->residentBytes;
                    outcome.residentEnd = use->residentBytes;
                    outcome.residentPeak = std::max(outcome.residentPeak, use->residentBytes);
                    // Hours on the x axis make the slope come out in bytes per hour.
                    residentSamples.emplace_back(at / 3600.0, static_cast<double>(use->residentBytes));
                }
                // Before the log line, so that the meter totals in it reach up to this sample.
                AccountMeters(now);
                // Processor seconds over wall seconds: 5 s used in a 10 s window is 0.5 cores;
                // with no reading 0 is shown.
                const double cores = use && window > 0 ? (use->cpuSeconds - lastCpu) / window : 0;
                if (use)
                    lastCpu = use->cpuSeconds;
                lastSample = now;
                log << "soak: " << static_cast<int>(at) << " s  rss " << (use ? use->residentBytes >> 20 : 0)
                    << " MB  cpu " << cores << " cores  sets " << outcome.setsSent << " sent, " << outcome.setsConfirmed
                    << " confirmed, " << outcome.setsVerified << " on their loudspeaker, " << outcome.setsLost
                    << " lost  meters " << outcome.metersDelivered << " of " << outcome.metersExpected << " ("
                    << outcome.metersPolled << " at their polls)" << std::endl;
                if (record.is_open())
                    record << static_cast<int>(at) << '\t' << (use ? use->residentBytes >> 20 : 0) << '\t' << cores
                           << '\t' << outcome.setsSent << '\t' << outcome.setsConfirmed << '\t' << outcome.setsVerified
                           << '\t' << outcome.setsLost << '\t' << outcome.metersDelivered << '\t'
                           << outcome.metersExpected << '\t' << outcome.metersPolled << std::endl;
                nextSample += seconds(options.samplePeriod);
            }
        }
        // The last sets get their settle time; nothing new is sent.
        Pump(
            [&] {
                // The wait is bounded by 30 * 10 + 120 = 420 s with the default settle time. Its
                // last argument makes it ignore a stop, so an interrupted run still settles its
                // sets.
                RunChecks();
                client->ExpireLate();
                // Both are needed: a set still in flight may yet become a check when its reply
                // comes.
                return checks.empty() && setsInFlight == 0;
            },
            seconds(options.settleSeconds) * LostAfterSettles + ReplyTimeout, false);
        AccountMeters(Clock::now());
        for (const Check& check : checks)
            LoseCheck(check, "still unchecked at the end");
        checks.clear();
    }

    // Meter values of the window against what the live loudspeakers moved in it.
    void AccountMeters(Clock::time_point now)
    {
        // Must be called before excluded changes for a device, since the whole window is weighed
        // by the flags as they stand now.
        const double window = std::chrono::duration<double>(now - meterSince).count();
        std::size_t live = 0;
        for (const Loudspeaker& device : devices)
            live += device.excluded ? 0 : 1;
        const MeterCounter::Counts counted = meters->Take();
        outcome.metersDelivered += counted.values;
        outcome.meterPushes += counted.pushes;
        // Ten seconds, 1,000 live loudspeakers, 7 meters at 10 Hz: 700,000 values moved.
        outcome.metersExpected += static_cast<std::uint64_t>(
            std::llround(window * static_cast<double>(live) * MetersPerDevice * options.meterRate));
        double polled = 0;
        for (const double poll : MeterPollHz)
            polled += std::min<double>(options.meterRate, poll);
        // In the same ten seconds the polls carry 5 * 10 + 2 * 0.5 = 51 values a second for each
        // loudspeaker, 510,000 in all.
        outcome.metersPolled += static_cast<std::uint64_t>(std::llround(window * static_cast<double>(live) * polled));
        meterSince = now;
    }

    // Speakers that take a set now: none in flight to them, and online as far as the soak last
    // heard. A set to a speaker that is not online is a change of the design alone, not one its
    // loudspeaker is to hold.
    std::vector<int> FreeDevices()
    {
        std::vector<int> free;
        for (std::size_t i = 0; i < devices.size(); ++i)
            if (!devices[i].busy && !devices[i].excluded && !devices[i].needsLook)
                free.push_back(static_cast<int>(i));
        return free;
    }

    // One set as the page sends it; its reply decides whether it is checked on the loudspeaker.
    void SendSet(int index, const char* path, const QJsonValue& value, const char* format, const QString& expected,
                 bool checked)
    {
        Loudspeaker& device = devices[static_cast<std::size_t>(index)];
        // Taken now, not at the reply, so that no other set goes to this speaker meanwhile; it is
        // freed when the checked set is refused, unanswered, held, lost or voided.
        device.busy = true;
        QJsonObject request = Parameter("SET_PARAMETER", device.speaker, path);
        request.insert("value", value);
        request.insert("format", format);
        ++outcome.setsSent;
        ++setsInFlight;
        // Noted at sending: if the process is killed before the reply comes, the check is born
        // outdated and is voided, not lost.
        const std::uint64_t epoch = epochs[static_cast<std::size_t>(device.process)];
        const std::uint64_t connection = connections;
        const QString pathText = path;
        const auto sent = Clock::now();
        client->Send("PARAMETER", request, [=, this](const QJsonObject* reply) {
            Loudspeaker& target = devices[static_cast<std::size_t>(index)];
            --setsInFlight;
            if (!reply) {
                // DropClient and Finish raise the number before they drop, so a null from a drop
                // sees a different one, while a null from the time-out sees the same.
                if (connection != connections) {
                    ++outcome.setsWithDroppedClient;
                } else {
                    Lose(index, pathText, expected, "no reply in time");
                    ++outcome.setsUnanswered;
                }
                // In a burst only the last set is checked, and it alone frees the speaker.
                if (checked)
                    target.busy = false;
                return;
            }
            if (Status(*reply) != 200) {
                ++outcome.setsRefused;
                if (refusals.size() < 10)
                    refusals.push_back(Compact(*reply).toStdString());
                if (checked)
                    target.busy = false;
                return;
            }
            ++outcome.setsConfirmed;
            outcome.slowestReply =
                std::max(outcome.slowestReply, std::chrono::duration<double>(Clock::now() - sent).count());
            // An earlier set of a burst: a later value replaces it, so there is nothing to look
            // for on the loudspeaker.
            if (!checked) {
                ++outcome.setsSuperseded;
                return;
            }
            checks.push_back({index, pathText, expected, Clock::now(), epoch, false});
        });
    }

    void SteadySet()
    {
        // With no free speaker this turn's set is left out, not made up later.
        const std::vector<int> free = FreeDevices();
        if (free.empty())
            return;
        const int index = free[std::uniform_int_distribution<std::size_t>(0, free.size() - 1)(random)];
        // The number makes each text new, so a value left from an earlier set cannot pass for this
        // one.
        const QString marker = "soak " + QString::number(++markers);
        SendSet(index, LocationPath, marker, "string", marker, true);
    }

    // Checks every confirmed set on its loudspeaker; a check settles as held or lost.
    void RunChecks()
    {
        // The index moves on just when the entry stays; after an erase the next entry has the same
        // index.
        for (std::size_t c = 0; c < checks.size();) {
            Check& check = checks[c];
            Loudspeaker& device = devices[static_cast<std::size_t>(check.device)];
            // Comes before the asking test, so a check whose process was killed with a question
            // out is voided as well.
            if (check.epoch != epochs[static_cast<std::size_t>(device.process)]) {
                // Its loudspeaker's process was killed since: what it held went with it.
                ++outcome.setsVoided;
                device.busy = false;
                checks.erase(checks.begin() + static_cast<std::ptrdiff_t>(c));
                continue;
            }
            if (check.asking) {
                ++c;
                continue;
            }
            // Set before Ask, which may answer null at once when the process is not running; the
            // callback then finds the entry and clears the flag for the next round.
            check.asking = true;
            const int index = check.device;
            const QString path = check.path;
            simulators[static_cast<std::size_t>(device.process)]->Ask(
                "get " + QString::number(device.local) + " " + path, [this, index, path](const QString* answer) {
                    // Searched anew, because entries may have been erased and the deque moved
                    // since the question went out. Device and path suffice, as busy allows one
                    // check per device.
                    const auto found = std::find_if(checks.begin(), checks.end(), [&](const Check& c) {
                        return c.device == index && c.path == path && c.asking;
                    });
                    if (found == checks.end())
                        return;
                    found->asking = false;
                    const QString prefix =
                        "value " + QString::number(devices[static_cast<std::size_t>(index)].local) + " ";
                    // Kept for the message of a lost check; null leaves an empty text.
                    held[index] = answer ? answer->mid(prefix.size()) : QString();
                    const auto waited = Clock::now() - found->confirmed;
                    // For local index 3 the answer reads "value 3 soak 17"; the part after the
                    // prefix must equal the expected text exactly. A null answer leaves the entry
                    // for the next round, however long it has waited.
                    if (answer && answer->startsWith(prefix) && answer->mid(prefix.size()) == found->expected) {
                        ++outcome.setsVerified;
                        if (found->late)
                            ++outcome.setsHeldLate;
                        devices[static_cast<std::size_t>(index)].busy = false;
                        checks.erase(found);
                    } else if (answer && waited > seconds(options.settleSeconds) * LostAfterSettles) {
                        // Judged on what the loudspeaker answered, never on the clock alone.
                        LoseCheck(*found, "not held long after the settle time");
                        devices[static_cast<std::size_t>(index)].busy = false;
                        checks.erase(found);
                    } else if (answer && waited > seconds(options.settleSeconds) && !found->late) {
                        // With a 30 s settle time a set is late after 30 s and lost after 300 s;
                        // the flag makes it count as late once.
                        found->late = true;
                        ++outcome.setsLate;
                        log << "soak: late set of " << path.toStdString() << " to '" << found->expected.toStdString()
                            << "' on speaker " << devices[static_cast<std::size_t>(index)].speaker.toStdString()
                            << ": not on its loudspeaker after " << options.settleSeconds << " s" << std::endl;
                    }
                });
            ++c;
        }
    }

    void LoseCheck(const Check& check, const char* why)
    {
        // Adds the value last read from the loudspeaker to the reason; a set that had no reply
        // goes to Lose directly and is not in setsLost.
        Lose(check.device, check.path, check.expected,
             why + std::string(", the loudspeaker holds '") + held[check.device].toStdString() + "'");
        ++outcome.setsLost;
    }

    void Lose(int index, const QString& path, const QString& expected, const std::string& why)
    {
        const Loudspeaker& device = devices[static_cast<std::size_t>(index)];
        log << "soak: LOST set of " << path.toStdString() << " to '" << expected.toStdString() << "' on speaker "
            << device.speaker.toStdString() << " (" << device.name.toStdString() << "): " << why << std::endl;
    }

    // --- faults ---

    void Fault()
    {
        ++outcome.faults;
        // Four kinds in turn. At a period of 60 s the first restart comes at 60 s, the drop at 120
        // s, the kill at 180 s, the burst at 240 s, then a restart again.
        switch (faultTurn++ % 4) {
        case 0:
            RestartLoudspeakers();
            break;
        case 1:
            DropClient();
            break;
        case 2:
            KillSimulator();
            break;
        default:
            Burst();
            break;
        }
    }

    void RestartLoudspeakers()
    {
        std::vector<int> live;
        for (std::size_t i = 0; i < devices.size(); ++i)
            if (!devices[i].excluded)
                live.push_back(static_cast<int>(i));
        // Shuffled and then cut, which picks up to ten distinct loudspeakers.
        std::shuffle(live.begin(), live.end(), random);
        live.resize(std::min<std::size_t>(live.size(), RestartedPerFault));
        for (int index : live) {
            Loudspeaker& device = devices[static_cast<std::size_t>(index)];
            // Holds back new sets until the program reports the speaker online again; a set
            // already in flight is still checked.
            device.needsLook = true;
            // The answer is not used, but a callback has to be queued so that the answers after it
            // stay matched to their questions.
            simulators[static_cast<std::size_t>(device.process)]->Ask("restart " + QString::number(device.local),
                                                                      [](const QString*) {});
        }
        log << "soak: fault " << outcome.faults << ": " << live.size() << " loudspeakers restarted" << std::endl;
    }

    void DropClient()
    {
        // Raised before the drop, because the null replies are delivered inside it and compare
        // against it.
        ++connections;
        reconnecting = true;
        const std::size_t inFlight = client->Drop();
        if (!NewClient()) {
            Fail("no new client after the drop");
            return;
        }
        reconnecting = false;
        SubscribeMeters();
        log << "soak: fault " << outcome.faults << ": client dropped with " << inFlight << " requests in flight"
            << std::endl;
    }

    void KillSimulator()
    {
        // Goes round the processes: with 4 of them the fifth kill hits the first again.
        const std::size_t p = killTurn++ % simulators.size();
        // Its loudspeakers moved their meters until now and move nothing while it is away: the
        // window is closed here, not at the next record, which would count them for all of it.
        AccountMeters(Clock::now());
        simulators[p]->Kill();
        // From here each set sent earlier to this process is voided by RunChecks, and a set still
        // in flight will be when confirmed.
        ++epochs[p];
        for (Loudspeaker& device : devices)
            if (device.process == static_cast<int>(p)) {
                // excluded keeps them out of sets, looks and meter counts while the process is
                // away; needsLook stays set beyond that until they are online.
                device.excluded = true;
                device.needsLook = true;
            }
        killed.push_back({p, Clock::now() + KilledFor});
        log << "soak: fault " << outcome.faults << ": simulator process " << p << " killed" << std::endl;
    }

    // A simulator killed is started again with the same loudspeakers; they take sets once the
    // program has them online again.
    void BringBackKilled()
    {
        for (auto entry = killed.begin(); entry != killed.end();) {
            // Not due yet; called about every five seconds, so the process stays away for at least
            // two seconds and often longer.
            if (Clock::now() < entry->second) {
                ++entry;
                continue;
            }
            SimulatorProcess& simulator = *simulators[entry->first];
            // Start returns once the process runs, usually before it is ready; the entry then
            // stays and a later call finds it running and finishes the work.
            if (!simulator.Running() && !simulator.Start()) {
                Fail("a killed simulator did not start again");
                return;
            }
            if (!simulator.ready) {
                ++entry;
                continue;
            }
            AccountMeters(Clock::now()); // from here its loudspeakers move their meters again
            for (Loudspeaker& device : devices)
                if (device.process == static_cast<int>(entry->first))
                    device.excluded = device.neverOnline;
            log << "soak: simulator process " << entry->first << " back after " << Elapsed() << " s" << std::endl;
            entry = killed.erase(entry);
        }
    }

    // As a fader is dragged: several sets in a row to each speaker, the last one checked.
    void Burst()
    {
        std::vector<int> free = FreeDevices();
        std::shuffle(free.begin(), free.end(), random);
        free.resize(std::min<std::size_t>(free.size(), static_cast<std::size_t>(options.burstSpeakers)));
        // Bursts end muted and unmuted by turns, so a speaker set in two bursts running has to
        // change its value in the second.
        const bool endMuted = (bursts++ % 2) == 0;
        for (int index : free)
            for (int step = 0; step < SetsPerBurstSpeaker; ++step) {
                // Alternating, ending on the burst's value.
                const bool mute = ((SetsPerBurstSpeaker - 1 - step) % 2 == 0) == endMuted;
                // For a burst that ends muted the six steps send 0, 1, 0, 1, 0, 1; just the last
                // is checked, against the loudspeaker's own wording.
                SendSet(index, MutePath, mute ? 1 : 0, "number", mute ? "Muted" : "UnMuted",
                        step == SetsPerBurstSpeaker - 1);
            }
        log << "soak: fault " << outcome.faults << ": a burst of " << free.size() * SetsPerBurstSpeaker << " sets to "
            << free.size() << " speakers" << std::endl;
    }

    Outcome Finish()
    {
        if (outcome.started) {
            const double wall = std::chrono::duration<double>(Clock::now() - soakBegin).count();
            // Gives nothing when the program has ended, and the average then keeps its initial
            // value. This has to come before the program is stopped below.
            if (const auto use = ReadProcessUse(static_cast<pid_t>(program.processId())); use && wall > 0)
                outcome.cpuCores = (use->cpuSeconds - cpuAtStart) / wall;
            outcome.seconds = wall;
            // The first sample is the venue freshly up; growth is judged after it.
            if (residentSamples.size() > 2)
                residentSamples.erase(residentSamples.begin());
            outcome.residentSlopePerHour = Slope(residentSamples);
        }
        ++connections; // what is still in flight goes with the client, not with the program
        // Its callbacks touch the device table and the counters, so they are heard here, before
        // the outcome is returned.
        if (client)
            client->Drop();
        if (program.state() != QProcess::NotRunning) {
            // Kept in a variable, since QProcess reports 0 once the process has finished. setsid
            // made this number the process group's too, which is what the negative value below
            // addresses.
            const qint64 pid = program.processId();
            ::kill(static_cast<pid_t>(pid), SIGTERM);
            if (!program.waitForFinished(20000))
                program.kill();
            program.waitForFinished(10000);
            ::kill(static_cast<pid_t>(-pid), SIGKILL); // what is left of its session
        }
        // Ended after the program, whose loudspeakers so stay in place while it shuts down.
        for (auto& simulator : simulators)
            simulator->Kill();
        simulators.clear();
        if (!refusals.empty()) {
            log << "soak: refused sets (first " << refusals.size() << "):" << std::endl;
            for (const std::string& refusal : refusals)
                log << "  " << refusal << std::endl;
        }
        if (takenOnlineAgain > 0)
            log << "soak: speakers taken online again after their loudspeaker came back: " << takenOnlineAgain
                << std::endl;
        if (!work.empty()) {
            if (options.keep || !outcome.Passed()) {
                log << "soak: kept " << work.string() << std::endl;
            } else {
                std::error_code ignored;
                std::filesystem::remove_all(work, ignored);
            }
        }
        return outcome;
    }

    const Options& options;
    std::ostream& log;
    std::mt19937_64 random;
    Outcome outcome;
    std::filesystem::path work;
    std::vector<std::unique_ptr<SimulatorProcess>> simulators;
    std::vector<std::uint64_t> epochs;
    std::vector<Loudspeaker> devices;
    std::map<QString, int> byGuid;
    std::map<int, QString> held; // what each loudspeaker last answered of a checked path
    QProcess program;
    Clock::time_point started = Clock::now(), soakBegin = Clock::now(), meterSince = Clock::now();
    quint16 controlPort = 0;
    QString controlSecret;
    std::shared_ptr<MeterCounter> meters;
    std::unique_ptr<ControlClient> client;
    // Number of the current connection; a set compares its own with this to tell a drop from a
    // time-out.
    std::uint64_t connections = 0;
    bool reconnecting = false;
    std::deque<Check> checks;
    std::vector<std::pair<std::size_t, Clock::time_point>> killed;
    std::vector<std::pair<double, double>> residentSamples;
    std::vector<std::string> refusals;
    std::set<int> connectedNow; // the loudspeakers the program listed connected when last asked
    bool listing = false;
    std::size_t looking = 0;
    std::uint64_t markers = 0, takenOnlineAgain = 0, setsInFlight = 0;
    double cpuAtStart = 0;
    unsigned faultTurn = 0, killTurn = 0, bursts = 0;
};

} // namespace

void AskToStop()
{
    // Called from signal handlers, so it does nothing but set the flag; the waits and the main
    // loop read it.
    stopAsked = 1;
}

bool OnlyLoopback(std::string& others)
{
    // This process's own network namespace (/sys/class/net shows the one sysfs was mounted in).
    std::ifstream in("/proc/self/net/dev");
    // False with no names given: a list that cannot be read is not taken as loopback alone.
    if (!in)
        return false;
    others.clear();
    int lines = 0;
    for (std::string line; std::getline(in, line) && lines < 4096; ++lines) {
        const std::size_t colon = line.find(':');
        if (lines < 2 || colon == std::string::npos)
            continue; // the two heading lines
        // The names are padded on the left: in "  lo: 100" the name starts at 2 and the colon is
        // at 4, which cuts out "lo".
        const std::size_t start = line.find_first_not_of(' ');
        const std::string name = line.substr(start, colon - start);
        if (name != "lo")
            others += (others.empty() ? "" : ", ") + name;
    }
    return others.empty();
}

Outcome Run(const Options& options, std::ostream& log)
{
    SoakRun run(options, log);
    Outcome outcome = run.Go();
    if (stopAsked && outcome.why.empty())
        outcome.why = "stopped by a signal after " + std::to_string(static_cast<int>(outcome.seconds)) + " s";
    // The counters are totals of the run. A shift by 20 turns bytes into MB of 1,048,576; the
    // percentages are 0 when nothing was expected, as with a meter rate of 0.
    log << "soak: " << (outcome.Passed() ? "PASSED" : "FAILED") << " after " << outcome.seconds << " s of faults ("
        << outcome.faults << " faults)\n"
        << "  resident memory " << (outcome.residentStart >> 20) << " MB at start, " << (outcome.residentEnd >> 20)
        << " MB at the end, " << (outcome.residentPeak >> 20) << " MB at most; slope "
        << outcome.residentSlopePerHour / (1 << 20) << " MB/h\n"
        << "  processor " << outcome.cpuCores << " cores\n"
        << "  sets " << outcome.setsSent << " sent, " << outcome.setsConfirmed << " confirmed, " << outcome.setsVerified
        << " held by their loudspeaker, " << outcome.setsSuperseded << " superseded in a burst, " << outcome.setsRefused
        << " refused, " << outcome.setsWithDroppedClient << " gone with a dropped client, " << outcome.setsVoided
        << " voided by a killed simulator\n"
        << "  sets late (past the settle time, then held) " << outcome.setsHeldLate << " of " << outcome.setsLate
        << " late\n"
        << "  sets lost " << outcome.setsLost << ", unanswered " << outcome.setsUnanswered
        << "; the slowest confirmation " << outcome.slowestReply << " s\n"
        << "  meter values " << outcome.metersDelivered << " delivered of " << outcome.metersExpected << " moved ("
        << (outcome.metersExpected
                ? 100.0 * static_cast<double>(outcome.metersDelivered) / static_cast<double>(outcome.metersExpected)
                : 0.0)
        << " %), of " << outcome.metersPolled << " the polls can carry ("
        << (outcome.metersPolled
                ? 100.0 * static_cast<double>(outcome.metersDelivered) / static_cast<double>(outcome.metersPolled)
                : 0.0)
        << " %); " << outcome.meterPushes << " meter pushes in all (a value pushed again counts once above)\n";
    if (outcome.neverOnline > 0)
        log << "  speakers never online " << outcome.neverOnline << "\n";
    if (!outcome.why.empty())
        log << "  stopped: " << outcome.why << "\n";
    log.flush();
    return outcome;
}

} // namespace Soak
