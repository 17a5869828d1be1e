#pragma once

#include "modelcontract/interfaces/valuecallback.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// How a venue node reports its attributes: (path, attribute record).
using ParamAttributeCallback = std::function<void(QString path, QJsonObject attributes)>;

// The value holder of one node of the venue tree: one typed value with its default, read and
// written as text per value format, stepped, reset, and followed by subscribers whose callbacks
// run after every change. Owned by exactly one node. Subscribers are kept by format name, one
// callback per name, so "default" and "string" (both the string format) do not replace each other.
// Threads: no lock; the owning node's caller serialises every call. Callbacks run synchronously
// on the caller's thread.
class ParamContainer {
public:
    // Subscribers a container keeps apart, and the length of a format name; past either a
    // subscription is refused (names come from requests).
    static constexpr std::size_t MaxFormatNames = 16;
    static constexpr std::size_t MaxFormatNameLength = 64;

    ParamContainer(std::string path, std::string parentName, std::string parentClassName);
    virtual ~ParamContainer();
    ParamContainer(const ParamContainer&) = delete;
    ParamContainer& operator=(const ParamContainer&) = delete;

    // Sets the value from a text read in the format; a rejected text logs a warning and keeps the
    // value. Subscribers are told either way.
    virtual void SetValue(const std::string& value, int32_t format) = 0;
    virtual std::string GetValue(int32_t format) const = 0;
    virtual void BumpValue(int32_t steps) = 0;
    virtual void ResetToDefault() = 0;

    // Keeps the callback under the format name (replacing that name's earlier callback) and calls
    // it at once with the current value. The value crosses in the name's format (ValueFormatFlags;
    // 0 for a name outside it). False, with a warning, past the limits above.
    bool Subscribe(const std::string& formatName, const ValueCallback& callback);
    // The flag's name from ValueFormatNames (the empty text for a flag without one).
    bool Subscribe(int32_t format, const ValueCallback& callback);
    // Drops that name's callback only; the name stays among the subscribed formats.
    void Unsubscribe(const std::string& formatName);
    void Unsubscribe(int32_t format);
    // Calls every callback with (path, value in its format), in subscription order.
    void NotifySubscribers();
    // Every format name ever subscribed, in the order first subscribed; it only grows.
    std::vector<std::string> GetSubscribedFormats() const;
    bool HasSubscribers() const;

    // The attribute callback is kept and never called: nothing changes a container's attributes.
    void SetAttributeCallback(const ParamAttributeCallback& callback);
    void ClearAttributeCallback();
    // Sets "parentClassName", "parentName" and "quentaInfo" in `out`, leaving its other keys.
    void GetAttributeInfo(QJsonObject& out) const;
    std::string GetClassName() const;

    const std::string& GetPath() const { return path; }

    // The name of a flag in ValueFormatNames, or the empty text.
    static std::string FormatName(int32_t format);

protected:
    // The attribute texts of the kind: "_class", "_default", "_min", "_max", "_enums", "_step".
    virtual QString ClassText() const = 0;
    virtual QString DefaultText() const = 0;
    virtual QString MinText() const { return QString(); }
    virtual QString MaxText() const { return QString(); }
    virtual QJsonArray EnumsArray() const;
    virtual QString StepText() const { return QString(); }

private:
    struct Subscriber {
        std::string name;
        int32_t format;
        std::shared_ptr<const ValueCallback> callback; // null once dropped during a notification
    };
    // Built on the first subscription: most nodes are never subscribed.
    struct Subscriptions {
        std::vector<Subscriber> subscribers;
        std::vector<std::string> everSubscribed;
        int notifying = 0;
        bool hasDropped = false;
    };

    bool Subscribe(const std::string& formatName, int32_t format, const ValueCallback& callback);

    std::string path;
    std::string parentName;
    std::string parentClassName;
    std::unique_ptr<Subscriptions> subscriptions;
    std::unique_ptr<ParamAttributeCallback> attributeCallback;
};

// The text of a number as "%f" writes it in the C locale: fixed, six decimals (71.6 gives
// "71.600000"). Any thread.
std::string FormatVenueNumber(double value);
