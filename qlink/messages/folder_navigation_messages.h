#pragma once
// The folder words a peer browses a node's parameter tree with: "ls" (the entries below a
// folder), "rls" (every entry below it, at any depth) and "cd" (the answering node's current
// folder). A listing carries one child message per listed entry, filed under its folder.

#include "messages/message.h"

#include <json/value.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Quenta {

// What "ls" and "rls" share: the listing and its line form. `Self` is the concrete class, the
// class of the children. Owned by one thread at a time; owns its children.
template <class Self>
class FolderListingMessage : public Message {
public:
    using Entries = std::map<std::string, std::vector<std::unique_ptr<Self>>>;

    FolderListingMessage();
    FolderListingMessage(const FolderListingMessage&) = delete;
    FolderListingMessage& operator=(const FolderListingMessage&) = delete;

    std::string ToNetworkFormat(bool request) const override;
    bool FromNetworkFormat(bool request, const std::string& line, std::string& error) override;

    // The value as a JSON string (null when the text is null), filed under the parent of the
    // path ("/" itself under "/" with an empty name).
    void AddValue(const char* path, const char* value, const char* format, const char* type, const char* error,
                  bool isFlags);
    // The same with the type "string".
    void AddValue(const char* path, const char* value, const char* format, const char* error, bool isFlags);
    // One child with "path", "value" and "error" (none when null or empty) under the folder key.
    void AddValue(const char* path, const std::string& folderKey, const std::string& name, const Json::Value& value,
                  const char* format, const char* type, const char* error, bool isFlags, bool readable);
    // Format and error as JSON (null: none); type "string".
    void AddValue(const char* path, const std::string& folderKey, const std::string& name, const Json::Value& value,
                  const Json::Value& format, const Json::Value& error, bool isFlags, bool readable);

    const Entries& GetEntries() const { return entries; }
    // The body of a reply without an error; nothing here fills it.
    void SetReplyText(std::string text) { replyText = std::move(text); }
    const std::string& GetReplyText() const { return replyText; }

protected:
    // Reads one listed entry; false with the error text when it has neither a path nor an
    // error. With an error and no path, `error` carries the entry's error text.
    bool ReadObjectParameters(const Json::Value& object, std::string& error);
    // Whether a single-object body's error text becomes the message's "error".
    virtual bool KeepsSingleEntryError() const = 0;

    std::string replyText;
    Entries entries;
};

// "ls": path, value, error.
class ListFolder : public MessageOf<ListFolder, FolderListingMessage<ListFolder>> {
public:
    ListFolder();
    const char* CommandName() const override { return "ls"; }

protected:
    bool KeepsSingleEntryError() const override { return true; }
};

// "rls": path, value, error.
class RecurseFolder : public MessageOf<RecurseFolder, FolderListingMessage<RecurseFolder>> {
public:
    RecurseFolder();
    const char* CommandName() const override { return "rls"; }

protected:
    bool KeepsSingleEntryError() const override { return false; }
};

// "cd": path, error. Owned by one thread at a time.
class NavigateFolder : public MessageOf<NavigateFolder> {
public:
    NavigateFolder();
    const char* CommandName() const override { return "cd"; }
    std::string ToNetworkFormat(bool request) const override;
    bool FromNetworkFormat(bool request, const std::string& line, std::string& error) override;

    // Sets "error" when the text is not empty, then "path"; the result of setting "path".
    bool SetResult(const std::string& path, const std::string& error);
    void SetReplyText(std::string text) { replyText = std::move(text); }

protected:
private:
    std::string replyText;
};

} // namespace Quenta
