#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace LogFiles {

// How a family of log files is written: where a new file goes, how it is opened, when a full one
// is set aside and how. The naming and the line formats belong to each log; the writing, the
// rotation and the retention are the sink's.
struct Policy {
    // When the sink itself opens a file (at a rotation): its path.
    std::function<std::string()> nextPath;
    // A file is opened emptied, or kept and appended to.
    bool append = false;
    // Written (with a line end) at the top of every file the sink opens; empty: nothing.
    std::string header;

    // Rotation, when on: before a line, once the file holds more than maxBytes, or, with
    // beforeOverflow, when the line would take it past maxBytes.
    bool rotate = false;
    std::uint64_t maxBytes = 0;
    bool beforeOverflow = false;
    // What becomes of the full file: it stays (the next file has a new name), it is renamed to
    // what retiredPath gives, or it moves back through numbered copies (path.2 ... path.shiftCount,
    // the oldest removed; never a path.1).
    enum class Retire { Keep, Rename, Shift };
    Retire retire = Retire::Keep;
    std::function<std::string(const std::string& current)> retiredPath;
    int shiftCount = 1;

    // Called after every open the sink makes at a rotation, with the reason the old file could not
    // be set aside (empty when it was): a log writes its first lines or prunes its folder here.
    std::function<void(const std::string& retireError)> rotated;
};

// One open log file of a family: every line goes to the file in one write with its line end, so
// nothing stays buffered and readers always see whole lines; a write that fails leaves the file as
// it was. Rotates by the policy before a line. Not locked: its log calls it under its own lock.
class FileSink {
public:
    FileSink() = default;
    explicit FileSink(Policy policy) : policy(std::move(policy)) {}
    ~FileSink();
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    void SetPolicy(Policy next) { policy = std::move(next); }
    // The size past which the file rotates, changed between lines.
    void SetMaxBytes(std::uint64_t maxBytes) { policy.maxBytes = maxBytes; }
    const Policy& GetPolicy() const { return policy; }

    // Opens path by the policy (emptied or appended to, the header first), or as `append` says
    // when given; false with the reason when it cannot be opened or a file is open already.
    bool Open(const std::string& path, std::string& error, std::optional<bool> append = std::nullopt);
    bool IsOpen() const { return descriptor >= 0; }
    // The open file's path; empty when none is open.
    const std::string& Path() const { return path; }
    // What the open file holds, in bytes.
    std::uint64_t Bytes() const { return bytes; }

    // Whether a line of that many bytes (without its line end) goes into a new file first.
    bool WantsRotation(std::size_t lineBytes) const;
    // Sets the full file aside and opens the next one (Policy::nextPath); false with the reason
    // when no file could be opened. With a file that cannot be set aside the next one is still
    // opened (the reason goes to Policy::rotated).
    bool Rotate(std::string& error);

    // Writes the line and a line end, rotating first when the policy says so; false with the reason
    // when the line could not be written (nothing of it stays in the file) or no file is open.
    bool WriteLine(std::string_view line, std::string& error);
    // Writes bytes as they are, without rotating.
    bool Write(std::string_view data, std::string& error);
    // Empties the open file; it stays open under its path.
    bool Clear(std::string& error);
    // Closes the file; false with the reason when closing it failed.
    bool Close(std::string& error);
    void Close();

    // Moves path, path.2 ... path.(count-1) one place back (path.count removed first); a count of
    // 1 or less moves nothing. False with the failed step in error; what moved stays moved.
    static bool ShiftNumbered(const std::string& path, int count, std::string& error);

private:
    Policy policy;
    int descriptor = -1;
    std::string path;
    std::uint64_t bytes = 0;
};

} // namespace LogFiles
