#include "messages/message_forward_info.h"

#include "util/block_body.h"
#include "util/json_text.h"
#include "util/secret_mask.h"
#include "util/sha256_digest.h"

namespace Quenta {

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool IsHex(char c)
{
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool IsLower(char c)
{
    return c >= 'a' && c <= 'z';
}
bool IsPathChar(char c)
{
    return IsLower(c) || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '&' || c == '-' || c == '.' || c == '_';
}
bool IsCompactBlock(const std::string& command, std::string_view body)
{
    if (command != "block" && command != "@block")
        return false;
    std::string_view number;
    std::string_view data;
    return ReadCompactBlockBody(body, number, data);
}
} // namespace

MessageForwardInfo::MessageForwardInfo()
{
    SetLogModuleName("MFWD");
}

MessageForwardInfo::MessageForwardInfo(const std::string& targets, const std::string& sources,
                                       const std::string& deviceName)
    : deviceName_(deviceName)
{
    SplitPaths(targets, targets_);
    SplitPaths(sources, sources_);
}

bool MessageForwardInfo::Fail(const char* message, const std::string& line)
{
    parseError_ = message;
    // The offending line may carry codes and may be of any length: the log shows a masked start.
    if (ShouldLog(Quenta::LogLevel::Error))
        LogAtLevelWithText(Quenta::LogLevel::Error, message, LoggedLine(line));
    return false;
}

bool MessageForwardInfo::Parse(const std::string& line)
{
    return ParseLine(line, true);
}

bool MessageForwardInfo::ParseLine(const std::string& line, bool readBody)
{
    const size_t n = line.size();
    size_t i = 0;
    parseError_.clear();
    auto skipBlanks = [&] {
        while (i < n && IsBlank(line[i]))
            ++i;
    };

    skipBlanks();
    std::string id;
    if (i < n && IsDigit(line[i])) {
        const size_t start = i;
        while (i < n && IsDigit(line[i]))
            ++i;
        id_ = line.substr(start, i - start);
        id = id_;
        if (i < n && line[i] == '-') {
            ++i;
            const size_t hashStart = i;
            while (i < n && IsHex(line[i]))
                ++i;
            if (i == hashStart)
                return Fail("QN5100E Invalid characters in sender hash", line);
            hash_ = line.substr(hashStart, i - hashStart);
        }
        idHash_ = line.substr(start, i - start);
        skipBlanks();
    }

    if (i < n && line[i] == '[') {
        ++i;
        const size_t start = i;
        while (i < n && IsPathChar(line[i]))
            ++i;
        if (i >= n || line[i] != ']')
            return Fail("QN5103E Invalid characters in target header", line);
        targetHeader_ = line.substr(start, i - start);
        ++i;
        skipBlanks();
        if (i >= n || line[i] != '[')
            return Fail("QN5102E Invalid characters after target header", line);
        ++i;
        const size_t sourceStart = i;
        while (i < n && IsPathChar(line[i]))
            ++i;
        if (i >= n || line[i] != ']')
            return Fail("QN5101E Invalid characters in source header", line);
        sourceHeader_ = line.substr(sourceStart, i - sourceStart);
        ++i;
        skipBlanks();
    }

    if (i >= n || !(IsLower(line[i]) || line[i] == '@'))
        return Fail("QN5105E Invalid characters in command", line);
    const size_t commandStart = i++;
    while (i < n && IsLower(line[i]))
        ++i;
    command_ = line.substr(commandStart, i - commandStart);
    reply_ = command_[0] == '@';

    while (i < n && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
        ++i;
    size_t end = line.find('\n', i);
    if (end == std::string::npos)
        end = n;
    // The JSON is read straight from the line, before the parameter text is copied out of it,
    // so a long line is not held three times over while its tree is built.
    // A data block in the compact form our senders write is valid JSON by its shape; its tree is
    // never read (the block reader takes the text), so a 64 KiB payload is not parsed for it.
    // A tree still owed for the previous body belongs to that body.
    ReadPendingTree();
    const std::string_view body = std::string_view(line).substr(i, end - i);
    if (readBody && IsCompactBlock(command_, body)) {
        readBody = false;
        root_ = Json::Value();
    }
    // A body surely valid is read into its tree only when someone asks for it.
    const bool deferTree = readBody && end != i && IsPlainJson(body);
    Json::Value root;
    const bool jsonOk = !readBody || end == i || deferTree || ParseJsonText(line.data() + i, line.data() + end, root);
    params_.assign(line, i, end - i);
    if (!jsonOk)
        return Fail("QN5104E Invalid JSON parameters", line);
    if (deferTree) {
        root_ = Json::Value();
        treePending_ = true;
    } else if (readBody && end != i) {
        root_ = std::move(root);
    }

    if (!id.empty())
        redundant_ = true;
    return true;
}

void MessageForwardInfo::ReadPendingTree() const
{
    if (!treePending_)
        return;
    treePending_ = false;
    ParsePlainJson(params_, root_);
}

bool MessageForwardInfo::ReadHeader(const std::string& line)
{
    return ReadHeaderLine(line, true);
}

bool MessageForwardInfo::ReadHeaderFields(const std::string& line)
{
    return ReadHeaderLine(line, false);
}

bool MessageForwardInfo::ReadHeaderLine(const std::string& line, bool readBody)
{
    targets_.clear();
    sources_.clear();
    if (line.empty() || !ParseLine(line, readBody))
        return false;
    SplitPaths(targetHeader_, targets_);
    SplitPaths(sourceHeader_, sources_);
    return true;
}

std::string MessageForwardInfo::PullHeader(const std::string& line)
{
    if (!ReadHeader(line))
        return std::string();
    return BodyText();
}

std::string MessageForwardInfo::BodyText() const
{
    std::string body = command_;
    if (!params_.empty()) {
        body += ' ';
        body += params_;
    }
    return TrimSpaces(body);
}

void MessageForwardInfo::PutMessageForwardHeader(std::ostream& out)
{
    std::string text;
    PutMessageForwardHeader(text);
    out << text;
}

void MessageForwardInfo::PutMessageForwardHeader(std::string& out)
{
    if (redundant_) {
        if (!idHash_.empty()) {
            out += idHash_;
        } else {
            ++counter_;
            out += std::to_string(counter_);
            if (!hash_.empty()) {
                out += '-';
                out += hash_;
            }
        }
        out += ' ';
    }
    if (targets_.empty() || sources_.empty())
        return;
    const bool toDevice = targets_.size() == 1 && targets_.front() == deviceName_;
    out += '[';
    out += GetPaths(toDevice ? sources_ : targets_);
    out += "][";
    out += GetPaths(toDevice ? targets_ : sources_);
    out += "] ";
}

void MessageForwardInfo::PutHeader(std::ostream& out, bool request, const char* command)
{
    std::string text;
    PutHeader(text, request, command);
    out << text;
}

void MessageForwardInfo::PutHeader(std::string& out, bool request, const char* command)
{
    PutMessageForwardHeader(out);
    if (!request)
        out += '@';
    if (command)
        out += command;
    out += ' ';
}

bool MessageForwardInfo::TransitionTargetToSource(std::string& nextHop)
{
    if (targets_.size() < 2)
        return false;
    nextHop = targets_.front();
    sources_.insert(sources_.begin(), targets_.front());
    targets_.erase(targets_.begin());
    nextHop = targets_.front();
    return true;
}

void MessageForwardInfo::SetHash(const std::string& text)
{
    // A device handle sets its node's GUID before each line it sends: the last digest is kept.
    thread_local std::string lastText;
    thread_local std::string lastHash;
    thread_local bool held = false;
    if (!held || text != lastText) {
        SHA256Digest digest;
        digest.Update(text);
        lastHash = digest.GetDigest().substr(0, 4);
        lastText = text;
        held = true;
    }
    hash_ = lastHash;
}

std::string MessageForwardInfo::GetCommand() const
{
    if (!command_.empty() && command_[0] == '@')
        return command_.substr(1);
    return command_;
}

void MessageForwardInfo::SplitPaths(const std::string& text, std::vector<std::string>& out)
{
    out.clear();
    if (text.empty())
        return;
    size_t start = 0;
    while (start < text.size()) {
        const size_t amp = text.find('&', start);
        if (amp == std::string::npos) {
            out.push_back(TrimSpaces(text.substr(start)));
            break;
        }
        out.push_back(TrimSpaces(text.substr(start, amp - start)));
        start = amp + 1;
    }
}

std::string MessageForwardInfo::GetPaths(const std::vector<std::string>& paths)
{
    std::string joined;
    for (size_t i = 0; i < paths.size(); ++i) {
        if (i > 0)
            joined += '&';
        joined += paths[i];
    }
    return joined;
}

} // namespace Quenta
