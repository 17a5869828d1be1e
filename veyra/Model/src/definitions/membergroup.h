#pragma once

#include "definitions/structuremember.h"

#include <cstdint>
#include <string>

namespace Veyra {

// A start and a step of one expansion offset of a repeated group; a plain value held by its
// group. Instance i adds start + i * step to the offset its parent passed down.
class StartDelta {
public:
    StartDelta() = default;
    StartDelta(std::uint32_t start, std::uint32_t step) : start(start), step(step) {}
    StartDelta(const StartDelta&) = default;
    StartDelta& operator=(const StartDelta&) = default;
    virtual ~StartDelta() = default;

    // u32 start, then u32 step.
    virtual void writeToStream(ModelStream& stream) const;
    virtual void readFromStream(ModelStream& stream);

    bool operator==(const StartDelta& other) const { return start == other.start && step == other.step; }

    std::uint32_t start = 0;
    std::uint32_t step = 1;
};

// Members that exist only while a condition holds ("If"). The condition is the member's own;
// the reverse searches still look inside. Owned by its parent member; one thread.
class IfDefinition : public StructureMember {
public:
    explicit IfDefinition(LibContext* context) : StructureMember(context) {}

    std::uint32_t getKind() const override { return MemberKind::If; }
    // Each child first adjusts the offsets for itself and the siblings after it, then builds
    // with a copy of the info.
    void build(ModelObjectStructure* target, ExpandOffsets offsets, MemberInfo& info, bool recompute) override;
    void writeToStream(ModelStream& stream) const override { writeMemberRecord(stream); }
    void readFromStream(ModelStream& stream) override { readMemberRecord(stream); }
};

// Members repeated once per channel, band, group, slot or loop step: drives the naming
// category of its kind and advances the four expansion offsets per instance.
// Owned by its parent member; one thread (it keeps the instance being built).
class MemberGroup : public StructureMember {
public:
    enum Category : std::uint32_t { PerChannel = 0, PerBand = 1, PerGroup = 2, PerSlot = 3, Loop = 4 };
    // Instances one group may build; real devices have a few dozen. A count above it (from a
    // script, the file or a stream) builds nothing and says so on stderr.
    static constexpr std::uint32_t MaxInstances = 65536;

    explicit MemberGroup(LibContext* context);
    MemberGroup(LibContext* context, std::uint32_t category, std::int32_t groupId, const std::string& name,
                const std::string& numberScript, const std::string& enumerationScript,
                const StartDelta& parameterIdStep, const StartDelta& deviceAbstractionIdStep, const StartDelta& xStep,
                const StartDelta& yStep);

    // The group's name reads as start number + current instance.
    AnyValue getVariable(const std::string& name) override;
    bool hasVariable(const std::string& name) override;
    std::uint32_t getKind() const override { return MemberKind::MemberGroup; }
    std::int32_t getGroupId() const override { return groupId; }
    void build(ModelObjectStructure* target, ExpandOffsets offsets, MemberInfo& info, bool recompute) override;
    // Splits the id into instance and the child's own id; names the instance from 1.
    bool describeParameter(std::uint16_t id, MemberInfo& info) override;
    // Reads the instance number behind the group's name in the full name.
    bool resolveParameterId(const std::string& fullName, std::int32_t& id) override;
    void writeToStream(ModelStream& stream) const override;
    // Space and delimiter only above version 1.
    void readFromStream(ModelStream& stream) override;

    void setSpace(const std::string& text) { space = text; }
    void setStartNumber(std::uint32_t number) { startNumber = number; }
    void setDelimiter(const std::string& text) { delimiter = text; }
    void setEnumerations(const std::string& text)
    {
        enumerations = text;
        enumerationsSet = true;
    }
    void setCount(std::uint32_t number) { count = number; }

    std::uint32_t getCategory() const { return category; }
    const std::string& getName() const { return name; }
    const StartDelta& getParameterIdStep() const { return parameterIdStep; }
    const StartDelta& getDeviceAbstractionIdStep() const { return deviceAbstractionIdStep; }
    const StartDelta& getXStep() const { return xStep; }
    const StartDelta& getYStep() const { return yStep; }
    std::uint32_t getCount() const { return count; }
    const std::string& getNumberScript() const { return numberScript; }
    const std::string& getEnumerationScript() const { return enumerationScript; }
    const std::string& getEnumerations() const { return enumerations; }
    bool hasEnumerations() const { return enumerationsSet; }
    std::uint32_t getCurrentIndex() const { return currentIndex; }
    std::uint32_t getStartNumber() const { return startNumber; }
    const std::string& getSpace() const { return space; }
    const std::string& getDelimiter() const { return delimiter; }

    // The names list of a slot group without enumerations, by count; null above 8.
    static const char* defaultSlotNames(std::uint32_t count);
    // The count-th '|'-separated alternative (1-based, the last when there are fewer, empty
    // for count 0).
    static std::string selectEnumeration(const std::string& enumerations, std::uint32_t count);

private:
    std::uint32_t category = PerChannel;
    std::int32_t groupId = 0;
    std::string name = "Chan";
    StartDelta parameterIdStep;
    StartDelta deviceAbstractionIdStep;
    StartDelta xStep;
    StartDelta yStep;
    std::uint32_t count = 0;
    std::string numberScript;
    std::string enumerationScript;
    std::string enumerations;
    bool enumerationsSet = false;
    std::uint32_t currentIndex = 0;
    std::uint32_t startNumber = 1;
    std::string space = "_";
    std::string delimiter = "_";
};

} // namespace Veyra
