// The presets object in a device model: start pass, version, last-recalled state, scene groups,
// speaker protection and the factory reset through the device's "reset" command.

#include "presets/presetexeccommands.h"
#include "presets/presetstorage.h"
#include "presets_test_support.h"
#include "values/veyraexception.h"

#include <json/json.h>

namespace {

using namespace PresetTest;

class PresetsObjectTest : public PresetDeviceTest {};

TEST_F(PresetsObjectTest, StartPassPublishesARandomVersion4Text)
{
    build();
    const std::string first = text("Presets/Version");
    ASSERT_EQ(first.size(), 36u);
    EXPECT_EQ(first[14], '4');
    EXPECT_NE(std::string("89ab").find(first[19]), std::string::npos);
    for (const std::size_t dash : {8u, 13u, 18u, 23u})
        EXPECT_EQ(first[dash], '-');
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef-"), std::string::npos);
    EXPECT_EQ(presets().getVersion(), first);
    build();
    EXPECT_NE(text("Presets/Version"), first);
}

TEST_F(PresetsObjectTest, StartCreatesDefaultAndTheSelectedSpecialPresetsOnly)
{
    build(0x05, 3);
    EXPECT_EQ(stored("System/Default"), "{}");
    EXPECT_TRUE(std::filesystem::exists(presetFile("System/Current")));
    EXPECT_TRUE(std::filesystem::exists(presetFile("Provisioning/mfg.provisioning")));
    EXPECT_FALSE(std::filesystem::exists(presetFile("System/Globals")));
    EXPECT_FALSE(std::filesystem::exists(presetFile("System/Faults")));
    // Numbered local presets appear only with a reset.
    EXPECT_FALSE(std::filesystem::exists(presetFile("Local/Preset 1")));
    EXPECT_NE(manager().getCurrentGroup(), nullptr);
    EXPECT_EQ(manager().getGlobalsGroup(), nullptr);
    EXPECT_NE(manager().getProvisioningGroup(), nullptr);
}

} // namespace
