// A device's parameters read from a stream share a few blocks: the tree read comes back the same
// (every parameter's value, flags and texts), its parameters are in blocks, packed with no header
// between them, and the blocks go once the last of them is freed, in any order and on any thread;
// parameters made outside a scope are heap blocks of their own; a scope inside another uses the
// outer one.

#include "devicemodel_test_support.h"

#include "definitions/iparameterdefinition.h"
#include "definitions/parameterdefinitionbase.h"
#include "parameters/parameter.h"
#include "parameters/parameterblocks.h"
#include "values/modelstream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

namespace {

using namespace Veyra;
using VeyraTest::DeviceModelTest;

// Every object and parameter of the tree, one line each with what a reader sees of it, depth
// first; count counts the parameters, objects the objects.
void describe(ModelObject& object, std::vector<std::string>& out, std::size_t& count, std::size_t& objects)
{
    out.push_back(object.getPath() + " " + object.getClassName() + " #" + std::to_string(object.getObjectId()) + " " +
                  typeid(object).name());
    ++objects;
    std::vector<std::uint16_t> parameters;
    object.listParameterIds(parameters, internalCaller);
    for (std::uint16_t id : parameters) {
        ParameterBase* parameter = object.getParameter(id, internalCaller);
        std::ostringstream line;
        line << object.getPath() << "/" << parameter->getName() << " #" << id << " = "
             << parameter->getText(internalCaller, ControlLawStringFormat(9, 0x38001, 9, 0), false, true) << " flags "
             << parameter->getFlags(false) << " state " << parameter->getStateFlags() << " max "
             << parameter->getAttributeByName("Max").toString() << " class " << parameter->getClassName();
        out.push_back(line.str());
        ++count;
    }
    std::vector<std::uint32_t> children;
    object.listObjectIds(children, internalCaller);
    for (std::uint32_t id : children)
        describe(*object.getObject(id, internalCaller), out, count, objects);
}

// The size of the parameter's own type.
std::size_t sizeOfType(ParameterBase& parameter)
{
#define VEYRA_SIZE_IF(T)                                                                                               \
    if (dynamic_cast<Parameter<T>*>(&parameter))                                                                       \
        return sizeof(Parameter<T>);
    VEYRA_FOR_EACH_VALUE_TYPE(VEYRA_SIZE_IF)
#undef VEYRA_SIZE_IF
    return 0;
}

// A parameter whose constructor refuses it once its base is made.
class FailingParameter : public Parameter<bool> {
public:
    explicit FailingParameter(IParameterDefinition<bool>& definition) : Parameter<bool>(definition, 3000)
    {
        throw std::runtime_error("refused");
    }
};

class ParameterBlocksTest : public DeviceModelTest {
protected:
    // A fresh parameter of the definition the device's mute has.
    std::unique_ptr<ParameterBase> make(Device& device, std::uint16_t id)
    {
        auto* definition = dynamic_cast<ParameterDefinitionBase*>(parameterAt(device, Mute)->getDefinition());
        return std::unique_ptr<ParameterBase>(definition->createParameter(id));
    }
};

TEST_F(ParameterBlocksTest, ATreeReadFromAStreamIsTheSameAndFreesItsBlocksWithItsLastParameter)
{
    auto original = build("T4");
    parameterAt(*original, "/Audio/User/Gain/Polarity")->setText("Inverted", internalCaller, true, false);
    parameterAt(*original, "/configuration/device/serialnumber")->setText("SN-7", internalCaller, true, false);
    MemoryStream stream;
    original->write(stream);
    std::vector<std::string> expected;
    std::size_t parameters = 0;
    std::size_t objects = 0;
    describe(*original->getMainObject(), expected, parameters, objects);
    ASSERT_GT(parameters, 100u);

    const std::size_t liveBefore = ParameterBlocks::liveInBlocks();
    const std::size_t blocksBefore = ParameterBlocks::blocksHeld();
    auto copy = std::make_unique<Device>(context.get(), 2, "QuentaRoot", "DefaultClient");
    copy->read(stream, copy.get());
    std::vector<std::string> read;
    std::size_t readCount = 0;
    std::size_t readObjects = 0;
    describe(*copy->getMainObject(), read, readCount, readObjects);
    EXPECT_EQ(read, expected);
    EXPECT_EQ(readObjects, objects);
    // Every parameter of the read tree is in the scope's blocks, a few blocks for all of them.
    EXPECT_EQ(ParameterBlocks::liveInBlocks() - liveBefore, parameters);
    const std::size_t blocks = ParameterBlocks::blocksHeld() - blocksBefore;
    EXPECT_GT(blocks, 0u);
    EXPECT_LT(blocks, parameters / 20);

    // A value changed on the copy is its own.
    parameterAt(*copy, "/configuration/device/serialnumber")->setText("SN-8", internalCaller, true, false);
    EXPECT_EQ(textAt(*original, "/configuration/device/serialnumber"), "SN-7");
    EXPECT_EQ(textAt(*copy, "/configuration/device/serialnumber"), "SN-8");

    // A name and alias given after the read are the parameter's own heap copies; the block's
    // ones they replace are let go.
    ParameterBase* renamed = parameterAt(*copy, Mute);
    renamed->setNames("Hush", "Quiet");
    EXPECT_EQ(renamed->getName(), "Hush");
    EXPECT_EQ(renamed->getAlias(), "Quiet");
    renamed->setAlias("");
    EXPECT_FALSE(renamed->hasAlias());
    EXPECT_EQ(parameterAt(*original, Mute)->getName(), "Mute");

    // Freed on another thread, as the model timer may free a deleted device's tree.
    std::thread([&copy] { copy.reset(); }).join();
    EXPECT_EQ(ParameterBlocks::liveInBlocks(), liveBefore);
    EXPECT_EQ(ParameterBlocks::blocksHeld(), blocksBefore);
}

TEST_F(ParameterBlocksTest, ABlockStaysUntilItsScopeHasMovedOnAndItsLastParameterIsFreed)
{
    auto device = build("T4");
    const std::size_t liveBefore = ParameterBlocks::liveInBlocks();
    const std::size_t blocksBefore = ParameterBlocks::blocksHeld();

    // Outside a scope: a heap block of its own.
    auto alone = make(*device, 900);
    EXPECT_EQ(ParameterBlocks::liveInBlocks(), liveBefore);
    EXPECT_EQ(ParameterBlocks::blocksHeld(), blocksBefore);

    std::vector<std::unique_ptr<ParameterBase>> made;
    {
        ParameterBlocks::Scope scope;
        for (std::uint16_t id = 1000; id < 1400; ++id) {
            // A scope opened inside it adds no blocks of its own.
            ParameterBlocks::Scope inner;
            made.push_back(make(*device, id));
        }
        // Freed inside the scope: its memory stays with the blocks, which stay.
        made.pop_back();
        EXPECT_EQ(ParameterBlocks::liveInBlocks(), liveBefore + 399);
    }
    const std::size_t blocks = ParameterBlocks::blocksHeld() - blocksBefore;
    EXPECT_GT(blocks, 1u);
    EXPECT_LT(blocks, 40u);
    // Made after the scope closed: a heap block again.
    auto after = make(*device, 901);
    EXPECT_EQ(ParameterBlocks::liveInBlocks(), liveBefore + 399);

    // Every other one freed, then the rest from the last but the first: the blocks stay meanwhile.
    for (std::size_t i = 2; i < made.size(); i += 2)
        made[i].reset();
    EXPECT_EQ(ParameterBlocks::blocksHeld() - blocksBefore, blocks);
    for (std::size_t i = made.size(); i-- > 1;) {
        if (made[i]) {
            EXPECT_EQ(made[i]->getId(), 1000 + i);
            made[i].reset();
        }
    }
    // A block goes with the last parameter in it: only the first one's block is left.
    EXPECT_EQ(ParameterBlocks::blocksHeld() - blocksBefore, 1u);
    made.clear();
    EXPECT_EQ(ParameterBlocks::liveInBlocks(), liveBefore);
    EXPECT_EQ(ParameterBlocks::blocksHeld(), blocksBefore);
    EXPECT_EQ(alone->getId(), 900);
    EXPECT_EQ(after->getId(), 901);
}

TEST_F(ParameterBlocksTest, ParametersInABlockFollowEachOtherWithNothingBetween)
{
    auto device = build("T4");
    const std::size_t blocksBefore = ParameterBlocks::blocksHeld();
    std::vector<std::unique_ptr<ParameterBase>> made;
    {
        ParameterBlocks::Scope scope;
        for (std::uint16_t id = 2000; id < 2200; ++id)
            made.push_back(make(*device, id));
    }
    // What one parameter takes of a block: itself, then its own name and alias.
    const auto rounded = [](std::size_t bytes) {
        return (bytes + ParameterBlocks::Alignment - 1) / ParameterBlocks::Alignment * ParameterBlocks::Alignment;
    };
    const auto footprint = [&](ParameterBase& parameter) {
        std::size_t bytes = rounded(sizeOfType(parameter));
        if (parameter.hasOwnName())
            bytes += rounded(parameter.getName().size() + 1);
        if (parameter.hasAlias())
            bytes += rounded(parameter.getAlias().size() + 1);
        return bytes;
    };
    std::size_t adjacent = 0;
    for (std::size_t i = 1; i < made.size(); ++i) {
        const auto before = reinterpret_cast<std::uintptr_t>(made[i - 1].get());
        const auto at = reinterpret_cast<std::uintptr_t>(made[i].get());
        if (at - before == footprint(*made[i - 1]))
            ++adjacent;
        // A parameter's block is the one its address rounds down to.
        EXPECT_EQ(at / ParameterBlocks::BlockSize, (at + sizeOfType(*made[i]) - 1) / ParameterBlocks::BlockSize);
    }
    // Only a move to the next block breaks the run: no parameter carries a header of its own.
    const std::size_t blocks = ParameterBlocks::blocksHeld() - blocksBefore;
    EXPECT_GE(adjacent, made.size() - blocks);
    EXPECT_LE(blocks, made.size() * footprint(*made.front()) / (ParameterBlocks::BlockSize / 2) + 1);
    for (std::size_t i = 0; i < made.size(); ++i)
        EXPECT_EQ(made[i]->getId(), 2000 + i);
    made.clear();
    EXPECT_EQ(ParameterBlocks::blocksHeld(), blocksBefore);
}

} // namespace

TEST_F(ParameterBlocksTest, AParameterWhoseConstructorFailsGivesItsMemoryBackWhereItCameFrom)
{
    auto device = build("T4");
    auto* definition = dynamic_cast<ParameterDefinitionBase*>(parameterAt(*device, Mute)->getDefinition());
    auto* typed = dynamic_cast<IParameterDefinition<bool>*>(parameterAt(*device, Mute)->getDefinition());
    ASSERT_NE(definition, nullptr);
    ASSERT_NE(typed, nullptr);
    const std::size_t liveBefore = ParameterBlocks::liveInBlocks();
    const std::size_t blocksBefore = ParameterBlocks::blocksHeld();
    for (const bool inScope : {false, true}) {
        SCOPED_TRACE(testing::Message() << "in scope " << inScope);
        {
            std::optional<ParameterBlocks::Scope> scope;
            if (inScope)
                scope.emplace();
            // The parameter's own constructor refuses it once its base is made.
            EXPECT_THROW(std::make_unique<FailingParameter>(*typed), std::runtime_error);
            // Made after it: a sound parameter in sound memory.
            auto next = std::unique_ptr<ParameterBase>(definition->createParameter(3001));
            EXPECT_EQ(next->getId(), 3001);
        }
        EXPECT_EQ(ParameterBlocks::liveInBlocks(), liveBefore);
        EXPECT_EQ(ParameterBlocks::blocksHeld(), blocksBefore);
    }
}
