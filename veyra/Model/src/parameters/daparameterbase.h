#pragma once

#include "values/anyvalue.h"
#include "values/daparameterindex.h"
#include "values/modelstream.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Veyra {

class DAParameterBase;

// Told of every value set on a device-abstraction control that is not a port. Implemented by
// the device abstraction and by parameter bindings; registered with a control, not owned by it.
class DAParameterListener {
public:
    virtual ~DAParameterListener() = default;
    virtual bool onControlChanged(DAParameterBase* control, const DAParameterIndex& index, bool changed) = 0;
};

// The untyped part of a device-abstraction control: name, id, X by Y geometry, one pending
// mark per element, flags, the meta keys that size it and its listeners. Owned by its device
// abstraction; the model's thread only.
class DAParameterBase {
public:
    // Flag bits: a read control (its values come from the device; sets mark nothing), report
    // every set, never report, input port, output port. Ports tell no listener.
    static constexpr std::uint32_t ReadControl = 0x01;
    static constexpr std::uint32_t ReportEverySet = 0x04;
    static constexpr std::uint32_t NeverReport = 0x08;
    static constexpr std::uint32_t InputPort = 0x10;
    static constexpr std::uint32_t OutputPort = 0x20;
    // Elements one control may hold (X times Y); a device block has a few hundred at most.
    // Sizes from a definition, a record or a property are checked against it before anything
    // is allocated.
    static constexpr std::uint32_t MaxElementCount = 65536;

    // X times Y with sizes of 0 taken as 1, computed without wrapping; a VeyraException
    // naming the control and its sizes when that is more than MaxElementCount.
    static std::uint32_t checkedElementCount(std::uint32_t controlId, std::uint32_t sizeX, std::uint32_t sizeY);

    // One element (1 by 1), id 0, no name, flags 0, one clear mark: the form a stream read fills.
    DAParameterBase();
    // Sizes of 0 become 1; every mark clear; no listeners. Too many elements: VeyraException.
    DAParameterBase(std::uint32_t controlId, std::string name, std::uint32_t flags, std::uint32_t auxValue,
                    std::uint32_t sizeX, std::uint32_t sizeY, std::string sizeXMetaKey, std::string sizeYMetaKey);
    DAParameterBase(const DAParameterBase&) = delete;
    DAParameterBase& operator=(const DAParameterBase&) = delete;
    virtual ~DAParameterBase();

    // New sizes (0 becomes 1); a changed element count cuts or extends the values (with the
    // default) and the marks (clear). Too many elements: VeyraException, the control unchanged.
    virtual void resize(std::uint32_t sizeX, std::uint32_t sizeY) = 0;
    // Every set clamps to the control's limits, stores, marks the element unless this is a read
    // control, tells the listeners unless it is a port, and returns whether the value changed.
    // An index whose linear index is not below the element count gives
    // BadDAParameterIndexException and changes nothing.
    virtual bool setDouble(double value, const DAParameterIndex& index) = 0;
    virtual double getDouble(const DAParameterIndex& index) const = 0;
    virtual bool setText(const std::string& text, const DAParameterIndex& index) = 0;
    virtual std::string getText(const DAParameterIndex& index) const = 0;
    virtual AnyValue getValue(const DAParameterIndex& index) const = 0;
    // BadDAParameterTypeException for a value of another type.
    virtual bool setValue(const AnyValue& value, const DAParameterIndex& index) = 0;
    virtual std::uint8_t getType() const = 0;
    // The control record: the base part, then the typed part.
    virtual void write(ModelStream& stream) const = 0;
    // Replaces the whole control from a record, or, when the record is short or its counts
    // disagree, throws ModelStreamReadException and leaves the control as it was.
    virtual void read(ModelStream& stream) = 0;
    // One element as a tagged value.
    virtual void writeElement(ModelStream& stream, const DAParameterIndex& index) const = 0;
    // Reads a tagged value and sets the element; AnyValueTypeException for another type.
    virtual void readElement(ModelStream& stream, const DAParameterIndex& index) = 0;

    // The base part of the record: name, id, element count, sizes, marks, flags, meta keys,
    // aux value.
    void writeToStream(ModelStream& stream) const;

    // X + Y times the X size, wide enough that no index pair wraps onto a valid element.
    std::uint64_t getLinearIndex(const DAParameterIndex& index) const
    {
        return static_cast<std::uint64_t>(index.x) + static_cast<std::uint64_t>(index.y) * sizeX;
    }
    bool isValidIndex(const DAParameterIndex& index) const { return getLinearIndex(index) < elementCount; }

    const std::string& getName() const { return name; }
    std::uint32_t getControlId() const { return controlId; }
    std::uint32_t getElementCount() const { return elementCount; }
    std::uint32_t getSizeX() const { return sizeX; }
    std::uint32_t getSizeY() const { return sizeY; }
    const std::string& getSizeXMetaKey() const { return sizeXMetaKey; }
    const std::string& getSizeYMetaKey() const { return sizeYMetaKey; }
    std::uint32_t getFlags() const { return flags; }
    std::uint32_t getAuxValue() const { return auxValue; }

    bool isFlagBit0() const { return (flags & ReadControl) != 0; }
    bool isFlagBit2() const { return (flags & ReportEverySet) != 0; }
    bool isFlagBit3() const { return (flags & NeverReport) != 0; }
    bool isFlagBit4() const { return (flags & InputPort) != 0; }
    bool isFlagBit5() const { return (flags & OutputPort) != 0; }

    // Sets a clear mark and counts it; an index outside the control is ignored.
    void markPending(const DAParameterIndex& index);
    // Whether the element was marked; with clear, a set mark is cleared and uncounted.
    bool takePending(const DAParameterIndex& index, bool clear);
    bool isPending(const DAParameterIndex& index) const;
    bool hasPending() const { return pendingCount != 0; }
    std::int32_t getPendingCount() const { return pendingCount; }

    // A listener is held once: adding it again moves it to the end.
    void addListener(DAParameterListener* listener);
    void removeListener(DAParameterListener* listener);
    // Calls every listener in order; the last one's answer, false without listeners. A listener
    // may remove itself (or others) while it is being called.
    bool notifyListeners(const DAParameterIndex& index, bool changed);
    std::size_t getListenerCount() const { return listeners.size(); }

protected:
    // The base part as read, checked before anything of the control changes: sizes not 0,
    // element count X times Y, one mark per element.
    struct BaseRecord {
        std::string name;
        std::uint32_t controlId = 0;
        std::uint32_t elementCount = 1;
        std::uint32_t sizeX = 1;
        std::uint32_t sizeY = 1;
        std::vector<bool> pendingMarks;
        std::uint32_t flags = 0;
        std::string sizeXMetaKey;
        std::string sizeYMetaKey;
        std::uint32_t auxValue = 0;
    };
    static BaseRecord readBaseRecord(ModelStream& stream);
    // Takes a checked record; the pending count is recounted from its marks.
    void assignBaseRecord(BaseRecord&& record);
    // The base side of resize: stores the sizes and fits the marks to the new count.
    // Returns whether the element count changed.
    bool resizeBase(std::uint32_t newSizeX, std::uint32_t newSizeY);
    // BadDAParameterIndexException unless the index addresses an element; the linear index.
    std::size_t checkedIndex(const DAParameterIndex& index) const;
    // The tail of every element write: the mark (unless a read control) and the listeners
    // (unless a port).
    void afterElementWrite(const DAParameterIndex& index, bool changed);

    std::string name;
    std::uint32_t controlId = 0;
    std::uint32_t elementCount = 1;
    std::uint32_t sizeX = 1;
    std::uint32_t sizeY = 1;
    std::vector<bool> pendingMarks;
    std::int32_t pendingCount = 0;
    std::uint32_t flags = 0;
    std::string sizeXMetaKey;
    std::string sizeYMetaKey;
    std::uint32_t auxValue = 0;
    std::vector<DAParameterListener*> listeners;
};

} // namespace Veyra
