/*
 * Carries out the parts of a parameter that do not depend on its value type. The flags word, the
 * attributes by kind and the law come from virtual calls that the typed parameter answers; own
 * name, alias, state flags and member indices are handled here directly. The owner is asked for
 * through getOwner at each use, and a null owner has a fallback: an empty path, no refresh, no
 * notice. The base record is written and read field by field, so both sides must keep one order.
 */
#include "parameters/parameterbase.h"

#include "laws/controllawbase.h"
#include "objects/modelobject.h"
#include "values/veyraexception.h"

#include <array>
#include <cstring>
#include <string_view>
#include <utility>

namespace Veyra {

namespace {

// The by-name attributes in the order they are compared and listed.
constexpr std::array<std::pair<std::string_view, std::uint16_t>, 7> attributeNames{{
    {"StepSize", ParameterAttribute::StepSize},
    {"Min", ParameterAttribute::Min},
    {"Max", ParameterAttribute::Max},
    {"Instance_Name", ParameterAttribute::Name},
    {"Flags", ParameterAttribute::Flags},
    {"Default", ParameterAttribute::Default},
    {"Instance_Flags", ParameterAttribute::StateFlags},
}};

// Compares exactly, case included: "Min" gives ParameterAttribute::Min, while "min" matches
// nothing and throws.
std::uint16_t attributeKind(const std::string& name)
{
    for (const auto& [text, kind] : attributeNames)
        if (name == text)
            return kind;
    throw BadAttributeException(name);
}

} // namespace

LocalObjectAddress ParameterBase::getAddress() const
{
    const ModelObject* owner = getOwner();
    return LocalObjectAddress(owner ? owner->getAddress() : LocalObjectAddress(), id);
}

std::string ParameterBase::getName() const
{
    return name ? std::string(name.get()) : std::string();
}

std::string ParameterBase::getAlias() const
{
    return alias ? std::string(alias.get()) : std::string();
}

std::string ParameterBase::getPath() const
{
    const ModelObject* owner = getOwner();
    std::string path = owner ? owner->getPath() : std::string();
    // A root owner gives "/Gain" and an owner at "/Rack" gives "/Rack/Gain". Without an owner the
    // path starts empty, so the slash is added and the result is "/Gain" too.
    if (path != "/")
        path += '/';
    path += getName();
    return path;
}

const OutValueBase& ParameterBase::getMinOutValue() const
{
    return getControlLawBase().getMinOut();
}

const OutValueBase& ParameterBase::getMaxOutValue() const
{
    return getControlLawBase().getMaxOut();
}

void ParameterBase::setEnabled(bool enabled, const GlobalAddress& caller)
{
    if (isEnabled() == enabled)
        return;
    if (enabled)
        stateFlags |= ParameterStateFlags::Enabled;
    else
        stateFlags &= static_cast<std::uint16_t>(~ParameterStateFlags::Enabled);
    // Sent after the flag has changed, so that an owner reading the state in its hook finds the
    // new one.
    tellStateChanged(ParameterAttribute::StateFlags, caller);
}

void ParameterBase::writeAttribute(ModelStream& stream, std::uint16_t kind)
{
    getAttribute(kind).writeToStream(stream);
}

void ParameterBase::readAttribute(ModelStream& stream, std::uint16_t kind, const GlobalAddress& caller)
{
    AnyValue value;
    value.readFromStream(stream);
    setAttribute(kind, value, caller);
}

AnyValue ParameterBase::getAttributeByName(const std::string& attributeName)
{
    return getAttribute(attributeKind(attributeName));
}

void ParameterBase::setAttributeByName(const std::string& attributeName, const AnyValue& value,
                                       const GlobalAddress& caller)
{
    // Looked up before anything is set, so that an unknown name throws with the parameter
    // unchanged.
    const std::uint16_t kind = attributeKind(attributeName);
    setAttribute(kind, value, caller);
    // The default is stored first; should this second set throw, the new default stays.
    if (kind == ParameterAttribute::Default)
        setAnyValue(value, caller, true, false);
}

std::list<AnyValue>& ParameterBase::getLawValues()
{
    return getControlLawBase().getValues();
}

void ParameterBase::setName(const std::string& text)
{
    // Even an empty text takes a byte for its terminator, so the name then counts as present and
    // hasOwnName holds.
    name.assign(text.data(), text.size());
}

void ParameterBase::setAlias(const std::string& text)
{
    if (text.empty())
        alias.reset();
    else
        alias.assign(text.data(), text.size());
}

void ParameterBase::setNames(const std::string& nameText, const std::string& aliasText)
{
    setName(nameText);
    setAlias(aliasText);
}

void ParameterBase::getFlagNames(std::list<std::string>& out, bool shortForm, std::uint32_t definitionMask,
                                 std::uint32_t instanceMask)
{
    const std::uint32_t flags = getFlags(true) & definitionMask;
    // The state word has 16 bits, so higher mask bits have no effect: 0x10001 selects the same as
    // 0x1.
    const auto state = static_cast<std::uint16_t>(stateFlags & instanceMask);
    appendParameterFlagNames(out, shortForm, flags, state);
}

void ParameterBase::getBuiltinAttributeNames(std::list<std::string>& names)
{
    for (const auto& entry : attributeNames)
        names.emplace_back(entry.first);
}

void ParameterBase::writeBaseToStream(ModelStream& stream) const
{
    // The flag byte keeps an empty own name apart from none.
    stream.writeUChar(name ? 1 : 0);
    if (name)
        stream.writeString(name.get());
    stream.writeUChar(alias ? 1 : 0);
    if (alias)
        stream.writeString(alias.get());
    stream.writeUShort(stateFlags);
    // Indices {1, 2, 3, 4, 5} go out as 1, 2, 5, 3, 4. readBaseFromStream fills the slots in this
    // same order, so the two change together.
    stream.writeUInt(memberIndices[0]);
    stream.writeUInt(memberIndices[1]);
    stream.writeUInt(memberIndices[4]);
    stream.writeUInt(memberIndices[2]);
    stream.writeUInt(memberIndices[3]);
}

void ParameterBase::readBaseFromStream(ModelStream& stream)
{
    if (stream.readChar() != 0) {
        std::string text;
        stream.readString(text);
        setName(text);
    }
    if (stream.readChar() != 0) {
        std::string text;
        stream.readString(text);
        setAlias(text);
    }
    stateFlags = stream.readUShort();
    // A stream below version 2 has no indices here. Reading on would swallow the fields that
    // follow, so the indices keep their values, zero in a new parameter.
    if (stream.property(0) < 2)
        return;
    memberIndices[0] = stream.readUInt();
    memberIndices[1] = stream.readUInt();
    memberIndices[4] = stream.readUInt();
    memberIndices[2] = stream.readUInt();
    memberIndices[3] = stream.readUInt();
}

bool ParameterBase::requestUpdate()
{
    ModelObject* owner = getOwner();
    return owner ? owner->refreshSensor(this) : false;
}

void ParameterBase::tellStateChanged(std::uint32_t code, const GlobalAddress& caller)
{
    if (ModelObject* owner = getOwner())
        owner->parameterStateChanged(this, code, caller);
}

std::uint32_t ParameterBase::nameMemory() const
{
    return name ? static_cast<std::uint32_t>(std::strlen(name.get()) + 1) : 0;
}

} // namespace Veyra
