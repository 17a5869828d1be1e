#pragma once

#include "runtime/scriptvariablecontext.h"
#include "values/anyvalue.h"
#include "values/daparameterindex.h"
#include "values/modelstream.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Veyra {

class DefinitionBase;
class LibContext;
class MemberInfo;
class ModelObject;
class ModelObjectStructure;

// The kind code of each member class; the code is what the member record stores.
namespace MemberKind {
inline constexpr std::uint32_t Structure = 0;
inline constexpr std::uint32_t MemberGroup = 1;
inline constexpr std::uint32_t If = 2;
inline constexpr std::uint32_t ParameterDefinition = 3;
inline constexpr std::uint32_t DeviceAbstractionDefinition = 4;
inline constexpr std::uint32_t ModelObjectDefinition = 6;
inline constexpr std::uint32_t BindingDefinition = 7;
inline constexpr std::uint32_t InputDefinition = 8;
inline constexpr std::uint32_t OutputDefinition = 9;
inline constexpr std::uint32_t LayoutDefinition = 10;
inline constexpr std::uint32_t FromInputDefinition = 11;
inline constexpr std::uint32_t ToOutputDefinition = 12;
inline constexpr std::uint32_t LayoutDADefinition = 13;
inline constexpr std::uint32_t ToDADefinition = 14;
inline constexpr std::uint32_t FromDADefinition = 15;
inline constexpr std::uint32_t EnumDefinition = 16;
inline constexpr std::uint32_t AttributeDefinition = 17;
inline constexpr std::uint32_t AttributeValueDefinition = 18;
inline constexpr std::uint32_t DAParameterValueDefinition = 19;
inline constexpr std::uint32_t PropertyInstanceDefinition = 20;
inline constexpr std::uint32_t ExpandInfo = 21;
inline constexpr std::uint32_t Last = ExpandInfo;

// The skip-mask bit that leaves a kind out of a build; 0 for the kinds that always walk
// (the structure, groups, conditions and expand infos).
constexpr std::uint32_t exclusionBit(std::uint32_t kind)
{
    switch (kind) {
    case ParameterDefinition:
        return 1u << 0;
    case DeviceAbstractionDefinition:
        return 1u << 1;
    case ModelObjectDefinition:
        return 1u << 3;
    case DAParameterValueDefinition:
        return 1u << 4;
    case BindingDefinition:
        return 1u << 5;
    case InputDefinition:
        return 1u << 6;
    case OutputDefinition:
        return 1u << 7;
    case LayoutDefinition:
        return 1u << 8;
    case FromInputDefinition:
        return 1u << 9;
    case ToOutputDefinition:
        return 1u << 10;
    case LayoutDADefinition:
        return 1u << 11;
    case ToDADefinition:
        return 1u << 12;
    case FromDADefinition:
        return 1u << 13;
    case EnumDefinition:
        return 1u << 14;
    case AttributeDefinition:
        return 1u << 15;
    case AttributeValueDefinition:
        return 1u << 16;
    case PropertyInstanceDefinition:
        return 1u << 17;
    default:
        return 0;
    }
}

// Whether the record of a child of this kind carries a value-type byte after the kind.
constexpr bool isTypedKind(std::uint32_t kind)
{
    return kind == ParameterDefinition || kind == AttributeDefinition || kind == PropertyInstanceDefinition;
}
} // namespace MemberKind

// The four expansion offsets a build passes down by value: parameter/attribute id offset,
// device-abstraction id offset, and the default X and Y element index.
struct ExpandOffsets {
    enum Slot : std::size_t { ParameterId = 0, DeviceAbstractionId = 1, IndexX = 2, IndexY = 3 };
    static constexpr std::size_t Count = 4;

    std::uint32_t& operator[](std::size_t slot) { return values[slot]; }
    std::uint32_t operator[](std::size_t slot) const { return values[slot]; }
    bool operator==(const ExpandOffsets&) const = default;

    std::array<std::uint32_t, Count> values{};
};

// A node of an object class's definition tree: kind, meta values, condition and ordered
// children, which it owns. Built by the parsers or read from a model stream, then walked by
// the class build; one thread at a time (the one loading or building the model).
class StructureMember : public ScriptVariableContext {
public:
    using Children = std::vector<std::unique_ptr<StructureMember>>;

    explicit StructureMember(LibContext* context);
    StructureMember(const StructureMember&) = delete;
    StructureMember& operator=(const StructureMember&) = delete;

    // No variables of its own: "Variable Not Found!" and false.
    AnyValue getVariable(const std::string& name) override;
    bool hasVariable(const std::string& name) override;
    // The parent member, or null at a root.
    ScriptVariableContext* getParent() override;
    ~StructureMember() override;

    // Whether a parameter of that id is defined under this member; fills info to name it.
    virtual bool describeParameter(std::uint16_t id, MemberInfo& info);
    // Whether the full name belongs to a parameter under this member; sets the id.
    virtual bool resolveParameterId(const std::string& fullName, std::int32_t& id);
    // Lets the member change the offsets its parent passes to later children.
    virtual void applyExpandInfo(ExpandOffsets& offsets);
    // Creates what the member defines in the target. Nothing by default.
    virtual void build(ModelObjectStructure* target, ExpandOffsets offsets, MemberInfo& info, bool recompute);
    // Numbering walk before a build; by default passes on to the children.
    virtual void visitMembers(ModelObject* owner, std::int32_t& counter, std::uint32_t version);
    // A departing object: the definitions of the subtree that name it as their owner name
    // none; the numbers stay. By default passes on to the children.
    virtual void forgetOwner(const ModelObject* owner);
    virtual std::uint32_t getKind() const = 0;
    // The definition numbered index in this subtree, or null.
    virtual DefinitionBase* findDefinition(std::uint32_t index);
    virtual std::string describe(const std::string& name, const DAParameterIndex& index);
    // Whether an ancestor (not the member itself) is a group with that group id.
    virtual bool isInGroup(std::int32_t groupId) const;
    // Drops the members only the build needs (bindings, enumerations, values, properties,
    // expand infos) from the subtree.
    virtual void releaseBuildMembers();
    // The member record, then the class's own fields.
    virtual void writeToStream(ModelStream& stream) const = 0;
    virtual void readFromStream(ModelStream& stream) = 0;
    // The group id that isInGroup compares; only groups (kind 1) have one.
    virtual std::int32_t getGroupId() const { return 0; }

    // Appends the member (taking it) and makes this member its parent.
    void addChild(std::unique_ptr<StructureMember> member);
    const Children& getChildren() const { return children; }
    StructureMember* getParentMember() const { return parent; }
    LibContext* getContext() const { return context; }

    ValueMap getMetaMap() const { return meta; }
    void setMeta(const std::string& key, const AnyValue& value);
    AnyValue getMeta(const std::string& key, const AnyValue& defaultValue) const;

    // The member alias: only ever set in code; a stream read drops it.
    std::string getAlias() const { return alias.value_or(std::string()); }
    void setAlias(const std::string& text) { alias = text; }
    bool hasAlias() const { return alias.has_value(); }

    const std::string& getCondition() const { return condition; }
    void setCondition(const std::string& text) { condition = text; }
    // With recompute, evaluates the condition afresh (true unless exactly 0; NaN, failures
    // and an empty condition hold); without, the last result.
    bool checkCondition(bool recompute);

    // Reads a kind code and the member of that kind. Kinds 0, 5 and above 21 give
    // ModelStreamReadException "Stream read error".
    static std::unique_ptr<StructureMember> readMember(ModelStream& stream, LibContext* context);

    // Trees nested deeper than this are refused while reading, before the stack is at risk.
    static constexpr int MaxReadDepth = 256;

protected:
    void writeMemberRecord(ModelStream& stream) const;
    void readMemberRecord(ModelStream& stream);

    // Steps 1 and 2 of every build: false when the target's skip mask has the member's kind
    // or the condition does not hold.
    bool mayBuild(ModelObjectStructure* target, bool recompute);
    // Builds every child in order with a copy of the offsets, the info given and recompute
    // set; with applyExpandInfo each child first adjusts the walker's offsets. A model error
    // from a child gets the child's alias as a context line.
    void buildChildren(ModelObjectStructure* target, ExpandOffsets offsets, MemberInfo& info, bool applyExpandInfo);

    // The context's evaluator with this member as the variable scope; the fallback when
    // there is none.
    double evaluateDouble(const std::string& expression, double defaultValue);
    void evaluateString(const std::string& expression, std::string& text);
    bool evaluateNumber(const std::string& expression, std::string& text, double& value);

private:
    static std::unique_ptr<StructureMember> createMember(std::uint32_t kind, ModelStream& stream, LibContext* context);

    LibContext* context;
    ValueMap meta;
    StructureMember* parent = nullptr;
    Children children;
    std::string condition;
    bool conditionResult = true;
    std::optional<std::string> alias;
};

} // namespace Veyra
