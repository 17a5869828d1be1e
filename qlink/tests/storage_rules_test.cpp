// The rules the driver reads from the storage tree and the device name it fills in.

#include "driver/storage_rules.h"
#include "driver_fixture.h"

#include "transport/networkinterface.h"

using DriverTest::DiscoveryStandIn;
using Quenta::StorageRules;

namespace {

// Replaces the first match of `from` in the fixture text. EXPECT_NE is used because ASSERT cannot
// leave a function that returns a value; a missing fragment fails the test, yet the caller still
// gets a model of the unchanged tree.
std::shared_ptr<Quenta::JsonModel> Tree(const std::string& from, const std::string& to)
{
    std::string text = DriverTest::kTree;
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return std::make_shared<Quenta::JsonModel>(text);
}

std::string Name(Quenta::IStorage& storage)
{
    std::string name;
    storage.GetValueForPath("/configuration/device/name", "variant", name);
    return name;
}

} // namespace

TEST(StorageRules, RulesAreReadFromTheTreeAndNeedTheirBooleanType)
{
    LogCapture capture(Quenta::LogLevel::Debug);
    const StorageRules rules;
    // Without a tree both switches read as off, whereas UpdateDeviceName below reports success for
    // a null argument.
    EXPECT_FALSE(rules.ReadConfigFlag(nullptr));
    EXPECT_FALSE(rules.ParentPathsAllowed(nullptr));

    // The fixture tree: lazy connect on, the parent-paths switch a string, not a boolean.
    DiscoveryStandIn tree(std::make_shared<Quenta::JsonModel>(std::string(DriverTest::kTree)));
    EXPECT_TRUE(rules.ReadConfigFlag(&tree));
    EXPECT_FALSE(rules.ParentPathsAllowed(&tree));
    EXPECT_TRUE(LogCapture::Has("QN7883E ParentPathsAllowed: Parameter is not boolean"));

    DiscoveryStandIn allowed(Tree(R"(".type": "string", ".value": "true")", R"(".type": "boolean", ".value": true)"));
    EXPECT_TRUE(rules.ParentPathsAllowed(&allowed));
    // The replacement takes the first match, so this relies on the lazy-connect node being the
    // first boolean node set to true in the fixture text.
    DiscoveryStandIn lazyOff(Tree(R"(".type": "boolean", ".value": true)", R"(".type": "boolean", ".value": false)"));
    EXPECT_FALSE(rules.ReadConfigFlag(&lazyOff));
}

TEST(StorageRules, AnEmptyDeviceNameBecomesTheHostName)
{
    LogCapture capture(Quenta::LogLevel::Info);
    const StorageRules rules;
    EXPECT_TRUE(rules.UpdateDeviceName(nullptr));

    auto named = std::make_shared<Quenta::JsonModel>(std::string(DriverTest::kTree));
    DiscoveryStandIn keeps(named);
    // A name that is already set has to survive the call unchanged.
    EXPECT_TRUE(rules.UpdateDeviceName(&keeps));
    EXPECT_EQ(Name(*keeps.GetStorage()), "spk-1");

    DiscoveryStandIn unnamed(Tree(R"(".value": "spk-1")", R"(".value": "")"));
    EXPECT_TRUE(rules.UpdateDeviceName(&unnamed));
    EXPECT_EQ(Name(*unnamed.GetStorage()), Quenta::QuentaHost().Name());
    // The comparison above would also hold if both names were empty; this check rules that out.
    EXPECT_FALSE(Name(*unnamed.GetStorage()).empty());
}
