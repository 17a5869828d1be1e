/*
 * Records the walk over a class structure while the real build goes on underneath. Each visit
 * override of RecordingStructure appends a line to its list and then hands the same arguments to
 * ModelObjectStructure, which does the work. ProbeMember writes into the same list when it is
 * built, so its lines fall in order among those of the visits. Two definition classes shorten the
 * setup of an integer parameter and a text attribute, and ControlLog keeps a separate list of
 * control changes reported to it.
 */
#pragma once

#include "definitions/attributedefinition.h"
#include "definitions/memberinfo.h"
#include "definitions/modelobjectstructure.h"
#include "definitions/parameterdefinition.h"
#include "objects/modelobject.h"
#include "parameters/daparameterbase.h"
#include "parameters/parameterbase.h"
#include "values/veyraexception.h"

#include "structure_test_support.h"

#include <string>
#include <vector>

namespace DefinitionTreeTest {

using namespace Veyra;
using VeyraTest::BuildTarget;

// The real class structure, writing one line per visit before it does the visit's work, so a
// test sees the order of the walk as well as what it built.
class RecordingStructure : public ModelObjectStructure {
public:
    explicit RecordingStructure(LibContext* context = nullptr) : ModelObjectStructure(context) {}

    void visitParameter(bool begin, std::uint16_t id, const std::string& name, const std::string& alias,
                        ParameterDefinitionBase* definition, MemberInfo& info) override
    {
        // The line comes before the base call, here and in the other visits, so when the base
        // throws, the last line names the visit that failed.
        record(std::string(begin ? "+" : "-") + "parameter " + std::to_string(id) + " '" + name + "' '" + alias + "'");
        // Taken before the base call, so it shows the info as the walk delivered it, without what
        // the base may change during this visit. The info itself goes on by reference, so such
        // changes still reach the caller.
        lastInfo = info;
        ModelObjectStructure::visitParameter(begin, id, name, alias, definition, info);
    }
    void visitDeviceAbstraction(bool begin, std::uint32_t id, const std::string& name,
                                DeviceAbstractionDefinition* definition) override
    {
        // The sign marks the two calls around a block's children: "+da 32 EQ" opens the block with
        // id 32 and "-da 32 EQ" closes it.
        record(std::string(begin ? "+" : "-") + "da " + std::to_string(id) + " " + name);
        ModelObjectStructure::visitDeviceAbstraction(begin, id, name, definition);
    }
    void visitObject(bool begin, const std::string& instanceName, const std::string& alias,
                     ModelObjectDefinition* definition, ExpandOffsets offsets, MemberInfo& info) override
    {
        // The alias is part of the line, but the offsets are not; they are only passed on to the
        // base.
        record(std::string(begin ? "+" : "-") + "object " + instanceName + " '" + alias + "'");
        ModelObjectStructure::visitObject(begin, instanceName, alias, definition, offsets, info);
    }
    void visitDAParameterValue(std::uint32_t abstractionId, DAParameterIndex index,
                               DAParameterValueDefinition* definition) override
    {
        // Block 32 with index x 1 and y 0 gives "davalue 32 [1,0]". The blank before the bracket
        // comes from indexText.
        record("davalue " + std::to_string(abstractionId) + indexText(index));
        ModelObjectStructure::visitDAParameterValue(abstractionId, index, definition);
    }
    void visitBinding(std::uint16_t parameterId, std::uint32_t abstractionId, DAParameterIndex index,
                      BindingDefinition* definition) override
    {
        // Parameter id first, then block id, then element: parameter 1 bound to element 0,0 of
        // block 32 reads "binding 1 32 [0,0]".
        record("binding " + std::to_string(parameterId) + " " + std::to_string(abstractionId) + indexText(index));
        ModelObjectStructure::visitBinding(parameterId, abstractionId, index, definition);
    }
    void visitInput(bool begin, const std::string& name, InputDefinition* definition) override
    {
        record(std::string(begin ? "+" : "-") + "input " + name);
        ModelObjectStructure::visitInput(begin, name, definition);
    }
    void visitOutput(bool begin, const std::string& name, OutputDefinition* definition) override
    {
        record(std::string(begin ? "+" : "-") + "output " + name);
        ModelObjectStructure::visitOutput(begin, name, definition);
    }
    void visitLayout(bool begin, LayoutDefinition* definition) override
    {
        // A layout has no name in its line, so a test tells several layouts apart by their
        // position in the list.
        record(std::string(begin ? "+" : "-") + "layout");
        ModelObjectStructure::visitLayout(begin, definition);
    }
    void visitFromInput(const std::string& name, FromInputDefinition* definition) override
    {
        record("frominput " + name);
        ModelObjectStructure::visitFromInput(name, definition);
    }
    void visitToOutput(const std::string& name, ToOutputDefinition* definition) override
    {
        record("tooutput " + name);
        ModelObjectStructure::visitToOutput(name, definition);
    }
    void visitLayoutDA(const std::string& name, LayoutDADefinition* definition, DAParameterIndex index) override
    {
        // The three block visits of a layout differ in their first word: layoutda, toda and
        // fromda. The index follows the name, so the same block visited for two elements gives two
        // different lines.
        record("layoutda " + name + indexText(index));
        ModelObjectStructure::visitLayoutDA(name, definition, index);
    }
    void visitToDA(const std::string& name, ToDADefinition* definition, DAParameterIndex index) override
    {
        record("toda " + name + indexText(index));
        ModelObjectStructure::visitToDA(name, definition, index);
    }
    void visitFromDA(const std::string& name, FromDADefinition* definition, DAParameterIndex index) override
    {
        record("fromda " + name + indexText(index));
        ModelObjectStructure::visitFromDA(name, definition, index);
    }
    void visitEnumText(const std::string& text) override
    {
        record("enum " + text);
        ModelObjectStructure::visitEnumText(text);
    }
    void visitAttribute(bool begin, std::uint16_t id, const std::string& fullName,
                        AttributeDefinitionBase* definition) override
    {
        // The quotes around the full name make an empty name or one with blanks visible in the
        // line.
        record(std::string(begin ? "+" : "-") + "attribute " + std::to_string(id) + " '" + fullName + "'");
        ModelObjectStructure::visitAttribute(begin, id, fullName, definition);
    }
    void visitValueText(const std::string& text, AttributeValueDefinition* definition) override
    {
        record("valuetext " + text);
        ModelObjectStructure::visitValueText(text, definition);
    }
    void visitValueNumber(double number, AttributeValueDefinition* definition) override
    {
        // std::to_string gives six decimals, so 4 reads "valuenumber 4.000000". The base still
        // receives the unrounded number.
        record("valuenumber " + std::to_string(number));
        ModelObjectStructure::visitValueNumber(number, definition);
    }
    void visitProperty(const std::string& name, const AnyValue& value) override
    {
        // Only the line uses the text form of the value; the base gets the value with its type
        // intact.
        record("property " + name + "=" + value.toString());
        ModelObjectStructure::visitProperty(name, value);
    }

    static std::string indexText(const DAParameterIndex& index)
    {
        // Begins with a blank so that callers can append it straight after an id or a name.
        return " [" + std::to_string(index.x) + "," + std::to_string(index.y) + "]";
    }
    // Lines are only ever appended, so a structure used for two builds holds both in order unless
    // the test clears the list between them.
    void record(const std::string& line) { calls.push_back(line); }

    std::vector<std::string> calls;
    MemberInfo lastInfo; // as the last parameter call saw it
};

// A member of any kind whose build only says that it ran (after the skip bit and the
// condition), with the offsets it received, then walks its children. Built by a
// RecordingStructure, which keeps the line.
class ProbeMember : public StructureMember {
public:
    // The tag is what the test looks for in the list. The group id and the failure text start out
    // as 0 and null and are set on the member afterwards.
    ProbeMember(LibContext* context, std::uint32_t kind, std::string tag)
        : StructureMember(context),
          kind(kind),
          tag(std::move(tag))
    {}

    std::uint32_t getKind() const override { return kind; }
    std::int32_t getGroupId() const override { return groupId; }
    void build(ModelObjectStructure* target, ExpandOffsets offsets, MemberInfo& info, bool recompute) override
    {
        // Must come first: a member held back by the skip bit or its condition adds no line, and
        // its children are not reached.
        if (!mayBuild(target, recompute))
            return;
        // The target has to be a RecordingStructure, because the cast does not check it. With tag
        // "B", a first offset of 3 and a second of 0, the line is "B @3,0"; further offsets are
        // not shown.
        static_cast<RecordingStructure*>(target)->record(tag + " @" + std::to_string(offsets[0]) + "," +
                                                         std::to_string(offsets[1]));
        // Follows the line and precedes the children, so a failing member appears in the list
        // while nothing beneath it does.
        if (failWith)
            throw VeyraException(failWith);
        // True is passed for the MemberGroup and If kinds only; the recompute value received by
        // this member is used up by mayBuild and not handed down here.
        buildChildren(target, offsets, info, kind == MemberKind::MemberGroup || kind == MemberKind::If);
    }
    void writeToStream(ModelStream& stream) const override { writeMemberRecord(stream); }
    void readFromStream(ModelStream& stream) override { readMemberRecord(stream); }

    std::uint32_t kind;
    std::string tag;
    std::int32_t groupId = 0;
    // Null lets the build go on. Only the pointer is kept, so the text must live as long as the
    // member may be built.
    const char* failWith = nullptr;
};

// A signed 32-bit parameter definition (0 to 100, the type's own law) with a short
// constructor: id, name template and alias template.
class TestParameterDefinition : public ParameterDefinition<int> {
public:
    TestParameterDefinition(LibContext* context, std::uint16_t id, const std::string& name,
                            const std::string& alias = "")
        : ParameterDefinition<int>(context)
    {
        // The four values are minimum, maximum, default and step, in that order. All are made from
        // int to match the definition's value type.
        init(context, id, "", name, alias, DefaultFlags, DefaultAccess, AnyValue(0), AnyValue(100), AnyValue(0),
             AnyValue(1));
    }
};

// A text attribute definition with a short constructor: id and name.
class TestAttributeDefinition : public AttributeDefinition<MString> {
public:
    TestAttributeDefinition(LibContext* context, std::uint16_t id, const std::string& name)
        : AttributeDefinition<MString>(context)
    {
        // Minimum, maximum and default are all the same empty text, each wrapped from an MString
        // to match the definition's type.
        init(context, id, name, AnyValue(MString()), AnyValue(MString()), AnyValue(MString()));
    }
};

// A listener that remembers every control set it hears of.
class ControlLog : public DAParameterListener {
public:
    bool onControlChanged(DAParameterBase* control, const DAParameterIndex& index, bool changed) override
    {
        // A set that leaves the value as it was is logged as well: control 7 at element 1,0 gives
        // "7 [1,0] changed" or "7 [1,0] same". The control is dereferenced, so it must not be
        // null.
        lines.push_back(std::to_string(control->getControlId()) + indexText(index) + (changed ? " changed" : " same"));
        return true;
    }
    static std::string indexText(const DAParameterIndex& index)
    {
        // Same form as the index text of RecordingStructure, so expected lines in tests are
        // written one way for both lists.
        return " [" + std::to_string(index.x) + "," + std::to_string(index.y) + "]";
    }
    std::vector<std::string> lines;
};

} // namespace DefinitionTreeTest
