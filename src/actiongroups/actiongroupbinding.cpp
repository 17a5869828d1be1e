/*
 * Links one device parameter to its action group in both directions. The subscription path ends in
 * OnParameterChanged or UpdateValue, which stamp the time, store the value and then call the
 * group's notifier. Writes, bumps and reads go straight to the model in the slot and fail, or give
 * an empty text, while the slot is empty. The string binding stores text and asks the device for a
 * number, while the numeric one stores a number and asks for text, so both share the ReadDevice
 * cache.
 */
#include "actiongroupbinding.h"

#include "actiongroupclock.h"

#include "controlapi/caslogging.h"
#include "controlapi/handlers/handler_utils.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

// Writes `out` only on Ok: "-12.5 dB" gives -12.5, while "dB" gives NoNumber and leaves the
// caller's value as it was.
NumberParse ParseLeadingNumber(const QString& text, double& out)
{
    // Every value a binding hears is read here, by the thousand in a structure edit: a short text
    // of plain ASCII (as values are) is read from the stack instead of a converted copy.
    char ascii[64];
    std::string bytes;
    const char* start = ascii;
    const qsizetype size = text.size();
    const QChar* chars = text.constData();
    // Strictly less than 64 keeps one byte for the terminator, so 63 characters still take the
    // stack path.
    const bool plain =
        size < qsizetype(sizeof ascii) && std::all_of(chars, chars + size, [](QChar c) { return c.unicode() < 0x80; });
    if (plain) {
        std::transform(chars, chars + size, ascii, [](QChar c) { return static_cast<char>(c.unicode()); });
        ascii[size] = '\0';
    } else {
        bytes = text.toStdString();
        start = bytes.c_str();
    }
    char* end = nullptr;
    // strtod leaves errno alone on success, so an ERANGE left by an earlier call would otherwise
    // be taken for this text's.
    errno = 0;
    const double parsed = std::strtod(start, &end);
    if (end == start)
        return NumberParse::NoNumber;
    if (errno == ERANGE)
        return NumberParse::OutOfRange;
    out = parsed;
    return NumberParse::Ok;
}

double ConvertLeadingNumber(const QString& text)
{
    double number = 0;
    switch (ParseLeadingNumber(text, number)) {
    case NumberParse::NoNumber:
        throw std::invalid_argument("invalid stod argument");
    case NumberParse::OutOfRange:
        throw std::out_of_range("stod argument out of range");
    case NumberParse::Ok:
        break;
    }
    return number;
}

ActionGroupBinding::ActionGroupBinding(std::unique_ptr<IModelInterface>& modelSlot,
                                       const ParameterIdentifier& identifier, std::function<void()> groupNotifier)
    : ParameterListener(identifier),
      model(modelSlot),
      notifyGroup(std::move(groupNotifier))
{}

void ActionGroupBinding::Touch()
{
    lastUpdate = ActionGroupClock::Now();
    readFrom = nullptr;
}

QString ActionGroupBinding::ReadDevice(const char* formatName) const
{
    if (!model)
        return QString();
    // The kept text answers only for the same model and format, so a model swapped into the slot
    // or the other format causes a fresh read.
    if (readFrom == model.get() && readFormat == formatName)
        return readText;
    std::string text;
    if (!model->GetParameter(identifier.deviceGuid.toStdString(), identifier.path.toStdString(), text, formatName))
        return QString(); // a failed read is asked again next time
    readText = QString::fromStdString(text);
    readFormat = formatName;
    readFrom = model.get();
    return readText;
}

bool ActionGroupBinding::Bump(int32_t steps)
{
    readFrom = nullptr; // the device's answer may come after the next read
    return model && model->BumpParamBySteps(identifier.deviceGuid.toStdString(), identifier.path.toStdString(), steps);
}

bool ActionGroupBinding::SetValue(const QString& value)
{
    readFrom = nullptr;
    return model && model->SetParameter(identifier.deviceGuid.toStdString(), identifier.path.toStdString(),
                                        value.toStdString(), identifier.format.toStdString());
}

bool ActionGroupBinding::GetAttributeInfo(QJsonObject& attributeInfo) const
{
    ParameterProperties properties;
    if (!model ||
        !model->GetParameterInfo(identifier.deviceGuid.toStdString(), identifier.path.toStdString(), properties))
        return false;
    handler_utils::SerializeParameterInfo(attributeInfo, properties);
    return true;
}

void StringActionGroupBinding::OnParameterChanged(const QString&, const QString& newValue)
{
    Touch();
    // The value is stored before the group is notified, so a group that reads back at once sees
    // the new one.
    value = newValue;
    if (notifyGroup)
        notifyGroup();
}

double StringActionGroupBinding::GetNumericValue() const
{
    const QString text = ReadDevice("number");
    if (text.isEmpty())
        return 0;
    return ConvertLeadingNumber(text);
}

void NumericActionGroupBinding::UpdateValue(const QString& path, const QString& text)
{
    Touch();
    // A malformed text keeps the previous number, yet it still counts as a report: the time has
    // moved and the group is told.
    double number = 0;
    if (ParseLeadingNumber(text, number) == NumberParse::Ok)
        value = number;
    else
        CAS_LOG(Warning, "NumericActionGroupBinding::UpdateValue",
                ("Malformed value received in Action Group for " + path + ", value: " + text).toStdString());
    if (notifyGroup)
        notifyGroup();
}

QString NumericActionGroupBinding::GetStringValue() const
{
    return ReadDevice("string");
}
