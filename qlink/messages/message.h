#pragma once

#include "log/quenta_log.h"
#include "messages/message_forward_info.h"
#include "messages/message_parameter.h"
#include "messages/param.h"

#include <json/value.h>

#include <cstddef>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Quenta {

// The base of every protocol message: line header, reply flag, raw line, the store of named
// parameters and the free-form arguments, with the default body writer and reader. A message is
// owned by one thread at a time (its builder, then the service that handles it).
class Message : public virtual QuentaLoggable {
public:
    Message();
    Message(const Message&) = default;
    Message& operator=(const Message&) = default;
    virtual ~Message();

    virtual const char* CommandName() const = 0;
    virtual std::string GetParamValue(Param name) const;
    virtual std::vector<Param> AllParameterNames() const;
    virtual bool IsValidParameterName(Param name) const;
    virtual bool ParseJson(const std::string& body, Json::Value& value, std::string& error);
    virtual std::string Build(MessageForwardInfo& header, bool request);
    virtual std::string Build(bool request);

protected:
    virtual std::unique_ptr<Message> Instantiate() const = 0;

public:
    virtual bool SetParameter(Param name, const char* text);
    virtual bool SetJsonParameter(Param name, const Json::Value& value);
    virtual void SetParameterDirect(Param name, const char* text);
    virtual size_t ParameterCount() const;
    virtual const char* GetParameter(Param name) const;
    virtual std::vector<MessageParameter> GetParameters() const;
    virtual std::vector<Param> GetParamEnums() const;
    virtual std::string ToNetworkFormat(bool request) const;
    virtual bool FromNetworkFormat(bool request, const std::string& line, std::string& error);
    // FromNetworkFormat for a line the socket has already read into `header`: the readers take
    // its fields (and the body's tree, which moves out of it) instead of reading `line` again.
    // `line` is the text that header describes from its command word on.
    bool FromReceivedLine(bool request, MessageForwardInfo& header, const std::string& line, std::string& error);

protected:
    virtual std::string ToJson(bool request) const;
    virtual bool FromJson(bool request, const std::string& line, std::string& error);

public:
    // A new default instance of the same command class (what the factory's creator returns).
    std::unique_ptr<Message> MakeInstance() const { return Instantiate(); }

    const MessageForwardInfo& GetMessageForwardInfo() const { return header_; }
    // The header without a copy, for the per-line routing of received messages.
    const MessageForwardInfo& ForwardInfo() const { return header_; }
    void SetMessageForwardInfo(MessageForwardInfo header) { header_ = std::move(header); }
    void SetIsReply(bool reply) { isReply_ = reply; }
    bool GetIsReply() const { return isReply_; }
    std::string GetRawMessage() const { return rawMessage_; }
    void SetRawMessage(std::string raw) { rawMessage_ = std::move(raw); }
    bool GetIsError(std::string& error) const;
    void GetJsonParameter(Json::Value& out, Param name) const;

    bool AddParameter(const char* name, const char* value);
    bool AddParameter(const char* value);
    void SetParms(const std::string& text);
    void SetParms(const std::map<std::string, std::string>& named);
    void SetParms(const std::vector<std::string>& ordered);
    const std::map<std::string, std::string>& GetNamedParms() const { return namedArgs_; }
    const std::vector<std::string>& GetOrderedParms() const { return orderedArgs_; }
    const std::string& GetStrParms() const { return argText_; }
    const Json::Value& GetJsonParms() const { return argJson_; }

    // Wire names, typed writers and text conversions shared by the command classes.
    static const char* GetStringFromParam(Param name);
    static Param GetParamFromString(const std::string& text);
    void putBool(Json::Value& object, Param name, const char* text) const;
    void putInt(Json::Value& object, Param name, const char* text) const;
    void putUint(Json::Value& object, Param name, const char* text) const;
    void putString(Json::Value& object, Param name, const char* text) const;
    void putNul(Json::Value& object, Param name) const;
    int32_t stoi(const char* text) const;
    double stod(const char* text) const;

    // The text a body reader answers for a parameter text that is not a JSON object.
    static constexpr const char* kBodyNotObject = "JSON parameters must be an object";
    // The text a reader answers for a line whose header cannot be read.
    static constexpr const char* kInvalidLine = "Invalid message line";

protected:
    // Declares the accepted parameters in order; with placeholders each also holds its own wire
    // name as value, meaning "not set" (GetParamValue gives "" for it).
    void DeclareParameters(std::initializer_list<Param> names, bool withPlaceholders);

    void ToNetworkParms(Json::Value& object) const;
    // Reads the "arguments" member. False when an array element is itself an array or an
    // object (such elements are left out), so that a reader can refuse the line.
    bool FromNetworkParms(const Json::Value& arguments);

    // The header, "@" for a reply, the command word (the class's unless given), one blank and the
    // body as compact JSON.
    std::string LineWithBody(bool request, const Json::Value& body, const char* word = nullptr) const;
    // Takes the header off a received line and parses the rest, which must be a JSON object (an
    // absent body reads as an empty one); false with the error text otherwise.
    bool ReadObjectBody(const std::string& line, Json::Value& body, std::string& error);

    // Pulls the header off a copy of this message's header: the body (command word and
    // parameter text) of a received line.
    std::string PullBody(const std::string& line) const;
    // The same for readers: false with an error text when the line breaks the line grammar
    // ("Error while parsing json" for bad JSON parameters, else "Invalid message line").
    bool PullBody(const std::string& line, std::string& body, std::string& error) const;
    // PullBody and ParseJson in one: the body's text and its tree.
    bool PullTree(const std::string& line, std::string& body, Json::Value& tree, std::string& error);
    // The header already read for `line` (FromReceivedLine), or null.
    MessageForwardInfo* ReceivedHeader(const std::string& line) const
    {
        return received_ == &line ? receivedHeader_ : nullptr;
    }

    std::vector<Param> acceptedParams_;
    bool isReply_ = false;
    MessageForwardInfo header_;
    std::string rawMessage_;
    ParameterList params_;
    std::map<std::string, std::string> namedArgs_;
    std::vector<std::string> orderedArgs_;
    std::string argText_;
    Json::Value argJson_;

private:
    // Set only while FromReceivedLine runs.
    const std::string* received_ = nullptr;
    MessageForwardInfo* receivedHeader_ = nullptr;
};

// The base of a concrete command class: makes the new default instance the factory hands out.
// `Self` is that class, `Base` the class it extends (the message or a shared worker of several).
template <class Self, class Base = Message>
class MessageOf : public Base {
protected:
    std::unique_ptr<Message> Instantiate() const override { return std::make_unique<Self>(); }
};

} // namespace Quenta
