#pragma once

#include "laws/controllawstringformat.h"
#include "objects/objectcallback.h"
#include "values/modeladdress.h"

#include <cstdint>
#include <string>

namespace Veyra {

class Console;

// The key of a console callback in its console's maps: the watched object and what of it is
// watched. Ordered by object id, device id, parameter id, attribute id, kind. A plain value.
class ConsoleCallbackAddress : public LocalObjectAddress {
public:
    ConsoleCallbackAddress() = default;
    ConsoleCallbackAddress(const LocalObjectAddress& object, std::uint32_t deviceId, std::uint16_t parameterId,
                           std::uint16_t attributeId, std::int32_t kind)
        : LocalObjectAddress(object),
          deviceId(deviceId),
          parameterId(parameterId),
          attributeId(attributeId),
          kind(kind)
    {}
    ConsoleCallbackAddress(const ConsoleCallbackAddress&) = default;
    ConsoleCallbackAddress& operator=(const ConsoleCallbackAddress&) = default;

    bool operator<(const ConsoleCallbackAddress& other) const;

    std::uint32_t deviceId = 0;
    std::uint16_t parameterId = 0;
    std::uint16_t attributeId = 0;
    std::int32_t kind = 0;
};

// What a console callback watches and reports (the value kinds of the path elements).
namespace ConsoleValueKind {
// An object attribute; kept apart from parameter kinds so that attribute 0 and parameter 0 of
// one object never share a key.
inline constexpr std::int32_t Attribute = -1;
inline constexpr std::int32_t Parameter = 0;
inline constexpr std::int32_t String = 1;
inline constexpr std::int32_t Number = 2;
inline constexpr std::int32_t Norm = 3;
inline constexpr std::int32_t Variant = 4;
inline constexpr std::int32_t All = 5;
inline constexpr std::int32_t Min = 6;
inline constexpr std::int32_t Max = 7;
inline constexpr std::int32_t Enabled = 8;
inline constexpr std::int32_t Step = 9;
inline constexpr std::int32_t Type = 10;
inline constexpr std::int32_t Sensor = 11;
inline constexpr std::int32_t AllParameters = 12;
inline constexpr std::int32_t AllString = 13;
inline constexpr std::int32_t AllNumber = 14;
inline constexpr std::int32_t AllNorm = 15;
inline constexpr std::int32_t AllVariant = 16;
inline constexpr std::int32_t AllForms = 17;
inline constexpr std::int32_t Developer = 18;
inline constexpr std::int32_t Readonly = 19;
// Whether the kind watches a single parameter (rather than every parameter of an object).
constexpr bool namesOneParameter(std::int32_t kind)
{
    return (kind >= Parameter && kind < AllParameters) || kind > AllForms;
}
} // namespace ConsoleValueKind

// The model callback behind a console subscription or asynchronous get: turns the watched
// object's notifications into text lines for its console, holding lines back between flushes
// when asked, and switching itself off after one report when it is one-shot. Owned by its
// console; runs on the thread that changes the model.
class ConsoleCallback : public ObjectCallback {
public:
    ConsoleCallback(Console* console, const std::string& name, const LocalObjectAddress& object, std::uint32_t deviceId,
                    std::uint16_t parameterId, std::int32_t kind, bool hold, bool publish, bool oneShot,
                    bool changesOnly);

    void onParameterChanged(ModelObject* source, ParameterBase* parameter, bool changed,
                            const GlobalAddress& caller) override;
    void onParameterStateChanged(ModelObject* source, ParameterBase* parameter, std::uint32_t code,
                                 const GlobalAddress& caller) override;
    void onAttributeChanged(ModelObject* source, AttributeBase* attribute, const GlobalAddress& caller) override;
    ObjectCallbackOwner* getCallbackOwner() override;
    // "Console callback " and the reply name.
    void describe(std::string& text) override;
    // 1 (the object's own parameter of getParameterId) for a parameter callback of a kind that
    // names one parameter; 0 (every parameter change reaching the object) otherwise.
    std::uint32_t getKind() override;
    std::uint16_t getParameterId() override { return address.parameterId; }

    // Outputs the held line, if any; a flush that finds nothing lets the next line out at once.
    void flushHeldLine();

    void setFormat(const ControlLawStringFormat& newFormat) { format = newFormat; }
    // Makes this an attribute callback for the attribute of that id.
    void watchAttribute(std::uint16_t attributeId);
    const ConsoleCallbackAddress& getAddress() const { return address; }
    const std::string& getName() const { return name; }

private:
    // Hands the line to the console now, or holds it until the next flush.
    void emit(const std::string& line);
    // The value of the parameter in the callback's kind, quoted as the report shows it.
    std::string valueFields(ModelObject* source, ParameterBase* parameter);

    ControlLawStringFormat format;
    Console* console;
    std::string name;
    ConsoleCallbackAddress address;
    bool parameterCallback = true;
    std::string pendingLine;
    bool sentOnce = false;
    bool hold;
    bool publish;
    bool oneShot;
    bool changesOnly;
};

} // namespace Veyra
