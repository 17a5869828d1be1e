#pragma once

#include "modelcontract/interfaces/valuecallback.h"

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>

// How a source reports a parameter's attributes: (attribute name, attribute object).
using AttributeCallback = std::function<void(QString name, QJsonObject attribute)>;

// The contract of a part of the program that presents itself as a device (the venue model, the
// action groups): read, set, step and follow its parameters by device id, path and value format.
// Sources are process-wide objects, never destroyed through the contract (hence the protected,
// non-virtual destructor). Texts are UTF-8 and passed by value; callbacks by reference (a source
// copies those it keeps). A format flag is one of ValueFormatFlags.
// A source that overrides the flag forms and wants the name forms callable on its own type adds
// `using IParameterSource::GetParameter;` (and the same for SetParameter, SubscribeParameter,
// UnsubscribeParameter).
// Threads: called on the caller's thread, which in this system is the message-processing thread.
class IParameterSource {
public:
    // True when the source took the value.
    virtual bool SetParameter(std::string deviceId, std::string path, int32_t format, std::string value) = 0;
    // The current value in that format; a failure is an exception (ParameterException or another
    // std::exception), so any returned text, the empty one included, counts as a value.
    virtual std::string GetParameter(std::string deviceId, std::string path, int32_t format) = 0;
    // Shared behaviour: the name becomes a flag, then the flag form. A source that keeps one
    // callback per format name (the venue model executor) overrides both name forms.
    virtual bool SubscribeParameter(std::string deviceId, std::string path, std::string formatName,
                                    const ValueCallback& callback);
    // The source keeps a copy of the callback and calls it with (path, value text in that format)
    // whenever the value changes; true when subscribed.
    virtual bool SubscribeParameter(std::string deviceId, std::string path, int32_t format,
                                    const ValueCallback& callback) = 0;
    // Shared behaviour: name to flag, then the flag form.
    virtual bool UnsubscribeParameter(std::string deviceId, std::string path, std::string formatName);
    // Drops the callback of that path and format.
    virtual bool UnsubscribeParameter(std::string deviceId, std::string path, int32_t format) = 0;
    // Moves the value by that many steps (negative steps move down).
    virtual bool BumpParameter(std::string deviceId, std::string path, int32_t steps) = 0;
    // Fills the object with the parameter's attributes; true when the path is known.
    virtual bool GetAttributeInfo(std::string deviceId, std::string path, QJsonObject& info) = 0;
    // The source keeps the callback and calls it when the parameter's attributes change.
    virtual bool SubscribeAttributes(std::string deviceId, std::string path, const AttributeCallback& callback) = 0;
    virtual bool UnsubscribeAttributes(std::string deviceId, std::string path) = 0;

    // The format-name forms of slots 1 and 0: a name outside ValueFormatFlags becomes the flag 0.
    std::string GetParameter(std::string deviceId, std::string path, const std::string& formatName);
    bool SetParameter(std::string deviceId, std::string path, const std::string& formatName, std::string value);

protected:
    IParameterSource() = default;
    IParameterSource(const IParameterSource&) = default;
    IParameterSource& operator=(const IParameterSource&) = default;
    ~IParameterSource() = default;
};
