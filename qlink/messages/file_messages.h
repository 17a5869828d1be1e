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
class ListFiles : public Message {
public:
    // What one received listing may carry; past it the line is refused.
    static constexpr size_t kMaxEntries = 100000;

    ListFiles();
    ~ListFiles() override;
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
    std::unique_ptr<Message> Instantiate() const override;

private:
    std::vector<FileEntry> entries;
};

// "deletefile": request {"path"}; reply {} or {"error"}. Owned by one thread at a time.
class DelFile : public Message {
public:
    DelFile();
    ~DelFile() override;
    const char* CommandName() const override { return "deletefile"; }
    std::string ToNetworkFormat(bool request) const override;
    // A request needs a non-empty string "path" ("Path is required"); a reply may lack it.
    bool FromNetworkFormat(bool request, const std::string& line, std::string& error) override;

protected:
    std::unique_ptr<Message> Instantiate() const override;
};

// "freespace": request {"path"}; reply {"size": decimal text} or {"error"}. Default line form.
class FreeSpace : public Message {
public:
    FreeSpace();
    ~FreeSpace() override;
    const char* CommandName() const override { return "freespace"; }

protected:
    std::unique_ptr<Message> Instantiate() const override;
};

// "mkdir": creates a folder with its missing parents. Default line form.
class MKDIR : public Message {
public:
    MKDIR();
    ~MKDIR() override;
    const char* CommandName() const override { return "mkdir"; }

protected:
    std::unique_ptr<Message> Instantiate() const override;
};

// "rmdir": removes a folder with its contents. Default line form.
class RMDIR : public Message {
public:
    RMDIR();
    ~RMDIR() override;
    const char* CommandName() const override { return "rmdir"; }

protected:
    std::unique_ptr<Message> Instantiate() const override;
};

// "fwupdate": asks the node to enter firmware-update mode, with free "arguments". Default form.
class FirmwareUpdateMode : public Message {
public:
    FirmwareUpdateMode();
    ~FirmwareUpdateMode() override;
    const char* CommandName() const override { return "fwupdate"; }

protected:
    std::unique_ptr<Message> Instantiate() const override;
};

// "putfile": begin and end of an upload. "length" and "blocksize" are written as numbers.
class PutFile : public Message {
public:
    PutFile();
    ~PutFile() override;
    const char* CommandName() const override { return "putfile"; }
    std::string ToNetworkFormat(bool request) const override;

protected:
    std::unique_ptr<Message> Instantiate() const override;
};

// "getfile": begin and end of a download; the same line form as "putfile".
class GetFile : public Message {
public:
    GetFile();
    ~GetFile() override;
    const char* CommandName() const override { return "getfile"; }
    std::string ToNetworkFormat(bool request) const override;

protected:
    std::unique_ptr<Message> Instantiate() const override;
};

// "block": one Base64 data block ({"blockno":n,"data":"..."}), its acknowledgement, or the end
// of data (an empty object). The data is kept apart from the other parameters, so that a large
// block is copied once when read and can be decoded in place. Owned by one thread at a time.
class BlockTransfer : public Message {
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
    std::unique_ptr<Message> Instantiate() const override;

private:
    std::string data;
    bool hasData = false;
};

} // namespace Quenta
