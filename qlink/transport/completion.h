#pragma once
// Result codes of an exchange on a connection (file transfers above all), passed with their
// text to a connection's one-shot completion callback. Plain values; any thread.

namespace Quenta::Completion {

enum Code : int {
    Ready = 0,
    Started = 1,
    EndpointUnknown = 2,
    FileMissing = 3,
    SourceIsFolder = 4,
    CannotStatFile = 5,
    LocalFileEmpty = 6,
    CannotCreateFstream = 7,
    CannotOpenFile = 8,
    CannotRenameFile = 9,
    CannotRemoveFile = 10,
    NoConnection = 11,
    UnexpectedReply = 12,
    Error = 13,
    BlockProcessed = 14,
    TransferCompleted = 15,
    StateMissing = 16,
    StateInvalid = 17,
    LengthMissing = 18,
    LengthInvalid = 19,
    LengthMismatch = 20,
    ChecksumMismatch = 21,
    PathMissing = 22,
    PathInvalid = 23,
    EndpointDisconnected = 24,
    Timeout = 25,
};

// The fixed text of a code ("ready", "started", ...); "error" for a value outside the list.
inline const char* Text(Code code)
{
    static const char* const texts[] = {"ready",
                                        "started",
                                        "end-point is unknown",
                                        "file is missing",
                                        "source is a folder",
                                        "cannot stat file",
                                        "local file is empty",
                                        "cannot create fstream",
                                        "cannot open file",
                                        "cannot rename file",
                                        "cannot remove file",
                                        "no connection for transfer",
                                        "unexpected reply received",
                                        "error",
                                        "block processed",
                                        "transfer completed",
                                        "state parameter missing",
                                        "state parameter invalid",
                                        "length parameter missing",
                                        "length parameter invalid",
                                        "length mismatch",
                                        "checksum mismatch",
                                        "path parameter missing",
                                        "path parameter invalid",
                                        "end-point disconnected",
                                        "timeout"};
    const int index = static_cast<int>(code);
    return index >= 0 && index <= Timeout ? texts[index] : "error";
}

} // namespace Quenta::Completion
