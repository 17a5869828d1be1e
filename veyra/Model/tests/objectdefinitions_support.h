#pragma once

#include "definitions/dadefinition.h"
#include "definitions/daparameterdefinition.h"
#include "definitions/memberinfo.h"
#include "definitions/portdefinitions.h"
#include "definitiontree_support.h"
#include "libcontext_test_support.h"
#include "objects/deviceabstractionfactory.h"
#include "objects/deviceabstractioninterface.h"
#include "runtime/libcontext.h"
#include "stream_test_support.h"
#include "values/modelstream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ObjectDefinitionTest {

using namespace Veyra;
using namespace DefinitionTreeTest;
using Calls = std::vector<std::string>;

// The kinds of block the walk tests build: "PEQ" with a write control "gain" (float, 8 by 4)
// and a read control "level" (float, 1 by 1); "Delay" with "time" (float, 1 by 1); "Values"
// with "number" (double) and "text" (text), each 2 by 3.
inline void registerTestKinds(DeviceAbstractionFactory& factory)
{
    auto peq = std::make_unique<DeviceAbstractionInterface>("PEQ");
    peq->addDefinition(
        std::make_unique<DAParameterDefinition<float>>(3, "gain", 0, -100.0f, 100.0f, 0.0f, 8, 4, "", ""));
    peq->addDefinition(std::make_unique<DAParameterDefinition<float>>(4, "level", DAParameterBase::ReadControl, -200.0f,
                                                                      20.0f, -200.0f, 1, 1, "", ""));
    factory.registerInterface(std::move(peq));
    auto delay = std::make_unique<DeviceAbstractionInterface>("Delay");
    delay->addDefinition(
        std::make_unique<DAParameterDefinition<float>>(1, "time", 0, 0.0f, 1000.0f, 0.0f, 1, 1, "", ""));
    factory.registerInterface(std::move(delay));
    auto values = std::make_unique<DeviceAbstractionInterface>("Values");
    values->addDefinition(
        std::make_unique<DAParameterDefinition<double>>(9, "number", 0, -1e9, 1e9, 0.0, 2, 3, "", ""));
    values->addDefinition(std::make_unique<DAParameterDefinition<MString>>(10, "text", 0, MString(), MString(),
                                                                           MString("-"), 2, 3, "", ""));
    factory.registerInterface(std::move(values));
}

// A build target whose device offers the test kinds of block.
class BlockTarget : public BuildTarget {
public:
    explicit BlockTarget(LibContext* context) : BuildTarget(context)
    {
        registerTestKinds(device.getDeviceAbstractionFactory());
    }
};

using VeyraTest::VersionedStream;

// The bytes of a member written as a child would be: kind, then its record.
inline std::vector<unsigned char> memberBytes(const StructureMember& member)
{
    MemoryStream stream;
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
    EXPECT_EQ(stream.getPosition(), stream.size()) << "kind " << member.getKind() << " left bytes unread";
    return copy;
}

class ContextTest : public VeyraTest::LibContextTest {};

} // namespace ObjectDefinitionTest
