/*
 * Holds the tree behaviour that definition members share: ownership of children, searches,
 * conditions, scripts, building and streaming. Searches go depth first in child order and stop at
 * the first hit. A build passes through mayBuild and buildChildren, while reading recurses from
 * readMember through readFromStream and readMemberRecord back to readMember. Children are owned by
 * their parent and point back to it, and their order decides search results, build order and
 * stream layout.
 */
#include "definitions/structuremember.h"

#include "definitions/attributedefinitionbase.h"
#include "definitions/definitionbase.h"
#include "definitions/memberscripts.h"
#include "definitions/modelobjectstructure.h"
#include "definitions/parameterdefinitionbase.h"
#include "definitions/propertyinstancedefinitionbase.h"
#include "values/veyraexception.h"

#include <algorithm>
#include <cmath>

namespace Veyra {

namespace {

// Nesting of readMember calls on this thread.
thread_local int readDepth = 0;

// Counts one readMember call for as long as it runs, so deeply nested input ends in an exception
// and not in a stack overflow.
struct DepthGuard {
    DepthGuard()
    {
        // Thrown before the increment: a constructor that throws gets no destructor call, so the
        // count stays balanced.
        if (readDepth >= StructureMember::MaxReadDepth)
            throw ModelStreamReadException();
        ++readDepth;
    }
    ~DepthGuard() { --readDepth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
};

// Finds the byte that goes behind a typed kind code in the stream.
unsigned char valueTypeOfChild(const StructureMember& child)
{
    if (auto* parameter = dynamic_cast<const ParameterDefinitionBase*>(&child))
        return parameter->getValueType();
    if (auto* attribute = dynamic_cast<const AttributeDefinitionBase*>(&child))
        return attribute->getValueType();
    if (auto* property = dynamic_cast<const PropertyInstanceDefinitionBase*>(&child))
        return property->getValueType();
    // A typed kind code on a class outside the three typed bases cannot be read back.
    throw VeyraException("Member of kind " + std::to_string(child.getKind()) + " has no value type");
}

} // namespace

StructureMember::StructureMember(LibContext* context) : context(context) {}

StructureMember::~StructureMember() = default;

// An unknown name yields a text value and no exception; hasVariable is what reports that nothing
// was found.
AnyValue StructureMember::getVariable(const std::string&)
{
    return AnyValue(MString("Variable Not Found!"));
}

bool StructureMember::hasVariable(const std::string&)
{
    return false;
}

ScriptVariableContext* StructureMember::getParent()
{
    return parent;
}

// The base class only forwards; a member that knows the id must override this and fill info.
bool StructureMember::describeParameter(std::uint16_t id, MemberInfo& info)
{
    for (auto& child : children)
        if (child->describeParameter(id, info))
            return true;
    return false;
}

bool StructureMember::resolveParameterId(const std::string& fullName, std::int32_t& id)
{
    for (auto& child : children)
        if (child->resolveParameterId(fullName, id))
            return true;
    return false;
}

void StructureMember::applyExpandInfo(ExpandOffsets&) {}

void StructureMember::build(ModelObjectStructure*, ExpandOffsets, MemberInfo&, bool) {}

// The counter goes by reference through the whole subtree, so a change made in one child is seen
// by the next.
void StructureMember::visitMembers(ModelObject* owner, std::int32_t& counter, std::uint32_t version)
{
    for (auto& child : children)
        child->visitMembers(owner, counter, version);
}

void StructureMember::forgetOwner(const ModelObject* owner)
{
    for (auto& child : children)
        child->forgetOwner(owner);
}

// Asks only the children; this member itself is never the result here.
DefinitionBase* StructureMember::findDefinition(std::uint32_t index)
{
    for (auto& child : children)
        if (DefinitionBase* found = child->findDefinition(index))
            return found;
    return nullptr;
}

std::string StructureMember::describe(const std::string& name, const DAParameterIndex&)
{
    return name;
}

// The walk starts at the parent, so a group does not count as being inside itself.
bool StructureMember::isInGroup(std::int32_t groupId) const
{
    for (const StructureMember* ancestor = parent; ancestor; ancestor = ancestor->parent)
        if (ancestor->getKind() == MemberKind::MemberGroup && ancestor->getGroupId() == groupId)
            return true;
    return false;
}

// Destroys the members of the listed kinds in the whole subtree, so pointers to them end here and
// a later build no longer meets them.
void StructureMember::releaseBuildMembers()
{
    std::erase_if(children, [](const std::unique_ptr<StructureMember>& child) {
        switch (child->getKind()) {
        case MemberKind::BindingDefinition:
        case MemberKind::EnumDefinition:
        case MemberKind::AttributeValueDefinition:
        case MemberKind::DAParameterValueDefinition:
        case MemberKind::PropertyInstanceDefinition:
        case MemberKind::ExpandInfo:
            return true;
        default:
            return false;
        }
    });
    // Runs after the removal, so no time goes into subtrees that are already gone.
    for (auto& child : children)
        child->releaseBuildMembers();
}

void StructureMember::addChild(std::unique_ptr<StructureMember> member)
{
    // Must precede the move, which leaves member null.
    member->parent = this;
    children.push_back(std::move(member));
}

void StructureMember::setMeta(const std::string& key, const AnyValue& value)
{
    meta[key] = value;
}

AnyValue StructureMember::getMeta(const std::string& key, const AnyValue& defaultValue) const
{
    const auto found = meta.find(key);
    return found != meta.end() ? found->second : defaultValue;
}

// Without recompute the last result is returned and no script runs.
bool StructureMember::checkCondition(bool recompute)
{
    if (!recompute)
        return conditionResult;
    // Set before the script runs, so the condition counts as met if the evaluator throws.
    conditionResult = true;
    // An empty condition would only reach the evaluator's failure path, which holds as well.
    if (condition.empty())
        return conditionResult;
    const double result = evaluateDouble(condition, 1.0);
    // Only a plain zero blocks the member: 0 fails, while 0.5, -1 and NaN hold. Without an
    // interpreter the default of 1 holds too.
    conditionResult = std::isnan(result) || result != 0.0;
    return conditionResult;
}

double StructureMember::evaluateDouble(const std::string& expression, double defaultValue)
{
    ScriptInterpreter* interpreter = memberScriptInterpreter(context);
    return interpreter ? interpreter->evaluateDouble(expression, this, defaultValue) : defaultValue;
}

// Without an interpreter the text keeps what the caller put in, so callers set their default
// beforehand.
void StructureMember::evaluateString(const std::string& expression, std::string& text)
{
    if (ScriptInterpreter* interpreter = memberScriptInterpreter(context))
        interpreter->evaluateString(expression, this, text);
}

bool StructureMember::evaluateNumber(const std::string& expression, std::string& text, double& value)
{
    ScriptInterpreter* interpreter = memberScriptInterpreter(context);
    // False also stands for a missing interpreter; text and value are then untouched.
    return interpreter ? interpreter->evaluateNumber(expression, this, text, value) : false;
}

bool StructureMember::mayBuild(ModelObjectStructure* target, bool recompute)
{
    // Tested before the condition, so an excluded kind runs no script and keeps its last condition
    // result.
    if ((target->getSkipMask() & MemberKind::exclusionBit(getKind())) != 0)
        return false;
    return checkCondition(recompute);
}

// The offsets are a copy: what one child's applyExpandInfo changes holds for that child and later
// siblings, but not for the caller. The info is shared by reference among them all.
void StructureMember::buildChildren(ModelObjectStructure* target, ExpandOffsets offsets, MemberInfo& info,
                                    bool applyExpandInfo)
{
    for (auto& child : children) {
        if (applyExpandInfo)
            child->applyExpandInfo(offsets);
        try {
            // Children are built with recompute set, whatever the parent itself was given, so
            // their conditions are evaluated afresh.
            child->build(target, offsets, info, true);
        } catch (VeyraException& error) {
            // Every level on the way up adds the alias of its child, which gives the error its
            // path through the tree. The bare throw keeps the exception's actual type.
            error.addContext(child->getAlias());
            throw;
        }
    }
}

void StructureMember::writeMemberRecord(ModelStream& stream) const
{
    stream.writeValueMap(meta);
    stream.writeString(condition);
    stream.writeString(getAlias());
    stream.writeUInt(static_cast<std::uint32_t>(children.size()));
    for (const auto& child : children) {
        const std::uint32_t kind = child->getKind();
        stream.writeUInt(kind);
        // The type byte stands between the kind and the child's record, because the reader needs
        // it to create the right typed class.
        if (MemberKind::isTypedKind(kind))
            stream.writeUChar(valueTypeOfChild(*child));
        child->writeToStream(stream);
    }
}

void StructureMember::readMemberRecord(ModelStream& stream)
{
    stream.readValueMap(meta);
    stream.readString(condition);
    // The alias is in the stream above version 2 and is read only to step past it; the text is not
    // kept.
    if (stream.property(0) > 2) {
        std::string dropped;
        stream.readString(dropped);
    }
    alias.reset();
    // Reading replaces earlier children and does not add to them.
    children.clear();
    const std::uint32_t count = stream.readUInt();
    // A child has read its whole subtree before addChild sets its parent.
    for (std::uint32_t i = 0; i < count; ++i)
        addChild(readMember(stream, context));
}

std::unique_ptr<StructureMember> StructureMember::readMember(ModelStream& stream, LibContext* context)
{
    DepthGuard depth;
    const std::uint32_t kind = stream.readUInt();
    // The stream goes along because a typed kind's type byte comes next and must be consumed
    // before readFromStream starts on the record.
    std::unique_ptr<StructureMember> member = createMember(kind, stream, context);
    member->readFromStream(stream);
    return member;
}

} // namespace Veyra
