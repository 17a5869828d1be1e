#pragma once

#include "messages/message.h"
#include "messages/value_entry.h"

#include <json/value.h>

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Quenta {

// The multi-value message: any number of value entries (path, name, value, format, type,
// error), grouped by object path, with their JSON body. Base of "get", "set", "subscribe",
// "unsubscribe" and "publish". Owned by one thread at a time; copies duplicate the entries.
class MultiSetGetWorker : public Message {
public:
    // Entries by object path, each a light entry rather than a whole message: a line of a
    // thousand values makes a thousand of them.
    using Entries = std::map<std::string, std::vector<std::unique_ptr<ValueEntry>>>;

    ~MultiSetGetWorker() override;
    MultiSetGetWorker(const MultiSetGetWorker& other);
    MultiSetGetWorker(MultiSetGetWorker&&) noexcept = default;
    MultiSetGetWorker& operator=(const MultiSetGetWorker& other);
    MultiSetGetWorker& operator=(MultiSetGetWorker&&) noexcept = default;

    std::string ToNetworkFormat(bool request) const override;
    bool FromNetworkFormat(bool request, const std::string& line, std::string& error) override;

    // Writes the line; with `grouped`, a group whose entries share one format is written as one
    // object whose "value" holds every entry by name.
    virtual std::string ToNetworkFormat(bool request, bool grouped) const;
    // Text forms: the group and name come from the path; the value is the text as a string.
    virtual void AddValue(const char* path, const char* valueText, const char* format, const char* type,
                          const char* error, bool isFlags);
    virtual void AddValue(const char* path, const char* valueText, const char* format, const char* error, bool isFlags);
    // Core form: the group must be given.
    virtual void AddValue(const char* path, const char* group, const char* name, const Json::Value& value,
                          const char* format, const char* type, const char* error, bool isFlags, bool readable);
    // JSON form: format and error as JSON (a number or bool becomes its text); the type is "string".
    virtual void AddValue(const char* path, const char* group, const char* name, const Json::Value& value,
                          const Json::Value& format, const Json::Value& error, bool isFlags, bool readable);

    const Entries& GetValues() const { return values_; }

    // The most entries one message holds after reading a body; a body that would make more is
    // refused with kTooManyEntries before any entry is made.
    static constexpr size_t kMaxEntries = 16384;
    static constexpr const char* kTooManyEntries = "Too many entries";
    // A received path or name holding a NUL byte is refused with this text.
    static constexpr const char* kPathHoldsNul = "Path must not contain NUL";
    bool GetConstructionFlag() const { return constructionFlag_; }

protected:
    explicit MultiSetGetWorker(bool constructionFlag);
    std::unique_ptr<Message> Instantiate() const override;
    virtual std::unique_ptr<MultiSetGetWorker> Factory() const = 0;
    bool CompareStrings(const char* a, const char* b) const;
    bool ReadObjectParameters(const Json::Value& entry, bool pathRequired, std::string& error);

private:
    void ReadObject(const std::string& receivedPath, const Json::Value& entry, const Json::Value& value);
    // Adds one entry; `value` is taken over.
    void AddEntry(const char* path, const char* group, const char* name, Json::Value&& value, const char* format,
                  const char* type, const char* error, bool isFlags, bool readable);
    // The list of a group's entries, made when missing.
    std::vector<std::unique_ptr<ValueEntry>>& GroupList(const char* group);
    Json::Value ReadParamValue(const ValueEntry& entry) const;
    // Appends one entry's object to the body (with a leading comma after the first); counts it.
    void PrepareMessage(std::string& body, size_t& objects, const Json::Value& typedValue, const ValueEntry& entry,
                        const std::string& group, bool valuesOff) const;
    void CopyEntries(const MultiSetGetWorker& other);

    Entries values_;
    bool constructionFlag_ = false;
};

} // namespace Quenta
