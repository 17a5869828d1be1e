#include "abslog.h"

#include <algorithm>
#include <ctime>
#include <iomanip>
#include <system_error>

namespace {

std::string FormatUtc(std::chrono::system_clock::time_point when, const char* format)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[64];
    const std::size_t length = std::strftime(text, sizeof text, format, &parts);
    return std::string(text, length);
}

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
    const bool kept = writer->GetLevel() >= _level;
    if (text != ABSLoggable::kTerminator) {
        if (kept && _text.size() < ABSLoggable::kMaxRecordBytes)
            _text.append(text, 0, ABSLoggable::kMaxRecordBytes - _text.size());
        return *this;
    }
    std::string finished;
    finished.swap(_text);
    if (kept)
        writer->Write(finished, _level);
    _lock.unlock();
    return *this;
}

AbsLogRecord& AbsLogRecord::operator<<(const char* piece)
{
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
    if (_file.is_open())
        _file.close();
    _file.clear();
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
    _level = level > DEBUG ? DEBUG : level;
}

void WriteToAbsLog::SetPath(std::string& path)
{
    _path = std::filesystem::path(path);
}

std::string WriteToAbsLog::ReadFilenameWithDatetime()
{
    const auto now = _clock ? _clock() : std::chrono::system_clock::now();
    return (_path / ("Gateway." + FormatUtc(now, "%F_%H-%M-%S") + ".log")).string();
}

void WriteToAbsLog::Write(std::string& text, AbsLogLevel level)
{
    CreateAndCheckFileSize();
    const auto now = _clock ? _clock() : std::chrono::system_clock::now();
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    const auto word = _levelWords.find(level);
    std::ostringstream line;
    line << FormatUtc(now, "%F %T:") << std::setw(3) << std::setfill('0') << (millis < 0 ? millis + 1000 : millis)
         << std::setfill(' ') << ' ' << std::setw(8) << (word == _levelWords.end() ? std::string() : word->second)
         << ' ';
    line.write(text.data(), static_cast<std::streamsize>(std::min(text.size(), ABSLoggable::kMaxRecordBytes)));
    const std::string whole = line.str();
    if (_file.is_open()) {
        _file << whole << '\n';
        _file.flush();
    }
    if (_console) {
        Console() << whole << '\n';
        Console().flush();
    }
}

void WriteToAbsLog::CreateAndCheckFileSize()
{
    std::string candidate = ReadFilenameWithDatetime();
    if (_file.is_open()) {
        const auto size = static_cast<long long>(_file.tellp());
        if (size > _config.maxLogFileSize) {
            _file.close();
            CheckNoOfFiles(candidate);
        }
        return;
    }
    if (_currentName.empty())
        return;
    std::error_code error;
    if (!std::filesystem::exists(_currentName, error))
        return;
    const auto size = std::filesystem::file_size(_currentName, error);
    if (error)
        return; // unreadable size: keep writing to standard output only
    Console() << "File :" << _currentName << "Size:: " << size << '\n';
    if (static_cast<long long>(size) > _config.maxLogFileSize)
        CheckNoOfFiles(candidate);
}

void WriteToAbsLog::CheckNoOfFiles(std::string& name)
{
    // A new file within the same second has the same name: it is the current file, reopened, never
    // listed twice and never deleted as the oldest.
    const bool listed = std::find(_files.begin(), _files.end(), name) != _files.end();
    if (!listed) {
        if (!_files.empty() && static_cast<long long>(_files.size()) >= _config.maxLogFiles) {
            std::error_code ignored;
            std::filesystem::remove(_files.front(), ignored);
            _files.erase(_files.begin());
        }
        _files.push_back(name);
    }
    _currentName = name;
    if (!_file.is_open())
        _file.open(name, std::ios::out | std::ios::app);
}

bool WriteToAbsLog::Init()
{
    LogConfig config = _config;
    if (!ConfigManager::GetInstance()->GetLogConfig(config)) {
        Console() << "Log config is not present" << '\n';
        return false;
    }
    _config = config;
    MapLogLevel(_config.logLevel);
    _path = ConfigManager::GetInstance()->GetProgramDataLocation();
    if (_config.enableSyslog)
        return true;
    const std::filesystem::path folder = _path.empty() ? std::filesystem::current_path() : _path;
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.size() >= 8 && name.compare(0, 8, "Gateway.") == 0)
            found.push_back((_path / name).string());
    }
    // The names carry their time: in name order the oldest comes first and is deleted first.
    std::sort(found.begin(), found.end());
    _files.insert(_files.end(), found.begin(), found.end());
    std::string first = ReadFilenameWithDatetime();
    CheckNoOfFiles(first);
    return true;
}

void WriteToAbsLog::MapLogLevel(std::string& word)
{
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
    if (!_file.is_open()) {
        Console() << "Close::Unable to open file" << '\n';
        return;
    }
    try {
        _file.close();
    } catch (const std::exception& e) {
        Console() << "Exception thrown by close() (" << e.what() << ")" << '\n' << '\n';
    }
}
