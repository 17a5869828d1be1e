// Devices read from one model stream after the first copy the parameter records the first one read
// there instead of reading them again: each such device holds every parameter the stream holds
// (value, names, flags, state, limits, default, step, law, member indices) and writes the stream
// back byte for byte, no parameter is any other device's, and what one device changes (values, its
// own limits and flags) shows on none of the others, nor on a device read later. One case per
// design file of the tree.

#include "devicemodel_test_support.h"

#include "objects/sharedrecords.h"
#include "parameters/parameterflags.h"
#include "values/modelstream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace Veyra;
using VeyraTest::DeviceModelTest;

// The attributes a reader can ask every parameter for, by name.
const char* const Attributes[] = {"StepSize", "Min", "Max", "Default", "Flags", "Instance_Flags", "Instance_Name"};

// Every parameter of the tree, one line each with what a reader sees of it, depth first; the
// parameters themselves into `seen`.
void describe(ModelObject& object, std::vector<std::string>& out, std::vector<ParameterBase*>& seen)
{
    std::vector<std::uint16_t> ids;
    object.listParameterIds(ids, internalCaller);
    for (std::uint16_t id : ids) {
        ParameterBase* parameter = object.getParameter(id, internalCaller);
        seen.push_back(parameter);
        std::ostringstream line;
        line << object.getPath() << "/" << parameter->getName() << " #" << id << " alias "
             << (parameter->hasAlias() ? parameter->getAlias() : "-") << " = "
             << parameter->getText(internalCaller, ControlLawStringFormat(9, 0x38001, 9, 0), false, true) << " flags "
             << parameter->getFlags(false) << "/" << parameter->getFlags(true) << " state "
             << parameter->getStateFlags() << " class " << parameter->getClassName() << " default "
             << parameter->isDefault() << " owner " << (parameter->getOwner() == &object);
        for (const char* name : Attributes)
            line << " " << name << " " << parameter->getAttributeByName(name).toString();
        for (std::uint32_t index : parameter->getMemberIndices())
            line << " " << index;
        out.push_back(line.str());
    }
    std::vector<std::uint32_t> children;
    object.listObjectIds(children, internalCaller);
    for (std::uint32_t id : children)
        describe(*object.getObject(id, internalCaller), out, seen);
}

struct Described {
    std::vector<std::string> lines;
    std::vector<ParameterBase*> parameters;
};

Described describe(Device& device)
{
    Described described;
    describe(*device.getMainObject(), described.lines, described.parameters);
    return described;
}

std::vector<unsigned char> written(Device& device)
{
    MemoryStream out;
    device.write(out);
    return out.getData();
}

class ParameterCopiesTest : public DeviceModelTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        DeviceModelTest::SetUp();
        original = build(GetParam());
        original->write(stream);
        expected = describe(*original);
        pool = std::make_shared<SharedRecords>(stream);
    }
    void TearDown() override
    {
        devices.clear();
        pool.reset();
        original.reset();
        DeviceModelTest::TearDown();
    }

    // A device read from the stream through the pool, as the model client reads a type's devices.
    Device& readOne()
    {
        auto device = std::make_unique<Device>(context.get(), static_cast<std::uint32_t>(devices.size() + 2),
                                               "QuentaRoot", "DefaultClient");
        device->setSharedRecords(pool);
        stream.clear();
        device->read(stream, device.get());
        device->setSharedRecords(nullptr);
        EXPECT_EQ(stream.getPosition(), stream.size());
        devices.push_back(std::move(device));
        return *devices.back();
    }

    std::unique_ptr<Device> original;
    MemoryStream stream;
    Described expected;
    std::shared_ptr<SharedRecords> pool;
    std::vector<std::unique_ptr<Device>> devices;
};

TEST_P(ParameterCopiesTest, ALaterDeviceHoldsEveryParameterTheStreamHoldsInParametersOfItsOwn)
{
    ASSERT_GT(expected.parameters.size(), 50u);
    Device& first = readOne();
    // The first reader keeps a copy of each record it read.
    EXPECT_EQ(pool->parameterCount(), expected.parameters.size());
    Device& second = readOne();
    Device& third = readOne();
    EXPECT_EQ(pool->parameterCount(), expected.parameters.size());

    std::set<ParameterBase*> all(expected.parameters.begin(), expected.parameters.end());
    for (Device* device : {&first, &second, &third}) {
        const Described read = describe(*device);
        EXPECT_EQ(read.lines, expected.lines);
        EXPECT_EQ(written(*device), stream.getData());
        for (ParameterBase* parameter : read.parameters)
            EXPECT_TRUE(all.insert(parameter).second) << parameter->getPath() << " is another device's";
    }
}

TEST_P(ParameterCopiesTest, WhatOneDeviceChangesShowsOnNoOtherDeviceOfTheStreamNorOnOneReadLater)
{
    Device& first = readOne();
    Device& second = readOne();
    Device& third = readOne();

    // Every parameter of the first reader and of a copying device changed: its flags (which gives
    // it limits of its own) and, where it takes one, its value.
    for (Device* device : {&first, &second}) {
        std::size_t stepped = 0;
        for (ParameterBase* parameter : describe(*device).parameters) {
            parameter->setFlags(parameter->getFlags(false) ^ ParameterFlags::NotSynchronized, false);
            if (parameter->isSensor() || parameter->isReadOnly() || parameter->isConst())
                continue;
            const std::string before = parameter->getAnyValue(internalCaller, false, true).toString();
            try {
                parameter->step(3, internalCaller, true, false);
            } catch (const std::exception&) {
                continue; // a value that takes no steps
            }
            if (parameter->getAnyValue(internalCaller, false, true).toString() != before)
                ++stepped;
        }
        EXPECT_GT(stepped, 20u);
        EXPECT_NE(describe(*device).lines, expected.lines);
        EXPECT_NE(written(*device), stream.getData());
    }

    EXPECT_EQ(describe(third).lines, expected.lines);
    EXPECT_EQ(written(third), stream.getData());
    Device& later = readOne();
    EXPECT_EQ(describe(later).lines, expected.lines);
    EXPECT_EQ(written(later), stream.getData());
}

INSTANTIATE_TEST_SUITE_P(EveryDesign, ParameterCopiesTest,
                         ::testing::Values("B2", "B5", "F3", "F6", "P6", "P8", "P9", "T4", "T7"));

} // namespace
