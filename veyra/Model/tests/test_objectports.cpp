// The connections of one object on its own: ports found by name (the first of a name), and
// wires and layouts kept in the order they came.
#include "objects/objectports.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace Veyra;

TEST(ObjectPorts, PortsAreFoundByNameTheFirstOfANameWins)
{
    ObjectPorts ports;
    ports.addInput(ModelObjectPort("In", 1));
    ports.addInput(ModelObjectPort("Aux", 2));
    ports.addInput(ModelObjectPort("Aux", 3));
    ports.addOutput(ModelObjectPort("Out", 4));

    struct Case {
        std::string name;
        std::optional<std::size_t> input, output;
    };
    for (const Case& c : {Case{"In", 0, std::nullopt}, Case{"Aux", 1, std::nullopt}, Case{"Out", std::nullopt, 0},
                          Case{"", std::nullopt, std::nullopt}, Case{"in", std::nullopt, std::nullopt}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ports.findInput(c.name), c.input);
        EXPECT_EQ(ports.findOutput(c.name), c.output);
    }
    EXPECT_EQ(ports.inputs()[*ports.findInput("Aux")].type, 2);
}

TEST(ObjectPorts, WiresAndLayoutsKeepTheirOrder)
{
    ObjectPorts ports;
    const Wire first(WireEnd("A", "Out", 0, false), WireEnd("B", "In", 0, true));
    const Wire second(WireEnd("B", "Out", 0, false), WireEnd("C", "In", 1, true));
    ports.addWires({first});
    ports.addWires({second, first});
    ports.addWires({});
    ASSERT_EQ(ports.wires().size(), 3u);
    EXPECT_EQ(ports.wires()[0].source.object, "A");
    EXPECT_EQ(ports.wires()[1].destination.object, "C");
    EXPECT_EQ(ports.wires()[2].source.object, "A");

    DALayout layout;
    ports.addLayout(layout);
    ports.addLayout(layout);
    EXPECT_EQ(ports.layouts().size(), 2u);
}

} // namespace
