/*
 * Doubles that let definition tests run an expansion without a real object model and compare it as
 * text. TracingStructure expands into a NamedObject and records the visits, adding the ids of the
 * blocks it meets to that object so that later steps of the walk can ask for them. NamedParameter
 * answers look-ups by id and name, and RecordingAbstraction logs the values its controls receive.
 * Two stream helpers turn a member into bytes and back.
 */
#pragma once

#include "definitions/dadefinition.h"
#include "definitions/memberinfo.h"
#include "definitions/portdefinitions.h"
#include "definitiontree_doubles.h"
#include "libcontext_test_support.h"
#include "objects/deviceabstraction.h"
#include "runtime/libcontext.h"
#include "stream_test_support.h"
#include "values/modelstream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace ObjectDefinitionTest {

using namespace Veyra;
using namespace DefinitionTreeTest;
using Calls = std::vector<std::string>;

// The object being built, with named parameters and device abstractions as the object model
// would resolve them.
class NamedObject : public FakeObject {
public:
    std::uint16_t getParameterId(const std::string& name, const GlobalAddress&) override
    {
        const auto found = parameterNames.find(name);
        // An unknown name has to throw, because any number returned would pass for a real id.
        if (found == parameterNames.end())
            throw BadParameterException(name);
        return found->second;
    }
    std::uint32_t getDeviceAbstractionIndex(const std::string& name) override
    {
        const auto found = abstractionNames.find(name);
        // Thrown with id 0 and empty texts, so unlike the parameter look-up above it does not
        // carry the missing name.
        if (found == abstractionNames.end())
            throw BadDeviceAbstractionException(0, std::string(), std::string());
        return found->second;
    }
    // Answers from the id set, not from abstractionNames: a name that resolves to 4 still counts
    // as absent until 4 is in the set.
    bool hasDeviceAbstraction(std::uint32_t id) override { return abstractions.count(id) != 0; }

    // The test fills the two name maps itself; the walk adds only to the id set.
    std::map<std::string, std::uint16_t> parameterNames;
    std::map<std::string, std::uint32_t> abstractionNames;
    std::set<std::uint32_t> abstractions;
};

// The recording target, with the indices, aliases and abstraction ids the definitions pass.
class TracingStructure : public RecordingStructure {
public:
    using RecordingStructure::RecordingStructure;

    void expandInto(NamedObject* target, std::uint32_t mask = 0, ExpandOffsets offsets = {})
    {
        // Set before expand, because the visits are made from inside it and visitDeviceAbstraction
        // registers ids through this pointer. With named null, the same lines are recorded but no
        // ids are registered.
        named = target;
        expand(target, mask, offsets);
        named = nullptr;
    }

    void visitDeviceAbstraction(bool begin, std::uint32_t id, const std::string& name,
                                DeviceAbstractionDefinition* definition) override
    {
        RecordingStructure::visitDeviceAbstraction(begin, id, name, definition);
        // Registered on the opening visit, so members inside the block already find its id, and
        // not removed on the closing one, so a binding after the block finds it too. A repeated id
        // changes nothing in the set.
        if (begin && named)
            named->abstractions.insert(id);
    }
    void visitObject(bool begin, const std::string& instanceName, const std::string& alias, ModelObjectDefinition*,
                     ExpandOffsets, MemberInfo&) override
    {
        // The quotes keep an empty alias visible: entering "Band 1" without one gives "+object
        // Band 1 ''", leaving it "-object Band 1 ''".
        record(std::string(begin ? "+" : "-") + "object " + instanceName + " '" + alias + "'");
    }
    void visitBinding(std::uint16_t parameterId, std::uint32_t abstractionId, DAParameterIndex index,
                      BindingDefinition*) override
    {
        // index_ brings its own leading space: parameter 5 bound to abstraction 2 at x 0, y 1
        // gives "binding 5 2 [0,1]".
        record("binding " + std::to_string(parameterId) + " " + std::to_string(abstractionId) + index_(index));
    }
    void visitDAParameterValue(std::uint32_t abstractionId, DAParameterIndex index,
                               DAParameterValueDefinition*) override
    {
        // Tells where a value goes, not what it is; the values show up in RecordingAbstraction's
        // calls.
        record("davalue " + std::to_string(abstractionId) + index_(index));
    }
    void visitLayoutDA(const std::string& name, LayoutDADefinition*, DAParameterIndex index) override
    {
        record("layoutda " + name + index_(index));
    }
    void visitToDA(const std::string& name, ToDADefinition*, DAParameterIndex index) override
    {
        record("toda " + name + index_(index));
    }
    void visitFromDA(const std::string& name, FromDADefinition*, DAParameterIndex index) override
    {
        record("fromda " + name + index_(index));
    }

    static std::string index_(const DAParameterIndex& index)
    {
        return " [" + std::to_string(index.x) + "," + std::to_string(index.y) + "]";
    }

private:
    NamedObject* named = nullptr;
};

// A parameter definition that also answers the reverse look-ups the way typed definitions do:
// by its own id, and by its name anywhere in a full name.
class NamedParameter : public TestParameterDefinition {
public:
    using TestParameterDefinition::TestParameterDefinition;

    bool describeParameter(std::uint16_t wanted, MemberInfo& info) override
    {
        // Refusing leaves info untouched, so the caller can go on to ask another definition.
        if (wanted != id)
            return false;
        info.setPrefix(MemberInfo::OwnName, name);
        return true;
    }
    bool resolveParameterId(const std::string& fullName, std::int32_t& out) override
    {
        // Matches a part of the text, not a whole name: "gain" is found in "Band 1/gain" but also
        // in "gainLimit". Names that a test wants to tell apart must not contain one another.
        if (fullName.find(name) == std::string::npos)
            return false;
        out = id;
        return true;
    }
};

// A device abstraction that records the values its controls receive.
class RecordingAbstraction : public DeviceAbstraction {
public:
    void setControlValue(std::uint32_t controlId, double number, DAParameterIndex index) override
    {
        // std::to_string writes six decimals, so 0.5 for control 3 at x 1, y 2 becomes "value 3
        // 0.500000 [1,2]"; expected texts must be spelled that way.
        calls.push_back("value " + std::to_string(controlId) + " " + std::to_string(number) +
                        TracingStructure::index_(index));
    }
    void setControlText(std::uint32_t controlId, const std::string& text, DAParameterIndex index) override
    {
        calls.push_back("text " + std::to_string(controlId) + " '" + text + "'" + TracingStructure::index_(index));
    }
    std::vector<std::string> calls;
};

using VeyraTest::VersionedStream;

// The bytes of a member written as a child would be: kind, then its record.
inline std::vector<unsigned char> memberBytes(const StructureMember& member)
{
    MemoryStream stream;
    // writeToStream does not put the kind in front, so it is written here; readMember needs it
    // first to choose the type to build.
    stream.writeUInt(member.getKind());
    member.writeToStream(stream);
    return stream.getData();
}

// Writes the member, reads it back through the kind dispatch, and returns the copy.
inline std::unique_ptr<StructureMember> roundTrip(const StructureMember& member, LibContext* context)
{
    MemoryStream stream;
    stream.writeUInt(member.getKind());
    member.writeToStream(stream);
    std::unique_ptr<StructureMember> copy = StructureMember::readMember(stream, context);
    // Comparing the copy alone could miss a reader that stops early, whose leftover bytes would
    // upset the next member in a longer stream. EXPECT does not leave the function, so the copy is
    // returned even then.
    EXPECT_EQ(stream.getPosition(), stream.size()) << "kind " << member.getKind() << " left bytes unread";
    return copy;
}

// Gives these tests a suite name of their own; each starts with a fresh context, which it can pass
// to roundTrip.
class ContextTest : public VeyraTest::LibContextTest {};

} // namespace ObjectDefinitionTest
