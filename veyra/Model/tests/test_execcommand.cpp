// Exec commands: the signature, its description and argument look-up, and how execution
// travels to the device.
#include "modelobject_test_support.h"

#include "objects/execcommand.h"
#include "values/valueconversions.h"
#include "values/veyraexception.h"

#include <gtest/gtest.h>

namespace ModelObjectTest {
namespace {

TEST(ExecCommand, DescribeListsTypesAndNames)
{
    ExecCommand reset(nullptr);
    reset.setName("reset");
    reset.setResultType(9);
    reset.addArgument("level", 9);
    // ValueTypeName supplies the type's wording, so the test fixes just the layout. With true the
    // result type stands before the brackets; with false it is left out.
    const std::string string = ValueTypeName(9);
    EXPECT_EQ(reset.describe(true), string + " (" + string + " level)");
    EXPECT_EQ(reset.describe(false), "(" + string + " level)");

    ExecCommand bare(nullptr);
    EXPECT_EQ(bare.getResultType(), 14u);
    EXPECT_EQ(bare.describe(false), "()");
    EXPECT_EQ(bare.describe(true), ValueTypeName(14) + " ()");

    // Neither 40 nor 99 has a type name. Both print as UNKNOWN, as result and as argument, and
    // describe still returns a full signature instead of throwing.
    ExecCommand odd(nullptr);
    odd.setResultType(40);
    odd.addArgument("a", 4);
    odd.addArgument("b", 99);
    EXPECT_EQ(odd.describe(true), "UNKNOWN (" + ValueTypeName(4) + " a, UNKNOWN b)");
}

TEST(ExecCommand, ArgumentsAreFoundByExactName)
{
    ExecCommand command(nullptr);
    // addArgument hands back the stored argument, so metadata written through it shows up in
    // getArguments below.
    command.addArgument("level", 9).meta["Default"] = AnyValue(MString("all"));
    command.addArgument("delay", 5);
    command.addArgument("level", 4); // the first of a name wins
    EXPECT_EQ(command.getArgumentIndex("level"), 0u);
    EXPECT_EQ(command.getArgumentIndex("delay"), 1u);
    EXPECT_EQ(command.getArguments()[0].meta.at("Default"), AnyValue(MString("all")));
    try {
        // A miss is reported by exception. Without FAIL, a look-up that ignored case would return
        // index 0 and the test would pass.
        command.getArgumentIndex("Level");
        FAIL() << "names compare exactly";
    } catch (const BadExecParameterException& e) {
        EXPECT_STREQ(e.what(), "Parameter not found. Name = Level");
    }
}

// A command whose work is its own; the base would hand it to the owner.
class CountingCommand : public ExecCommand {
public:
    using ExecCommand::ExecCommand;
    bool execute(std::vector<AnyValue>& arguments, AnyValue& result, const GlobalAddress&) override
    {
        // The argument count becomes the result, so two arguments must come back as 2, which shows
        // that exec reached this override.
        result = AnyValue(static_cast<int>(arguments.size()));
        return true;
    }
};

TEST(ExecCommand, ExecRunsTheCommandsOwnWork)
{
    RecordingRoot root;
    ModelObject* main = attachNew(&root, 1, "Main");
    // Drops whatever attaching the object recorded, so the emptiness check at the end speaks for
    // exec alone.
    root.events.clear();
    CountingCommand command(main);
    EXPECT_EQ(command.getOwner(), main);
    std::vector<AnyValue> arguments{AnyValue(1), AnyValue(2)};
    AnyValue result;
    EXPECT_TRUE(command.exec(arguments, result, internalCaller));
    EXPECT_EQ(result, AnyValue(2));
    EXPECT_TRUE(root.events.empty()); // nothing went up to the device
}

} // namespace
} // namespace ModelObjectTest
