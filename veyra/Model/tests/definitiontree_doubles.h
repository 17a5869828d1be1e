#pragma once

#include "definitions/attributedefinitionbase.h"
#include "definitions/memberinfo.h"
#include "definitions/modelobjectstructure.h"
#include "definitions/parameterdefinitionbase.h"
#include "objects/modelobject.h"
#include "values/veyraexception.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace DefinitionTreeTest {

using namespace Veyra;

// The object being built: the ids it already holds and the variables expressions may read.
class FakeObject : public ModelObject {
public:
    // An unknown name makes map::at throw std::out_of_range, so hasVariable has to be asked first
    // wherever a name may be absent.
    AnyValue getVariable(const std::string& name) override { return variables.at(name); }
    bool hasVariable(const std::string& name) override { return variables.count(name) != 0; }
    ModelObject* getParent() override { return nullptr; }
    using ModelObject::hasAttribute;
    using ModelObject::hasParameter;
    // The address is ignored: an id counts as present wherever it is looked for. The set is filled
    // by the test beforehand and by visitParameter during a walk.
    bool hasParameter(std::uint16_t id, const GlobalAddress&) override { return parameters.count(id) != 0; }
    bool hasAttribute(std::uint16_t id) override { return attributes.count(id) != 0; }

    std::set<std::uint16_t> parameters;
    std::set<std::uint16_t> attributes;
    std::map<std::string, AnyValue> variables;
};

// A build target that records every call the members make, one line each.
class RecordingStructure : public ModelObjectStructure {
public:
    explicit RecordingStructure(LibContext* context = nullptr) : ModelObjectStructure(context) {}

    // What expand does around the walk: number the tree, then build the children.
    void expand(FakeObject* target, std::uint32_t mask, ExpandOffsets offsets = {})
    {
        // Passes the structure's own info member, so whatever the members change in it is still
        // there at the next call of this overload.
        expand(target, mask, offsets, info);
    }
    // The target is only borrowed for the length of the call. The list of calls is not cleared
    // first, so the lines of a second expand follow those of the first.
    void expand(FakeObject* target, std::uint32_t mask, ExpandOffsets offsets, MemberInfo& info)
    {
        // Both fields must be set before the walk starts, since getParent, requireObject and
        // getSkipMask answer from them while members build.
        object = target;
        skipMask = mask;
        // The counter starts at 1 on every call, so each expand numbers the tree afresh before
        // anything is built.
        std::int32_t counter = 1;
        visitMembers(target, counter, 14);
        try {
            expandMembers(offsets, info);
        } catch (...) {
            // A failed build has to let go of the object too; otherwise the structure would keep a
            // pointer to a target the test may already have destroyed. Lines recorded before the
            // failure stay in the list, and the exception goes on to the test.
            object = nullptr;
            skipMask = 0;
            throw;
        }
        object = nullptr;
        skipMask = 0;
    }

    // Null outside an expand, unlike requireObject, which throws in that state.
    ScriptVariableContext* getParent() override { return object; }
    ModelObject& requireObject() override
    {
        if (!object)
            throw ParentPoNotSetException();
        return *object;
    }
    std::uint32_t getSkipMask() const override { return skipMask; }

    void visitParameter(bool begin, std::uint16_t id, const std::string& name, const std::string& alias,
                        ParameterDefinitionBase*, MemberInfo& info) override
    {
        // With id 5, name "Gain" and no alias, the opening call gives "+parameter 5 'Gain' ''" and
        // the closing one the same text after a minus sign. Lines for children visited in between
        // stand between the two.
        record(std::string(begin ? "+" : "-") + "parameter " + std::to_string(id) + " '" + name + "' '" + alias + "'");
        // The id is entered on the opening call, so the parameter's own children already see it as
        // present. A repeated id is no error here, because inserting into a set twice changes
        // nothing.
        if (begin && object)
            object->parameters.insert(id);
        // Copied on the opening and the closing call alike, so after a walk it shows the info at
        // the last closing call if that came last.
        lastInfo = info;
    }
    void visitDeviceAbstraction(bool begin, std::uint32_t id, const std::string& name,
                                DeviceAbstractionDefinition*) override
    {
        // Only the line is kept; no block is created, so a test reads the id and name from the
        // text.
        record(std::string(begin ? "+" : "-") + "da " + std::to_string(id) + " " + name);
    }
    void visitObject(bool begin, const std::string& instanceName, const std::string&, ModelObjectDefinition*,
                     ExpandOffsets, MemberInfo&) override
    {
        record(std::string(begin ? "+" : "-") + "object " + instanceName);
    }
    void visitDAParameterValue(std::uint32_t abstractionId, DAParameterIndex, DAParameterValueDefinition*) override
    {
        record("davalue " + std::to_string(abstractionId));
    }
    // The block id and the index are left out of the line, so two bindings of one parameter to
    // different controls read the same.
    void visitBinding(std::uint16_t parameterId, std::uint32_t, DAParameterIndex, BindingDefinition*) override
    {
        record("binding " + std::to_string(parameterId));
    }
    void visitInput(bool begin, const std::string& name, InputDefinition*) override
    {
        record(std::string(begin ? "+" : "-") + "input " + name);
    }
    void visitOutput(bool begin, const std::string& name, OutputDefinition*) override
    {
        record(std::string(begin ? "+" : "-") + "output " + name);
    }
    void visitLayout(bool begin, LayoutDefinition*) override { record(std::string(begin ? "+" : "-") + "layout"); }
    void visitFromInput(const std::string& name, FromInputDefinition*) override { record("frominput " + name); }
    void visitToOutput(const std::string& name, ToOutputDefinition*) override { record("tooutput " + name); }
    void visitLayoutDA(const std::string& name, LayoutDADefinition*, DAParameterIndex) override
    {
        record("layoutda " + name);
    }
    void visitToDA(const std::string& name, ToDADefinition*, DAParameterIndex) override { record("toda " + name); }
    void visitFromDA(const std::string& name, FromDADefinition*, DAParameterIndex) override
    {
        record("fromda " + name);
    }
    void visitEnumText(const std::string& text) override { record("enum " + text); }
    void visitAttribute(bool begin, std::uint16_t id, const std::string& fullName, AttributeDefinitionBase*) override
    {
        record(std::string(begin ? "+" : "-") + "attribute " + std::to_string(id) + " '" + fullName + "'");
        // Entered on opening, as for parameters, so hasAttribute answers true for the rest of the
        // walk.
        if (begin && object)
            object->attributes.insert(id);
    }
    void visitValueText(const std::string& text, AttributeValueDefinition*) override { record("valuetext " + text); }
    void visitValueNumber(double number, AttributeValueDefinition*) override
    {
        // std::to_string prints a double with six decimals: 2 is recorded as "valuenumber
        // 2.000000", which is the text a test must compare with.
        record("valuenumber " + std::to_string(number));
    }
    void visitProperty(const std::string& name, const AnyValue& value) override
    {
        record("property " + name + "=" + value.toString());
    }

    void writeToStream(ModelStream& stream) const override { writeMemberRecord(stream); }
    void readFromStream(ModelStream& stream) override { readMemberRecord(stream); }
    // A copy of the member record over the same context; the calls are not copied.
    RecordingStructure* clone() override
    {
        // The copy is made by a round trip through the stream, so it holds just what the member
        // record carries. It starts with no target, a skip mask of 0 and an empty list, and the
        // caller receives a bare pointer from new.
        MemoryStream stream(100);
        writeToStream(stream);
        auto* copy = new RecordingStructure(getContext());
        copy->readFromStream(stream);
        return copy;
    }

    void record(const std::string& line) { calls.push_back(line); }

    std::vector<std::string> calls;
    MemberInfo info;     // the info of expand calls that pass none
    MemberInfo lastInfo; // as the last parameter call saw it

private:
    FakeObject* object = nullptr;
    std::uint32_t skipMask = 0;
};

// A member of any kind whose build only says that it ran (after the skip bit and the
// condition), with the offsets it received, then walks its children.
class ProbeMember : public StructureMember {
public:
    ProbeMember(LibContext* context, std::uint32_t kind, std::string tag)
        : StructureMember(context),
          kind(kind),
          tag(std::move(tag))
    {}

    std::uint32_t getKind() const override { return kind; }
    std::int32_t getGroupId() const override { return groupId; }
    void build(ModelObjectStructure* target, ExpandOffsets offsets, MemberInfo& info, bool recompute) override
    {
        // Returning before the line is recorded means that a skipped member leaves no trace, and
        // neither do its children.
        if (!mayBuild(target, recompute))
            return;
        // The cast is unchecked, so the target must be a RecordingStructure. Only the first two
        // offsets are shown: tag "A" with offsets 10 and 2 gives "A @10,2".
        static_cast<RecordingStructure*>(target)->record(tag + " @" + std::to_string(offsets[0]) + "," +
                                                         std::to_string(offsets[1]));
        // Thrown after the line is recorded and before the children, so a test can tell that the
        // member was reached and that nothing below it ran.
        if (failWith)
            throw VeyraException(failWith);
        // The last argument depends on the kind alone: true for MemberGroup and If, false for the
        // rest, whatever recompute value this member was given.
        buildChildren(target, offsets, info, kind == MemberKind::MemberGroup || kind == MemberKind::If);
    }
    void writeToStream(ModelStream& stream) const override { writeMemberRecord(stream); }
    // The tag and failWith are not part of the record, so a member that is read back keeps those
    // it was constructed with or given since.
    void readFromStream(ModelStream& stream) override { readMemberRecord(stream); }

    std::uint32_t kind;
    std::string tag;
    std::int32_t groupId = 0;
    // Null means the build succeeds. The text is not copied, so it must outlive the member, as a
    // string literal does.
    const char* failWith = nullptr;
};

// Parameter and attribute definitions with the untyped part only.
class TestParameterDefinition : public ParameterDefinitionBase {
public:
    TestParameterDefinition(LibContext* context, std::uint16_t newId, const std::string& newName,
                            const std::string& newAlias = "")
        : ParameterDefinitionBase(context)
    {
        // The fields are set directly because init does nothing in this class.
        id = newId;
        name = newName;
        setOptionalText(newAlias);
    }

    void init(LibContext*, std::uint16_t, const std::string&, const std::string&, const std::string&, std::uint32_t,
              std::uint32_t, const AnyValue&, const AnyValue&, const AnyValue&, const AnyValue&) override
    {}
    // Both overloads return null, so these definitions serve for walks whose structure does not
    // need a created parameter.
    ParameterBase* createParameter(std::uint16_t) override { return nullptr; }
    ParameterBase* createParameter(std::uint16_t, const std::string&, const std::string&) override { return nullptr; }
    std::uint8_t getValueType() const override { return 4; }
    ControlLawBase* getControlLawBase() const override { return controlLaw; }
    void writeToStream(ModelStream& stream) const override
    {
        writeMemberRecord(stream);
        writeDefinitionFields(stream);
        stringFormat.writeToStream(stream);
    }
    void readFromStream(ModelStream& stream) override
    {
        // Must read in the order writeToStream writes: member record, definition fields, string
        // format. A field added to one method has to be added at the same place in the other.
        readMemberRecord(stream);
        readDefinitionFields(stream);
        stringFormat.readFromStream(stream);
    }

    // Gives tests a way to fill in the class name, which the constructor leaves alone and init
    // would not set.
    void setClassName(const std::string& text) { className = text; }
};

// Differs from the parameter definition above in its stream form: the two methods handle the
// member record and add no step for definition fields or a format.
class TestAttributeDefinition : public AttributeDefinitionBase {
public:
    TestAttributeDefinition(LibContext* context, std::uint16_t newId, const std::string& newName)
        : AttributeDefinitionBase(context)
    {
        id = newId;
        name = newName;
    }

    void init(LibContext*, std::uint16_t, const std::string&, const AnyValue&, const AnyValue&,
              const AnyValue&) override
    {}
    AttributeBase* createAttribute(std::int32_t, const std::string&) override { return nullptr; }
    std::uint8_t getValueType() const override { return 9; }
    void writeToStream(ModelStream& stream) const override { writeMemberRecord(stream); }
    void readFromStream(ModelStream& stream) override { readMemberRecord(stream); }
};

} // namespace DefinitionTreeTest
