#include "parameters/daparameterbase.h"

#include "values/veyraexception.h"

#include <algorithm>
#include <string>

namespace Veyra {

namespace {

std::uint32_t atLeastOne(std::uint32_t size)
{
    return size == 0 ? 1 : size;
}

} // namespace

std::uint32_t DAParameterBase::checkedElementCount(std::uint32_t controlId, std::uint32_t sizeX, std::uint32_t sizeY)
{
    const std::uint64_t count = std::uint64_t{atLeastOne(sizeX)} * atLeastOne(sizeY);
    if (count > MaxElementCount)
        throw VeyraException("Control too large. Control ID = " + std::to_string(controlId) +
                             ", X size = " + std::to_string(sizeX) + ", Y size = " + std::to_string(sizeY));
    return static_cast<std::uint32_t>(count);
}

DAParameterBase::DAParameterBase() : pendingMarks(1, false) {}

DAParameterBase::DAParameterBase(std::uint32_t controlId, std::string name, std::uint32_t flags, std::uint32_t auxValue,
                                 std::uint32_t sizeX, std::uint32_t sizeY, std::string sizeXMetaKey,
                                 std::string sizeYMetaKey)
    : name(std::move(name)),
      controlId(controlId),
      sizeX(atLeastOne(sizeX)),
      sizeY(atLeastOne(sizeY)),
      flags(flags),
      sizeXMetaKey(std::move(sizeXMetaKey)),
      sizeYMetaKey(std::move(sizeYMetaKey)),
      auxValue(auxValue)
{
    elementCount = checkedElementCount(controlId, sizeX, sizeY);
    pendingMarks.assign(elementCount, false);
}

DAParameterBase::~DAParameterBase() = default;

void DAParameterBase::writeToStream(ModelStream& stream) const
{
    stream.writeString(name);
    stream.writeUInt(controlId);
    stream.writeUInt(elementCount);
    stream.writeUInt(sizeX);
    stream.writeUInt(sizeY);
    stream.writeUInt(static_cast<std::uint32_t>(pendingMarks.size()));
    for (bool mark : pendingMarks)
        stream.writeBool(mark);
    stream.writeUInt(flags);
    stream.writeString(sizeXMetaKey);
    stream.writeString(sizeYMetaKey);
    stream.writeUInt(auxValue);
}

DAParameterBase::BaseRecord DAParameterBase::readBaseRecord(ModelStream& stream)
{
    BaseRecord record;
    stream.readString(record.name);
    record.controlId = stream.readUInt();
    record.elementCount = stream.readUInt();
    record.sizeX = stream.readUInt();
    record.sizeY = stream.readUInt();
    // Every index test relies on the element count matching the geometry and the marks.
    if (record.sizeX == 0 || record.sizeY == 0 ||
        static_cast<std::uint64_t>(record.sizeX) * record.sizeY != record.elementCount ||
        record.elementCount > MaxElementCount)
        throw ModelStreamReadException();
    const std::uint32_t markCount = stream.readUInt();
    if (markCount != record.elementCount)
        throw ModelStreamReadException();
    for (std::uint32_t i = 0; i < markCount; ++i)
        record.pendingMarks.push_back(stream.readBool());
    record.flags = stream.readUInt();
    stream.readString(record.sizeXMetaKey);
    stream.readString(record.sizeYMetaKey);
    record.auxValue = stream.readUInt();
    return record;
}

void DAParameterBase::assignBaseRecord(BaseRecord&& record)
{
    name = std::move(record.name);
    controlId = record.controlId;
    elementCount = record.elementCount;
    sizeX = record.sizeX;
    sizeY = record.sizeY;
    pendingMarks = std::move(record.pendingMarks);
    pendingCount = static_cast<std::int32_t>(std::count(pendingMarks.begin(), pendingMarks.end(), true));
    flags = record.flags;
    sizeXMetaKey = std::move(record.sizeXMetaKey);
    sizeYMetaKey = std::move(record.sizeYMetaKey);
    auxValue = record.auxValue;
}

bool DAParameterBase::resizeBase(std::uint32_t newSizeX, std::uint32_t newSizeY)
{
    const std::uint32_t count = checkedElementCount(controlId, newSizeX, newSizeY);
    sizeX = atLeastOne(newSizeX);
    sizeY = atLeastOne(newSizeY);
    if (count == elementCount)
        return false;
    pendingMarks.resize(count, false);
    // Marks cut off the end no longer count.
    pendingCount = static_cast<std::int32_t>(std::count(pendingMarks.begin(), pendingMarks.end(), true));
    elementCount = count;
    return true;
}

std::size_t DAParameterBase::checkedIndex(const DAParameterIndex& index) const
{
    const std::uint64_t linear = getLinearIndex(index);
    if (linear >= elementCount)
        throw BadDAParameterIndexException(controlId, index);
    return static_cast<std::size_t>(linear);
}

void DAParameterBase::afterElementWrite(const DAParameterIndex& index, bool changed)
{
    if (!isFlagBit0())
        markPending(index);
    if (!isFlagBit4() && !isFlagBit5())
        notifyListeners(index, changed);
}

void DAParameterBase::markPending(const DAParameterIndex& index)
{
    if (!isValidIndex(index))
        return;
    auto mark = pendingMarks[static_cast<std::size_t>(getLinearIndex(index))];
    if (!mark) {
        mark = true;
        ++pendingCount;
    }
}

bool DAParameterBase::takePending(const DAParameterIndex& index, bool clear)
{
    if (!isValidIndex(index))
        return false;
    auto mark = pendingMarks[static_cast<std::size_t>(getLinearIndex(index))];
    if (!mark)
        return false;
    if (clear) {
        mark = false;
        --pendingCount;
    }
    return true;
}

bool DAParameterBase::isPending(const DAParameterIndex& index) const
{
    return isValidIndex(index) && pendingMarks[static_cast<std::size_t>(getLinearIndex(index))];
}

void DAParameterBase::addListener(DAParameterListener* listener)
{
    removeListener(listener);
    listeners.push_back(listener);
}

void DAParameterBase::removeListener(DAParameterListener* listener)
{
    const auto found = std::find(listeners.begin(), listeners.end(), listener);
    if (found != listeners.end())
        listeners.erase(found);
}

bool DAParameterBase::notifyListeners(const DAParameterIndex& index, bool changed)
{
    bool result = false;
    // By position, so that a listener removing itself mid-call leaves no dangling iterator and
    // the one after it still gets its call.
    for (std::size_t i = 0; i < listeners.size();) {
        DAParameterListener* current = listeners[i];
        result = current->onControlChanged(this, index, changed);
        if (i < listeners.size() && listeners[i] == current)
            ++i;
    }
    return result;
}

} // namespace Veyra
