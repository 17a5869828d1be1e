/*
 * Keeps the subscriber list of a venue value and builds its attribute record, leaving the value
 * itself to the derived classes. A derived class stores its new value and calls NotifySubscribers,
 * which asks GetValue for the text in each subscriber's format and runs the callback. Callbacks
 * may subscribe, unsubscribe or change the value again while that walk runs, so dropped
 * subscribers are only emptied during it and removed when the outermost walk ends. Format names
 * are remembered apart from the live callbacks, so they outlast an unsubscription.
 */
#include "VenueDataModel/ParameterContainers/paramcontainer.h"

#include "modelcontract/formats/valueformats.h"

#include "logging/FormatLogMessage.h"
#include "logging/HLogger.h"

#include <algorithm>
#include <charconv>

namespace {

// Every venue parameter is writable: the web page reads a parameter as read-only only when this
// text holds "ro".
const QString AccessText = QStringLiteral("\"rw\", ");

} // namespace

ParamContainer::ParamContainer(std::string path, std::string parentName, std::string parentClassName)
    : path(std::move(path)),
      parentName(std::move(parentName)),
      parentClassName(std::move(parentClassName))
{}

ParamContainer::~ParamContainer() = default;

std::string ParamContainer::FormatName(int32_t format)
{
    const auto& names = ValueFormatNames();
    const auto found = names.find(format);
    return found == names.end() ? std::string() : found->second;
}

bool ParamContainer::Subscribe(const std::string& formatName, const ValueCallback& callback)
{
    return Subscribe(formatName, FormatFlagOf(formatName), callback);
}

bool ParamContainer::Subscribe(int32_t format, const ValueCallback& callback)
{
    return Subscribe(FormatName(format), format, callback);
}

// Both public overloads end here. The name alone identifies the subscriber; the format only
// selects the text that GetValue returns, so two names with one format get separate entries.
bool ParamContainer::Subscribe(const std::string& formatName, int32_t format, const ValueCallback& callback)
{
    if (formatName.size() > MaxFormatNameLength) {
        TAVRIN_LOG(Warning, "ParamContainer::Subscribe",
                   FormatLogMessage("Refused to subscribe virtual parameter {}: a format name is longer than {} "
                                    "characters",
                                    path, MaxFormatNameLength));
        return false;
    }
    if (!subscriptions)
        subscriptions = std::make_unique<Subscriptions>();
    Subscriptions& subs = *subscriptions;
    auto stored = std::make_shared<const ValueCallback>(callback);
    const auto same = std::find_if(subs.subscribers.begin(), subs.subscribers.end(),
                                   [&](const Subscriber& s) { return s.name == formatName; });
    // This also finds an entry emptied during a running notification: a callback that drops its
    // name and subscribes it again refills the same slot, which the later clean-up then keeps.
    if (same != subs.subscribers.end()) {
        same->format = format;
        same->callback = std::move(stored);
    } else {
        const bool known =
            std::find(subs.everSubscribed.begin(), subs.everSubscribed.end(), formatName) != subs.everSubscribed.end();
        if (!known) {
            // The limit counts names ever seen, not live callbacks. After 16 names, dropping one
            // makes no room for a 17th, but the dropped name itself can come back.
            if (subs.everSubscribed.size() >= MaxFormatNames) {
                TAVRIN_LOG(Warning, "ParamContainer::Subscribe",
                           FormatLogMessage("Refused to subscribe virtual parameter {}: more than {} format names",
                                            path, MaxFormatNames));
                return false;
            }
            subs.everSubscribed.push_back(formatName);
        }
        subs.subscribers.push_back(Subscriber{formatName, format, std::move(stored)});
    }
    // The first value is delivered last, when the list is complete and no iterator into it is
    // needed any more, so the callback may itself subscribe or unsubscribe.
    callback(path, GetValue(format));
    return true;
}

void ParamContainer::Unsubscribe(const std::string& formatName)
{
    if (!subscriptions)
        return;
    Subscriptions& subs = *subscriptions;
    const auto found = std::find_if(subs.subscribers.begin(), subs.subscribers.end(),
                                    [&](const Subscriber& s) { return s.name == formatName && s.callback; });
    if (found == subs.subscribers.end())
        return;
    // Erasing now would shift later entries under the running walk, which would skip one and read
    // past the shortened end.
    if (subs.notifying > 0) {
        // The notification walks the list by position: leave a hole, closed when it ends.
        found->callback.reset();
        subs.hasDropped = true;
    } else {
        subs.subscribers.erase(found);
    }
}

void ParamContainer::Unsubscribe(int32_t format)
{
    Unsubscribe(FormatName(format));
}

void ParamContainer::NotifySubscribers()
{
    if (!subscriptions)
        return;
    Subscriptions& subs = *subscriptions;
    // A depth counter, not a flag: a callback that changes the value starts a nested notification,
    // and only the outermost one may close the holes.
    ++subs.notifying;
    // Subscribers added by a callback already had the value when they subscribed.
    const std::size_t count = subs.subscribers.size();
    for (std::size_t i = 0; i < count; ++i) {
        // A callback that unsubscribes itself stays alive until it returns.
        const std::shared_ptr<const ValueCallback> callback = subs.subscribers[i].callback;
        // The value is read anew for each subscriber, so if an earlier callback changed it, the
        // later ones get the newer text.
        if (callback)
            (*callback)(path, GetValue(subs.subscribers[i].format));
    }
    if (--subs.notifying == 0 && subs.hasDropped) {
        std::erase_if(subs.subscribers, [](const Subscriber& s) { return !s.callback; });
        subs.hasDropped = false;
    }
}

std::vector<std::string> ParamContainer::GetSubscribedFormats() const
{
    return subscriptions ? subscriptions->everSubscribed : std::vector<std::string>();
}

bool ParamContainer::HasSubscribers() const
{
    // An entry emptied during a notification still counts until that notification ends; names
    // without a live entry don't.
    return subscriptions && !subscriptions->subscribers.empty();
}

void ParamContainer::SetAttributeCallback(const ParamAttributeCallback& callback)
{
    attributeCallback = std::make_unique<ParamAttributeCallback>(callback);
}

void ParamContainer::ClearAttributeCallback()
{
    attributeCallback.reset();
}

QJsonArray ParamContainer::EnumsArray() const
{
    return QJsonArray();
}

void ParamContainer::GetAttributeInfo(QJsonObject& out) const
{
    out.insert(QStringLiteral("parentClassName"), QString::fromStdString(parentClassName));
    out.insert(QStringLiteral("parentName"), QString::fromStdString(parentName));
    // "_name", "_flags" and "_scale" are empty for every kind; the class, default, limits, names
    // and step come from the virtual text methods.
    QJsonObject info;
    info.insert(QStringLiteral("_name"), QString());
    info.insert(QStringLiteral("_access"), AccessText);
    info.insert(QStringLiteral("_class"), ClassText());
    info.insert(QStringLiteral("_default"), DefaultText());
    info.insert(QStringLiteral("_min"), MinText());
    info.insert(QStringLiteral("_max"), MaxText());
    info.insert(QStringLiteral("_flags"), QJsonArray());
    info.insert(QStringLiteral("_enums"), EnumsArray());
    info.insert(QStringLiteral("_step"), StepText());
    info.insert(QStringLiteral("_scale"), QJsonArray());
    out.insert(QStringLiteral("quentaInfo"), info);
}

std::string ParamContainer::GetClassName() const
{
    return ClassText().toStdString();
}

std::string FormatVenueNumber(double value)
{
    char text[400]; // the largest double in fixed notation with six decimals needs 317
    // to_chars ignores the locale and writes no terminating zero, so the string is cut at the
    // returned end.
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    return std::string(text, result.ptr);
}
