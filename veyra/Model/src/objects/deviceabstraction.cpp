#include "objects/deviceabstraction.h"

#include "definitions/dadefinition.h"
#include "objects/deviceabstractioninterface.h"
#include "objects/modelobject.h"
#include "parameters/daparameterbase.h"
#include "values/modeltypefactory.h"
#include "values/veyraexception.h"

#include <cmath>
#include <limits>

namespace Veyra {

namespace {

// A meta value as a control size: truncated toward zero, nothing below 0 or past 32 bits,
// NaN as 0 (which the control turns into 1).
std::uint32_t sizeFromNumber(double number)
{
    if (std::isnan(number) || number <= 0.0)
        return 0;
    if (number >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(number);
}

} // namespace

DeviceAbstraction::DeviceAbstraction(std::uint32_t id, const std::string& name, const DeviceAbstractionInterface& kind,
                                     DeviceAbstractionDefinition* member)
    : id(id),
      name(name),
      typeName(kind.getTypeName()),
      meta(kind.getDefaultMeta()),
      member(member)
{
    if (member)
        for (const auto& [key, value] : member->getMetaMap())
            meta[key] = value;
    kind.populate(*this);
}

DeviceAbstraction::~DeviceAbstraction() = default;

void DeviceAbstraction::clearControls()
{
    readControls.clear();
    writeControls.clear();
    controls.clear();
}

void DeviceAbstraction::applyMetaDimensions()
{
    for (auto& [controlId, control] : controls) {
        double x = control->getSizeX();
        double y = control->getSizeY();
        bool resized = false;
        auto sizeOf = [&](const std::string& key) {
            const auto found = meta.find(key);
            return found == meta.end() ? 1.0 : found->second.toDouble();
        };
        if (!control->getSizeXMetaKey().empty()) {
            x = sizeOf(control->getSizeXMetaKey());
            resized = true;
        }
        if (!control->getSizeYMetaKey().empty()) {
            y = sizeOf(control->getSizeYMetaKey());
            resized = true;
        }
        if (resized)
            control->resize(sizeFromNumber(x), sizeFromNumber(y));
    }
}

void DeviceAbstraction::requestControl(DAParameterBase* control, const DAParameterIndex& index)
{
    if (!control->isFlagBit0())
        return;
    control->markPending(index);
    markActivity();
}

void DeviceAbstraction::requestControl(std::uint32_t controlId, const DAParameterIndex& index)
{
    requestControl(getControl(controlId), index);
}

void DeviceAbstraction::sync()
{
    synced = true;
    for (auto& [controlId, control] : writeControls) {
        if (control->isFlagBit4() || control->isFlagBit5())
            continue;
        for (std::uint32_t y = 0; y < control->getSizeY(); ++y)
            for (std::uint32_t x = 0; x < control->getSizeX(); ++x)
                controlChanged(control, DAParameterIndex(x, y), true);
    }
}

void DeviceAbstraction::readControlElement(std::uint32_t, const DAParameterIndex&) {}

void DeviceAbstraction::pollRequests()
{
    for (auto& [controlId, control] : readControls) {
        if (!control->hasPending())
            continue;
        for (std::uint32_t y = 0; y < control->getSizeY(); ++y)
            for (std::uint32_t x = 0; x < control->getSizeX(); ++x)
                if (control->takePending(DAParameterIndex(x, y), true))
                    readControlElement(controlId, DAParameterIndex(x, y));
    }
}

void DeviceAbstraction::writeToStream(ModelStream& stream) const
{
    stream.writeUInt(static_cast<std::uint32_t>(controls.size()));
    stream.writeString(typeName);
    stream.writeString(name);
    for (const auto& [controlId, control] : controls) {
        stream.writeUInt(controlId);
        stream.writeUChar(control->getType());
        control->write(stream);
    }
    stream.writeValueMap(meta);
}

void DeviceAbstraction::readFromStream(ModelStream& stream)
{
    clearControls();
    const std::uint32_t count = stream.readUInt();
    stream.readString(typeName);
    stream.readString(name);
    for (std::uint32_t i = 0; i < count; ++i) {
        stream.readUInt(); // the control's own record carries its id
        std::unique_ptr<DAParameterBase> control(ModelTypeFactoryBase::forType(stream.readUChar()).createDAParameter());
        control->read(stream);
        addControl(std::move(control));
    }
    ValueMap values;
    stream.readValueMap(values);
    meta = std::move(values);
}

bool DeviceAbstraction::controlChanged(DAParameterBase* control, const DAParameterIndex& index, bool changed)
{
    if (!control->isFlagBit0()) {
        if (!control->isFlagBit2() && !changed)
            return false;
        if (control->isFlagBit3())
            return true;
        markActivity();
    }
    return getParent()->controlChanged(id, control->getControlId(), index, control);
}

DAParameterBase* DeviceAbstraction::getControl(std::uint32_t controlId) const
{
    const auto found = controls.find(controlId);
    if (found == controls.end())
        throw BadDAParameterException(controlId);
    return found->second.get();
}

std::uint32_t DeviceAbstraction::findControlId(const std::string& controlName) const
{
    for (const auto& [controlId, control] : controls)
        if (control->getName() == controlName)
            return controlId;
    throw BadDAParameterException(0u);
}

void DeviceAbstraction::addControl(std::unique_ptr<DAParameterBase> control)
{
    const std::uint32_t controlId = control->getControlId();
    if (controls.count(controlId) != 0)
        throw BadDAParameterException(controlId);
    DAParameterBase* raw = control.get();
    controls.emplace(controlId, std::move(control));
    if (raw->isFlagBit0())
        readControls.emplace(controlId, raw);
    else
        writeControls.emplace(controlId, raw);
}

AnyValue DeviceAbstraction::getControlAnyValue(std::uint32_t controlId, const DAParameterIndex& index)
{
    DAParameterBase* control = getControl(controlId);
    if (control->isFlagBit0()) {
        control->markPending(index);
        markActivity();
    }
    return control->getValue(index);
}

void DeviceAbstraction::afterSet(DAParameterBase* control, const DAParameterIndex& index, bool changed)
{
    if (synced)
        controlChanged(control, index, changed);
}

void DeviceAbstraction::setControlAnyValue(std::uint32_t controlId, const AnyValue& value,
                                           const DAParameterIndex& index)
{
    DAParameterBase* control = getControl(controlId);
    afterSet(control, index, control->setValue(value, index));
}

void DeviceAbstraction::setControlValue(std::uint32_t controlId, double number, const DAParameterIndex& index)
{
    DAParameterBase* control = getControl(controlId);
    afterSet(control, index, control->setDouble(number, index));
}

void DeviceAbstraction::setControlText(std::uint32_t controlId, const std::string& text, const DAParameterIndex& index)
{
    DAParameterBase* control = getControl(controlId);
    afterSet(control, index, control->setText(text, index));
}

void DeviceAbstraction::applyMeta(const ValueMap& values)
{
    for (const auto& [key, value] : values)
        meta[key] = value;
}

ModelObject* DeviceAbstraction::getParent() const
{
    if (!parent)
        throw ParentPoNotSetException();
    return parent;
}

} // namespace Veyra
