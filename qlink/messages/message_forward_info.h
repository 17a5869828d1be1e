#pragma once

#include "log/quenta_log.h"

#include <json/value.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace Quenta {

// The part of a protocol line in front of the body: redundancy prefix, routing header (target
// and source paths), reply marker and command word. A value type owned by one message or caller
// at a time; the sockets, driver and devices copy headers rather than share them.
class MessageForwardInfo : public QuentaLoggable {
public:
    MessageForwardInfo();
    MessageForwardInfo(const std::string& targets, const std::string& sources, const std::string& deviceName);
    MessageForwardInfo(const MessageForwardInfo&) = default;
    MessageForwardInfo(MessageForwardInfo&&) noexcept = default;
    MessageForwardInfo& operator=(const MessageForwardInfo&) = default;
    MessageForwardInfo& operator=(MessageForwardInfo&&) noexcept = default;
    ~MessageForwardInfo() = default;

    // Reading a line.
    bool Parse(const std::string& line);
    std::string PullHeader(const std::string& line);
    // What PullHeader does to the header, without building the body text it returns (which for
    // a long line is a copy of it): false when the line is empty or breaks the grammar.
    bool ReadHeader(const std::string& line);
    // ReadHeader for a line this side wrote itself: the body is cut out as text but neither
    // checked nor read into the tree (GetRoot() stays as it was), which spares a JSON parse.
    bool ReadHeaderFields(const std::string& line);
    // What PullHeader returns for the line last read: the command word and the parameter text.
    std::string BodyText() const;

    // Writing a line. PutMessageForwardHeader advances the counter when it generates a prefix.
    void PutMessageForwardHeader(std::ostream& out);
    void PutHeader(std::ostream& out, bool request, const char* command);
    // The same, appended to a string.
    void PutMessageForwardHeader(std::string& out);
    void PutHeader(std::string& out, bool request, const char* command);

    // Routing.
    std::string GetTargetPaths() const { return GetPaths(targets_); }
    std::string GetSourcePaths() const { return GetPaths(sources_); }
    void SetTargetPaths(const std::string& text) { SplitPaths(text, targets_); }
    void SetSourcePaths(const std::string& text) { SplitPaths(text, sources_); }
    std::string ImmediateDestination() const { return targets_.empty() ? std::string() : targets_.front(); }
    std::string FinalDestination() const { return targets_.empty() ? std::string() : targets_.back(); }
    std::string GetSource() const { return sources_.empty() ? std::string() : sources_.back(); }
    bool TransitionTargetToSource(std::string& nextHop);
    void ReversePaths() { targets_.swap(sources_); }
    bool IsEmpty() const { return targets_.empty() && sources_.empty(); }
    void SetDeviceName(const std::string& name) { deviceName_ = name; }
    const std::string& GetDeviceName() const { return deviceName_; }

    // Redundancy.
    void SetHash(const std::string& text);
    void IsRedundant(bool on) { redundant_ = on; }
    bool IsRedundant() const { return redundant_; }

    // Accessors.
    std::string GetId() const { return id_; }
    std::string GetHash() const { return hash_; }
    std::string GetIdHash() const { return idHash_; }
    const std::string& GetIdHashText() const { return idHash_; }
    std::string GetParams() const { return params_; }
    // The parameter text without a copy, for readers of long lines.
    const std::string& GetParamsText() const { return params_; }
    // The body's tree. A body that is surely valid JSON is read into it on the first call (most
    // received lines are routed by their text and never need it).
    Json::Value& GetRoot()
    {
        ReadPendingTree();
        return root_;
    }
    const Json::Value& GetRoot() const
    {
        ReadPendingTree();
        return root_;
    }
    bool IsReply() const { return reply_; }
    std::string GetCommand() const;
    uint64_t GetCounter() const { return counter_; }
    // The log text of the last grammar fault of Parse ("" after a success).
    const std::string& GetParseError() const { return parseError_; }
    bool ParseFailedOnJson() const { return parseError_.rfind("QN5104E", 0) == 0; }

protected:
    static void SplitPaths(const std::string& text, std::vector<std::string>& out);
    static std::string GetPaths(const std::vector<std::string>& paths);

private:
    bool Fail(const char* message, const std::string& line);
    bool ParseLine(const std::string& line, bool readBody);
    bool ReadHeaderLine(const std::string& line, bool readBody);
    void ReadPendingTree() const;

    std::string deviceName_;
    std::vector<std::string> sources_;
    std::vector<std::string> targets_;
    std::string idHash_;
    std::string id_;
    std::string hash_;
    std::string targetHeader_;
    std::string sourceHeader_;
    std::string command_;
    std::string params_;
    uint64_t counter_ = 0;
    bool reply_ = false;
    bool redundant_ = false;
    // Read from params_ when first asked for; only the owner of the header asks (see above).
    mutable Json::Value root_;
    mutable bool treePending_ = false;
    std::string parseError_;
};

} // namespace Quenta
