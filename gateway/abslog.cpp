/*
 * Builds log records piece by piece under one process-wide mutex and turns the finished ones into
 * time-stamped lines for the console and a rotating file. The streaming operators convert their
 * argument to text and pass it to Add, which collects it until the terminator, hands the result to
 * the writer's Write and only then gives the lock back. The mutex is not recursive, so a thread
 * must not start a second record, or call anything that logs, while its first is still open. Init
 * is bound by this too, since reading the settings and mapping the level both log.
 */
#include "abslog.h"

#include "logfiles/retention.h"

#include <algorithm>
#include <ctime>
#include <iomanip>
#include <system_error>

namespace {

// strftime returns 0 when the result does not fit, so too long a format gives an empty string. The
// two formats used here need about twenty of the 64 bytes.
std::string FormatUtc(std::chrono::system_clock::time_point when, const char* format)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[64];
    const std::size_t length = std::strftime(text, sizeof text, format, &parts);
    return std::string(text, length);
}

// A fresh stream for the piece means default formatting: a double keeps six significant digits, so
// 1234567.0 becomes 1.23457e+06.
template <class Value>
std::string StreamForm(const Value& value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

} // namespace

// ---------------------------------------------------------------- records

std::mutex& ABSLoggable::RecordLock()
{
    static std::mutex lock;
    return lock;
}

AbsLogRecord ABSLoggable::GetInstance(const AbsLogLevel& level)
{
    return AbsLogRecord(std::unique_lock<std::mutex>(RecordLock()), level);
}

AbsLogRecord::AbsLogRecord(std::unique_lock<std::mutex> lock, AbsLogLevel level) : _lock(std::move(lock)), _level(level)
{}

// The moved-from lock owns nothing afterwards, so the source's destructor does not unlock and
// pieces sent to the source are ignored.
AbsLogRecord::AbsLogRecord(AbsLogRecord&& other) noexcept
    : _lock(std::move(other._lock)),
      _level(other._level),
      _text(std::move(other._text))
{}

AbsLogRecord::~AbsLogRecord()
{
    // A record that never reached its terminator is dropped; the lock goes back either way.
    if (_lock.owns_lock())
        _lock.unlock();
}

AbsLogRecord& AbsLogRecord::Add(const std::string& text)
{
    if (!_lock.owns_lock())
        return *this; // the record has ended: nothing more belongs to it
    WriteToAbsLog* writer = WriteToAbsLog::GetInstance();
    // Larger levels are more detailed: a threshold of INFO (4) keeps CRITICAL (3) and drops DEBUG
    // (5). A dropped record still has to see its terminator, because that is what frees the lock
    // early.
    const bool kept = writer->GetLevel() >= _level;
    // The terminator counts only as a whole piece; inside a longer piece it is plain text. With
    // 16380 bytes collected, a piece of 10 adds just its first 4, since the cap is 16384.
    if (text != ABSLoggable::kTerminator) {
        if (kept && _text.size() < ABSLoggable::kMaxRecordBytes)
            _text.append(text, 0, ABSLoggable::kMaxRecordBytes - _text.size());
        return *this;
    }
    std::string finished;
    finished.swap(_text);
    if (kept)
        writer->Write(finished, _level);
    // Unlocking comes after Write because the writer relies on this lock for its own state.
    _lock.unlock();
    return *this;
}

AbsLogRecord& AbsLogRecord::operator<<(const char* piece)
{
    // Building a string from a null pointer is undefined, so null becomes an empty piece, which
    // adds nothing.
    return Add(piece ? std::string(piece) : std::string());
}

AbsLogRecord& AbsLogRecord::operator<<(const std::string& piece)
{
    return Add(piece);
}

AbsLogRecord& AbsLogRecord::operator<<(int piece)
{
    return Add(StreamForm(piece));
}

AbsLogRecord& AbsLogRecord::operator<<(unsigned short piece)
{
    return Add(StreamForm(piece));
}

AbsLogRecord& AbsLogRecord::operator<<(unsigned long long piece)
{
    return Add(StreamForm(piece));
}

AbsLogRecord& AbsLogRecord::operator<<(float piece)
{
    return Add(StreamForm(piece));
}

AbsLogRecord& AbsLogRecord::operator<<(double piece)
{
    return Add(StreamForm(piece));
}

AbsLogRecord& AbsLogRecord::operator<<(bool piece)
{
    return Add(piece ? "1" : "0");
}

AbsLogRecord& AbsLogRecord::operator<<(const std::filesystem::path& piece)
{
    // With & as the escape character, backslashes in a path are not doubled; a quote inside it
    // comes out as &" and an & as &&.
    return Add(StreamForm(std::quoted(piece.string(), '"', '&')));
}

AbsLogRecord& AbsLogRecord::operator<<(const Json::Value& piece)
{
    return Add(StreamForm(piece));
}

// ---------------------------------------------------------------- writer

WriteToAbsLog* WriteToAbsLog::GetInstance()
{
    // Never destroyed: every line is flushed, so nothing is lost when the process ends.
    static WriteToAbsLog* writer = new WriteToAbsLog();
    return writer;
}

// The words are matched exactly, case included. None of them maps to SILENT, so a configured word
// cannot choose that level.
WriteToAbsLog::WriteToAbsLog()
    : _levelWords{{SILENT, "SILENT"},     {ERROR, "ERROR"}, {WARNING, "WARNING"},
                  {CRITICAL, "CRITICAL"}, {INFO, "INFO"},   {DEBUG, "DEBUG"}},
      _levelByWord{{"default", INFO},      {"all", DEBUG},       {"debug", DEBUG}, {"info", INFO},
                   {"critical", CRITICAL}, {"warning", WARNING}, {"error", ERROR}}
{}

void WriteToAbsLog::SetConsoleStream(std::ostream* stream)
{
    _consoleStream = stream;
}

void WriteToAbsLog::SetClock(Clock clock)
{
    _clock = std::move(clock);
}

void WriteToAbsLog::Reset()
{
    // Files on disk stay where they are; only the list of them is forgotten.
    _file.Close();
    _level = INFO;
    _path.clear();
    _config = LogConfig();
    _currentName.clear();
    _files.clear();
    _consoleStream = nullptr;
    _clock = nullptr;
}

void WriteToAbsLog::SetLevel(AbsLogLevel level)
{
    // Only the upper end is limited: 9 becomes DEBUG (5).
    _level = level > DEBUG ? DEBUG : level;
}

void WriteToAbsLog::SetPath(std::string& path)
{
    _path = std::filesystem::path(path);
}

std::string WriteToAbsLog::ReadFilenameWithDatetime()
{
    const auto now = _clock ? _clock() : std::chrono::system_clock::now();
    // The zero-padded fields run from year to second, so name order is time order, which Init
    // relies on to find the oldest file.
    return (_path / ("Gateway." + FormatUtc(now, "%F_%H-%M-%S") + ".log")).string();
}

void WriteToAbsLog::Write(std::string& text, AbsLogLevel level)
{
    // This runs first because it may open a new file, which then receives this very line.
    CreateAndCheckFileSize();
    const auto now = _clock ? _clock() : std::chrono::system_clock::now();
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    const auto word = _levelWords.find(level);
    std::ostringstream line;
    // Milliseconds are padded with zeros (7 gives 007), then the fill returns to spaces so that
    // the level word is right-aligned in eight columns, the length of CRITICAL. A remainder of -1,
    // from a time before the epoch, becomes 999.
    line << FormatUtc(now, "%F %T:") << std::setw(3) << std::setfill('0') << (millis < 0 ? millis + 1000 : millis)
         << std::setfill(' ') << ' ' << std::setw(8) << (word == _levelWords.end() ? std::string() : word->second)
         << ' ';
    line.write(text.data(), static_cast<std::streamsize>(std::min(text.size(), ABSLoggable::kMaxRecordBytes)));
    const std::string whole = line.str();
    std::string error;
    // A failed file write does not stop the line from reaching the console below.
    if (_file.IsOpen() && !_file.WriteLine(whole, error) && _console)
        Console() << "Log file write failed: " << error << '\n';
    if (_console) {
        Console() << whole << '\n';
        Console().flush();
    }
}

void WriteToAbsLog::CreateAndCheckFileSize()
{
    // An open file rotates by itself (OpenCurrent). A released one is looked at on disk.
    if (_file.IsOpen() || _currentName.empty())
        return;
    std::string candidate = ReadFilenameWithDatetime();
    std::error_code error;
    if (!std::filesystem::exists(_currentName, error))
        return;
    // After Release the name is still known although the file is closed. With a limit of 1000, a
    // file of 1000 bytes stays closed and one of 1001 leads to a new file.
    const auto size = std::filesystem::file_size(_currentName, error);
    if (error)
        return; // unreadable size: keep writing to standard output only
    Console() << "File :" << _currentName << "Size:: " << size << '\n';
    if (static_cast<long long>(size) > _config.maxLogFileSize)
        CheckNoOfFiles(candidate);
}

void WriteToAbsLog::Enlist(const std::string& name)
{
    // A new file within the same second has the same name: it is the current file, reopened, never
    // listed twice and never deleted as the oldest.
    const bool listed = std::find(_files.begin(), _files.end(), name) != _files.end();
    if (!listed) {
        // With a limit of 3 and three files listed, the first is removed before the new one is
        // added. A limit of 0 or below still leaves the new file listed, and the emptiness test
        // protects front().
        if (!_files.empty() && static_cast<long long>(_files.size()) >= _config.maxLogFiles) {
            std::error_code ignored;
            std::filesystem::remove(_files.front(), ignored);
            _files.erase(_files.begin());
        }
        _files.push_back(name);
    }
    _currentName = name;
}

std::string WriteToAbsLog::NextFile()
{
    Enlist(ReadFilenameWithDatetime());
    return _currentName;
}

void WriteToAbsLog::OpenCurrent()
{
    LogFiles::Policy policy;
    policy.append = true;
    // A size of 0 or below starts a file for every line.
    policy.rotate = true;
    // Clamping precedes the cast because -1 would otherwise become the largest unsigned value
    // instead of 0.
    policy.maxBytes = static_cast<std::uint64_t>(std::max<long long>(_config.maxLogFileSize, 0));
    policy.nextPath = [this] { return NextFile(); };
    _file.SetPolicy(std::move(policy));
    std::string error;
    if (!_file.IsOpen() && !_file.Open(_currentName, error))
        Console() << "Log file could not be opened: " << error << '\n';
}

void WriteToAbsLog::CheckNoOfFiles(std::string& name)
{
    Enlist(name);
    OpenCurrent();
}

bool WriteToAbsLog::Init()
{
    // Working on a copy leaves the current settings untouched when reading fails.
    LogConfig config = _config;
    if (!ConfigManager::GetInstance()->GetLogConfig(config)) {
        Console() << "Log config is not present" << '\n';
        return false;
    }
    _config = config;
    MapLogLevel(_config.logLevel);
    _path = ConfigManager::GetInstance()->GetProgramDataLocation();
    // With syslog enabled no file is opened, so lines go to the console only.
    if (_config.enableSyslog)
        return true;
    const std::filesystem::path folder = _path.empty() ? std::filesystem::current_path() : _path;
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    // The names carry their time: in name order the oldest comes first and is deleted first.
    std::vector<LogFiles::FamilyFile> found;
    std::string error;
    LogFiles::ListFamily(
        folder.string(), [](std::string_view name) { return name.rfind("Gateway.", 0) == 0; }, LogFiles::Oldest::ByName,
        found, error);
    // Files of earlier runs count towards the limit. They are joined to _path just as new names
    // are, so Enlist can recognise a name it already has.
    for (const LogFiles::FamilyFile& file : found)
        _files.push_back((_path / file.name).string());
    std::string first = ReadFilenameWithDatetime();
    CheckNoOfFiles(first);
    return true;
}

void WriteToAbsLog::MapLogLevel(std::string& word)
{
    // This record is judged by the old threshold, and its lock is free again before the level
    // changes.
    ABSLoggable::GetInstance(INFO) << "Log level: " << word << "endabsl";
    const auto found = _levelByWord.find(word);
    if (found == _levelByWord.end()) {
        Console() << "Invalid log level" << '\n';
        return;
    }
    SetLevel(found->second);
}

uint64_t WriteToAbsLog::MapQlinkLogLevel(const AbsLogLevel& level)
{
    // The numeric order is not kept: CRITICAL is above WARNING in the enum but maps below it here.
    // The return after the switch serves values outside the enum.
    switch (level) {
    case SILENT:
        return 0;
    case ERROR:
    case CRITICAL:
        return 1;
    case WARNING:
        return 2;
    case INFO:
        return 3;
    case DEBUG:
        return 7;
    }
    return 3;
}

void WriteToAbsLog::Release()
{
    // _currentName and the list survive the close, which lets CreateAndCheckFileSize find the file
    // later.
    if (!_file.IsOpen()) {
        Console() << "Close::Unable to open file" << '\n';
        return;
    }
    std::string error;
    if (!_file.Close(error))
        Console() << "Exception thrown by close() (" << error << ")" << '\n' << '\n';
}
