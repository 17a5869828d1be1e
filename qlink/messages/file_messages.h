#pragma once

#include "messages/message.h"
#include "qlink_export.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Quenta {

// One file or folder of a listing, as the listing callback hands it to the program. A plain value.
struct QLINK_API FileEntry {
    std::string name;
    bool hasVersion = false;
    std::string version; // four decimal numbers joined by "."
    uint64_t size = 0;
    bool hasCreationDate = false;
    uint64_t creationDate = 0; // seconds since 1970-01-01 UTC
    bool hasModifiedDate = false;
    uint64_t modifiedDate = 0;
    bool hasChecksum = false;
    std::string checksum; // MD5 of the content, hexadecimal
    bool hasReadOnly = false;
    bool readOnly = false;
};

// "listfiles": a folder listing. A reply carries the entries besides its own parameters.
// Owned by one thread at a time.
class ListFiles : public MessageOf<ListFiles> {
public:
    // What one received listing may carry; past it the line is refused.
    static constexpr size_t kMaxEntries = 100000;

    ListFiles();
    const char* CommandName() const override { return "listfiles"; }
    // Request {"path"} (nothing without a path); reply {"files":[...],"path"} or {"error","path"}.
    std::string ToNetworkFormat(bool request) const override;
    // "path" must be a non-empty string ("Path is required"), except in a reply that carries an
    // "error"; bad JSON gives "Unparseable JSON". Entry members of the wrong type are skipped.
    bool FromNetworkFormat(bool request, const std::string& line, std::string& error) override;

    void AddEntry(const FileEntry& entry) { entries.push_back(entry); }
    // Appends the entries of a received listing.
    void GetFileEntries(std::vector<FileEntry>& out) const;
    const std::vector<FileEntry>& Entries() const { return entries; }

protected:
private:
    std::vector<FileEntry> entries;
};

// "deletefile": request {"path"}; reply {} or {"error"}. Owned by one thread at a time.
class DelFile : public MessageOf<DelFile> {
public:
    DelFile();
    const char* CommandName() const override { return "deletefile"; }
    std::string ToNetworkFormat(bool request) const override;
    // A request needs a non-empty string "path" ("Path is required"); a reply may lack it.
    bool FromNetworkFormat(bool request, const std::string& line, std::string& error) override;
};

// "freespace": request {"path"}; reply {"size": decimal text} or {"error"}. Default line form.
class FreeSpace : public MessageOf<FreeSpace> {
public:
    FreeSpace();
    const char* CommandName() const override { return "freespace"; }
};

// "mkdir": creates a folder with its missing parents. Default line form.
class MKDIR : public MessageOf<MKDIR> {
public:
    MKDIR();
    const char* CommandName() const override { return "mkdir"; }
};

// "rmdir": removes a folder with its contents. Default line form.
class RMDIR : public MessageOf<RMDIR> {
public:
    RMDIR();
    const char* CommandName() const override { return "rmdir"; }
};

// "fwupdate": asks the node to enter firmware-update mode, with free "arguments". Default form.
class FirmwareUpdateMode : public MessageOf<FirmwareUpdateMode> {
public:
    FirmwareUpdateMode();
    const char* CommandName() const override { return "fwupdate"; }
};

// "putfile": begin and end of an upload. "length" and "blocksize" are written as numbers.
class PutFile : public MessageOf<PutFile> {
public:
    PutFile();
    ~PutFile() override;
    const char* CommandName() const override { return "putfile"; }
    std::string ToNetworkFormat(bool request) const override;
};

// "getfile": begin and end of a download; the same line form as "putfile".
class GetFile : public MessageOf<GetFile> {
public:
    GetFile();
    ~GetFile() override;
    const char* CommandName() const override { return "getfile"; }
    std::string ToNetworkFormat(bool request) const override;
};

// "block": one Base64 data block ({"blockno":n,"data":"..."}), its acknowledgement, or the end
// of data (an empty object). The data is kept apart from the other parameters, so that a large
// block is copied once when read and can be decoded in place. Owned by one thread at a time.
class BlockTransfer : public MessageOf<BlockTransfer> {
public:
    BlockTransfer();
    ~BlockTransfer() override;
    const char* CommandName() const override { return "block"; }
    std::string ToNetworkFormat(bool request) const override;
    // Reads the compact form directly, anything else through the JSON reader; "blockno" must be
    // a whole number, "data" and "error" strings, when present.
    bool FromNetworkFormat(bool request, const std::string& line, std::string& error) override;

    bool SetParameter(Param name, const char* text) override;
    const char* GetParameter(Param name) const override;

    bool HasData() const { return hasData; }
    // The data text; the reader may move it out.
    std::string& Data() { return data; }

protected:
private:
    std::string data;
    bool hasData = false;
};

} // namespace Quenta
