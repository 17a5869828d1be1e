// The device model client on models built from the project's loudspeaker files: value formats,
// descriptions, meter paths, checksums, stream copies and change delivery.

#include "client_test_support.h"

#include "client/modelpaths.h"
#include "client/modeltree.h"
#include "client/valuetext.h"
#include "modelcontract/formats/valueformats.h"
#include "presets/veyraclientpresetstorage.h"
#include "subscriptions/veyraclientsubscriptionengine.h"

#include "veyra/objects/modelobject.h"
#include "veyra/parameters/parameterbase.h"
#include "veyra/parameters/parameterflags.h"
#include "veyra/values/modelstream.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>

namespace {

using namespace Veyra;
using ClientTest::ClientModelTest;
using ClientTest::LogCapture;

// Gain runs from -120 to 120 in steps of 0.1 with a default of 0, so its normalised position is
// (value + 120) / 240: -3 sits at 117 / 240 = 0.4875. The expected texts in the tests below follow
// from that.
constexpr const char* Gain = "/Audio/User/Gain/Group 3/Actual Level";
constexpr const char* Dhcp = "/configuration/network/interface/1/ipv4/dhcp";
constexpr const char* Mute = "/Audio/User/Gain/Mute";
constexpr const char* InputMeter = "/Meters/Input Level";

// A refused read is recorded as a failure without ending the test, and the message carries path
// and format because the callers loop over many of both.
std::string read(veyraClient& client, const std::string& path, const std::string& format)
{
    std::string value;
    EXPECT_TRUE(client.GetParameter(path, value, format)) << path << " " << format;
    return value;
}

TEST(DeviceId, IsTheLowHalfOfTheGuidsFnv1a64)
{
    // The id is the low 32 bits of the 64-bit hash: "a" hashes to af63dc4c8601ec8c, which leaves
    // 8601ec8c.
    const std::pair<std::string, std::uint32_t> cases[] = {
        {"", 0x84222325u}, {"a", 0x8601ec8cu}, {"foobar", 0xf73967e8u}};
    for (const auto& [guid, id] : cases)
        EXPECT_EQ(DeviceIdFromGuid(guid), id) << guid;
}

// Numbers are shown as "%f" shows them, to the character: halves, tiny and huge values, the signs
// of zero, infinities and NaN.
TEST(NumberText, IsThePercentFTextOfTheNumber)
{
    // Values such as 0.0000015 look like exact halves of the sixth decimal, but a double holds
    // them slightly above or below, and that stored value decides the rounding. A tiny negative
    // number keeps its sign although all its digits are zero, so it must not print like positive
    // zero.
    const double samples[] = {0.0,
                              -0.0,
                              1.0,
                              -10.5,
                              0.1,
                              0.0000005,
                              0.0000015,
                              0.0000025,
                              -0.0000005,
                              2.5e-7,
                              123456.7890125,
                              1e-300,
                              1e21,
                              -3.4028234663852886e38,
                              std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::lowest(),
                              std::numeric_limits<double>::denorm_min(),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN(),
                              -std::numeric_limits<double>::quiet_NaN()};
    for (const double sample : samples) {
        // The largest double has 309 digits before the point. With sign, point, six decimals and
        // the terminator that makes 318 characters, so nothing is cut off here.
        char expected[400];
        std::snprintf(expected, sizeof expected, "%f", sample);
        EXPECT_EQ(PercentFText(sample), expected) << "for " << expected;
    }
    // A sweep of levels as meters carry them.
    for (int step = -20000; step <= 20000; step += 7) {
        // The levels run from -20 upwards in steps of 0.007. The added 2^-30, about 9.3e-10, is
        // too small to show in six decimals but makes the rounding carry: -19.99999999907 has to
        // come out as -20.000000.
        const double level = step / 1000.0 + std::ldexp(1.0, -30);
        char expected[64];
        std::snprintf(expected, sizeof expected, "%f", level);
        // The first mismatch ends the sweep; otherwise one wrong rounding rule could report
        // thousands of levels.
        ASSERT_EQ(PercentFText(level), expected);
    }
}

TEST_F(ClientModelTest, AnEmptyGuidStillGivesADeviceId)
{
    veyraClient client("", *context, "./storage");
    // The id and the default name are there from construction; only the model, its path index and
    // its checksum list wait for a load.
    EXPECT_EQ(client.getDeviceId(), 0x84222325u);
    EXPECT_EQ(client.GetDeviceName(), "DefaultClient");
    EXPECT_FALSE(client.IsLoaded());
    // Never loaded: no index, no checksum list.
    std::string value;
    // Before loading, a read is an ordinary refusal that returns false, and the checksum is an
    // empty text. Callers need not ask IsLoaded first.
    EXPECT_FALSE(client.GetParameter(Gain, value, "number"));
    EXPECT_EQ(client.GetChecksum(), "");
}

TEST_F(ClientModelTest, LoadingFinishesTheModel)
{
    veyraClient& client = load("T4", "GUID-1");
    EXPECT_TRUE(client.IsLoaded());
    // The name given to the load replaces the "DefaultClient" that an unloaded client reports.
    EXPECT_EQ(client.GetDeviceName(), "Speaker T4");
    EXPECT_EQ(client.GetGuid(), "GUID-1");
    EXPECT_EQ(client.getMainObject()->getInstanceName(), "Node");
    EXPECT_EQ(client.GetConfigurationPath(), "/configuration");
    EXPECT_NE(client.GetConsole(), nullptr);
    EXPECT_EQ(client.getMainObject()->getMarker(), 1);
    // The presets object gets the device's own folder under the storage root.
    ASSERT_NE(client.GetPresetStorage(), nullptr);
    EXPECT_EQ(client.GetPresetStorage()->GetStoragePath(), "./storage/GUID-1");
    EXPECT_EQ(read(client, "/configuration/device/classname", "string"), "tavrin.odalin.t4");
}

// The paths the program addresses on every loudspeaker are in the index of each model.
TEST_F(ClientModelTest, IndexesThePathsTheProgramAddresses)
{
    const char* paths[] = {"/configuration/device/name",
                           "/configuration/device/classname",
                           "/configuration/device/manufacturer",
                           "/configuration/device/family",
                           "/configuration/device/model",
                           "/configuration/device/label",
                           "/configuration/device/location",
                           "/configuration/device/container",
                           "/configuration/device/guid",
                           "/configuration/device/version",
                           "/configuration/device/fingerprint",
                           "/configuration/device/appconnectionstatustimer",
                           "/configuration/network/interface/1/ipv4/ipaddress",
                           "/configuration/network/interface/1/ipv4/subnetmask",
                           "/configuration/network/interface/1/ipv4/gateway",
                           "/configuration/network/interface/1/ipv4/dhcp",
                           "/configuration/network/interface/1/mac",
                           "/Presets/Version",
                           "/Presets/Local/Last recalled",
                           "/Presets/Local/Last recalled changed",
                           "/Presets/Speaker/Last recalled",
                           "/Audio/User/Gain/Group 1/ID",
                           "/Audio/User/Gain/Group 50/Actual Level",
                           "/Audio/User/Gain/Mute",
                           "/Audio/User/Delay/Group 50/Actual ms",
                           "/Audio/User/Delay/Actual Ambient TempC",
                           "/Audio/User/PEQ/Band 24/Frequency",
                           "/Amplifier/Thermal Percent"};
    // Three designs are loaded side by side, each under its own GUID, so a path missing from just
    // one of them shows up with that design's code.
    for (const char* code : {"T4", "B2", "F6"}) {
        veyraClient& client = load(code, std::string("GUID-") + code);
        for (const char* path : paths)
            EXPECT_NE(client.FindParameter(path), nullptr) << code << " " << path;
        // Objects and parameters are looked up separately. The root answers to "/", and the path
        // of a parameter finds no object even though the path exists.
        EXPECT_NE(client.FindObject("/Audio/User/Gain"), nullptr);
        EXPECT_NE(client.FindObject("/"), nullptr);
        EXPECT_EQ(client.FindObject("/Audio/User/Gain/Mute"), nullptr);
    }
}

// Every member is found under the path the model itself gives it, and a model of another tree
// is not taken for one of the table's.
TEST_F(ClientModelTest, APathTableHoldsTheModelsOwnPathsAndOnlyMatchesItsOwnTree)
{
    veyraClient& t4 = load("T4", "GUID-T4");
    // This is a reference to the client's own shared pointer. The comparisons with paths.table()
    // further down therefore ask whether the very same table is in use, not whether two tables
    // have equal content.
    const std::shared_ptr<const ModelPathTable>& table = t4.GetPathTable();
    ASSERT_NE(table, nullptr);
    EXPECT_GT(table->parameterCount(), 1000u);
    std::size_t parameters = 0;
    std::size_t objects = 0;
    // The walk needs a named std::function because it calls itself for the children, which a plain
    // lambda cannot do by its own name.
    const std::function<void(ModelObject*)> visit = [&](ModelObject* object) {
        EXPECT_EQ(t4.FindObject(object->getPath()), object) << object->getPath();
        // The running counter pins the table's order, not just its content: an object comes before
        // its children, and one child's whole subtree comes before the next child. The root is
        // number 0, its first child number 1, and that child's own first child, if it has one,
        // number 2.
        EXPECT_EQ(table->objectPath(objects++), object->getPath());
        for (ParameterBase* parameter : parametersOf(object)) {
            EXPECT_EQ(t4.FindParameter(parameter->getPath()), parameter) << parameter->getPath();
            // Parameters are numbered in the same walk, so an object's own parameters come before
            // those of the objects below it.
            EXPECT_EQ(table->parameterPath(parameters++), parameter->getPath());
        }
        for (ModelObject* child : childObjectsOf(object))
            visit(child);
    };
    visit(t4.getMainObject());
    // Every member visited was found above; equal counts add the other direction, that the table
    // holds no path beyond those of the tree.
    EXPECT_EQ(parameters, table->parameterCount());
    EXPECT_EQ(objects, table->objectCount());

    // Another design has other members: it is indexed on a table of its own.
    veyraClient& b2 = load("B2", "GUID-B2");
    // matches fills these two lists with the members it finds, in the order of the table.
    std::vector<ModelObject*> foundObjects;
    std::vector<ParameterBase*> foundParameters;
    EXPECT_FALSE(table->matches(*b2.getMainObject(), foundObjects, foundParameters));
    ModelPaths paths;
    // The table handed over is only an offer: when the tree does not match it, index builds
    // another one and uses that.
    paths.index(*b2.getMainObject(), table);
    EXPECT_NE(paths.table(), table);
    // Two indexes over one tree return the same pointer, because an index refers to the model's
    // members and does not copy them.
    EXPECT_EQ(paths.findParameter("/Audio/User/Gain/Mute"), b2.FindParameter("/Audio/User/Gain/Mute"));
    // The same tree again: indexed on the table it is handed.
    ModelPaths again;
    // On a match the offered table itself is kept, so models of one type can share a single table
    // and differ only in the members it leads to.
    again.index(*t4.getMainObject(), table);
    EXPECT_EQ(again.table(), table);
    EXPECT_EQ(again.findParameter(Gain), t4.FindParameter(Gain));
    EXPECT_EQ(again.findObject("/nowhere"), nullptr);
}

// A second tree of the type matches member for member; one that differs from it in a single name
// or member anywhere (below the root, deeper down, a parameter) does not.
TEST_F(ClientModelTest, ATypesTableMatchesOnlyATreeWithEveryPathItHolds)
{
    const std::shared_ptr<const ModelPathTable> table = load("T4", "GUID-T4").GetPathTable();
    ASSERT_NE(table, nullptr);
    veyraClient& twin = load("T4", "GUID-TWIN");
    std::vector<ModelObject*> objects;
    std::vector<ParameterBase*> parameters;
    // A fatal check, because the lists are used by position in the loops below. Each entry must
    // stand at the position of its path in the table.
    ASSERT_TRUE(table->matches(*twin.getMainObject(), objects, parameters));
    ASSERT_EQ(objects.size(), table->objectCount());
    ASSERT_EQ(parameters.size(), table->parameterCount());
    for (std::size_t i = 0; i < objects.size(); ++i)
        ASSERT_EQ(objects[i]->getPath(), table->objectPath(i));
    for (std::size_t i = 0; i < parameters.size(); ++i)
        ASSERT_EQ(parameters[i]->getPath(), table->parameterPath(i));

    // One edit to a freshly loaded tree, with a text that names it when a check fails.
    struct Change {
        const char* what;
        std::function<void(veyraClient&)> make;
    };
    // The new names are picked to defeat shortcuts in the comparison. "Bend 7" is as long as "Band
    // 7", so comparing lengths is not enough; "Band 77" and "Frequency 2" begin with the old name,
    // so comparing only the start is not enough either.
    const std::vector<Change> changes{
        {"an object below the root renamed", [](veyraClient& c) { c.getMainObject()->renameObject("Audio", "Audix"); }},
        {"an object deeper down renamed, as long as before",
         [](veyraClient& c) { c.FindObject("/Audio/User/PEQ")->renameObject("Band 7", "Bend 7"); }},
        {"an object renamed longer",
         [](veyraClient& c) { c.FindObject("/Audio/User/PEQ")->renameObject("Band 7", "Band 77"); }},
        {"a parameter renamed",
         [](veyraClient& c) { c.FindParameter("/Audio/User/PEQ/Band 7/Frequency")->setName("Frequencz"); }},
        {"a parameter renamed longer",
         [](veyraClient& c) { c.FindParameter("/Audio/User/PEQ/Band 7/Frequency")->setName("Frequency 2"); }},
        {"a parameter of another object renamed",
         [](veyraClient& c) { c.FindParameter(Gain)->setName("Actual Levels"); }},
        {"an object removed",
         [](veyraClient& c) {
             // An object is removed through its parent by its id. The pointer is not used again
             // after this.
             ModelObject* band = c.FindObject("/Audio/User/PEQ/Band 8");
             band->getParent()->removeObject(band->getObjectId());
         }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        veyraClient& changed = load("T4", std::string("GUID-") + std::to_string(clients.size()));
        // The tree has to match before it is edited; only then does the refusal after the edit
        // prove that this one change was noticed.
        ASSERT_TRUE(table->matches(*changed.getMainObject(), objects, parameters));
        change.make(changed);
        EXPECT_FALSE(table->matches(*changed.getMainObject(), objects, parameters));
        // Indexed on a table of its own, which finds its members where they are now.
        ModelPaths paths;
        paths.index(*changed.getMainObject(), table);
        EXPECT_NE(paths.table(), table);
        EXPECT_EQ(paths.findObject("/"), changed.getMainObject());
        // Positions in the table and in the index go together: the path at position 0 must lead to
        // the parameter the index holds at position 0.
        EXPECT_EQ(paths.findParameter(paths.table()->parameterPath(0)), paths.parameterAt(0));
    }
}

// A GUID names the device's preset folder: one that could leave the storage root gets none.
TEST_F(ClientModelTest, AGuidThatIsNoFolderNameGetsNoPresetStorage)
{
    // These cover a climb out of the folder, a separator inside the name, the bare parent folder,
    // and a colon as Windows uses it after a drive letter.
    for (const std::string guid : {"../escape", "a/b", "..", "C:dev"}) {
        SCOPED_TRACE(guid);
        EXPECT_FALSE(IsStorableGuid(guid));
        // The capture has to start before the load, since the message is written while the client
        // sets up its presets.
        ClientTest::LogCapture log;
        veyraClient& client = load("B2", guid);
        // A refused folder name costs the device its presets only; the model itself still loads.
        EXPECT_TRUE(client.IsLoaded());
        EXPECT_EQ(client.GetPresetStorage(), nullptr);
        EXPECT_TRUE(log.hasError("No preset storage for the device GUID [" + guid + "]"));
        // The presets object runs on a storage that keeps nothing: every command fails.
        EXPECT_FALSE(client.PresetStore("P", 1, ""));
        // Commands on the missing storage return false, and the group lookup returns null, so
        // callers have to check the result.
        EXPECT_FALSE(client.PresetRecall("P", 1, ""));
        EXPECT_EQ(client.GetPresetGroup(1), nullptr);
    }
    // Nothing was written anywhere, the presets object's default folders included.
    for (const char* path : {"escape", "storage/a", "storage/C:dev", "storage/Presets"})
        EXPECT_FALSE(std::filesystem::exists(path)) << path;
    // The usual form of a GUID, with braces and hyphens, must remain acceptable as a folder name.
    EXPECT_TRUE(IsStorableGuid("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"));
}

TEST_F(ClientModelTest, TimeStepsRunOnlyOnALoadedModel)
{
    veyraClient unloaded("GUID-U", *context, "./storage");
    // Without a model there is nothing to advance, which is reported as false, and the checksum
    // list is null rather than empty.
    EXPECT_FALSE(unloaded.TimeStep(100));
    EXPECT_EQ(unloaded.GetChecksumParameters(), nullptr);
    veyraClient& client = load("B5");
    EXPECT_TRUE(client.TimeStep(100));
    // The checksum list leaves out sensors, read-only, write-only and unsynchronised parameters.
    ASSERT_NE(client.GetChecksumParameters(), nullptr);
    // An empty list would let the loop below pass without checking anything.
    EXPECT_FALSE(client.GetChecksumParameters()->empty());
    for (ParameterBase* parameter : *client.GetChecksumParameters())
        EXPECT_EQ(parameter->getFlags(false) & veyraClient::ChecksumExcludeMask, 0u) << parameter->getPath();
    const auto& list = *client.GetChecksumParameters();
    // Counting rather than searching also shows that the gain is listed exactly once; listed
    // twice, it would enter the sum twice.
    EXPECT_EQ(std::count(list.begin(), list.end(), client.FindParameter("/configuration/device/guid")), 0);
    EXPECT_EQ(std::count(list.begin(), list.end(), client.FindParameter(Gain)), 1);
}

TEST_F(ClientModelTest, ReadsEachFormatAndAnyLetterCase)
{
    veyraClient& client = load("T4");
    ASSERT_TRUE(client.SetParameter(Gain, "-3", "number", false));
    // One value in its different texts: "number" has six decimals, "norm" is (-3 + 120) / 240 =
    // 0.4875, "string" and "default" are the display text with its unit, and "variant" is the bare
    // value.
    const std::pair<const char*, const char*> cases[] = {
        {"number", "-3.000000"}, {"NUMBER", "-3.000000"}, {"norm", "0.487500"},    {"Norm", "0.487500"},
        {"string", "-3.00 dB"},  {"DEFAULT", "-3.00 dB"}, {"default", "-3.00 dB"}, {"variant", "-3"},
    };
    for (const auto& [format, expected] : cases)
        EXPECT_EQ(read(client, Gain, format), expected) << format;
    // A choice parameter shows the name of its entry as "string" and the position of that entry,
    // counted from 0, as "variant".
    EXPECT_EQ(read(client, Dhcp, "string"), "DHCP");
    EXPECT_EQ(read(client, Dhcp, "variant"), "0");
}

// A whole number written as text, bare or with a point and zeros, takes the value the same number
// written in exponent form takes (the signs of zero, leading zeros, a plus, fifteen digits and
// more), and so do the texts around it; a text that starts with no number is refused and leaves
// the value.
TEST_F(ClientModelTest, WholeNumbersAreReadAsTheConversionReadsThem)
{
    veyraClient& client = load("T4");
    // The texts stand on both sides of a plain whole number: fifteen and sixteen digits, a point
    // with zeros or with other digits, a leading blank, a trailing unit. "0x10" means 16 and "1e1"
    // means 10, because strtod reads hexadecimal and exponents. Several lie far outside the gain's
    // range; for those only agreement with the exponent form is checked, not the value they end
    // at.
    const char* const texts[] = {"0",
                                 "-0",
                                 "+0",
                                 "7",
                                 "+7",
                                 "-12",
                                 "007",
                                 "-3",
                                 "2.5",
                                 " 4",
                                 "5dB",
                                 "123456789012345",
                                 "-123456789012345",
                                 "1234567890123456",
                                 "-0000000000000001",
                                 "1000.000000",
                                 "-0.000000",
                                 "4.",
                                 "6.0000001",
                                 "2.50",
                                 "0x10",
                                 "1e1",
                                 "-.0"};
    for (const char* text : texts) {
        ASSERT_TRUE(client.SetParameter(Gain, text, "number", false)) << text;
        const std::string direct = read(client, Gain, "number");
        char exponent[64];
        // Seventeen digits after the point make eighteen significant ones, and seventeen are
        // enough to give back any double exactly. The exponent text therefore stands for the same
        // number: " 4" becomes 4.00000000000000000e+00.
        std::snprintf(exponent, sizeof exponent, "%.17e", std::strtod(text, nullptr));
        // None of the texts means 1, so this moves the gain away in between. Without it, a second
        // write that did nothing would still read back as equal.
        ASSERT_TRUE(client.SetParameter(Gain, "1", "number", false));
        ASSERT_TRUE(client.SetParameter(Gain, exponent, "number", false)) << exponent;
        EXPECT_EQ(direct, read(client, Gain, "number")) << text;
    }
    // A starting value that none of the refused texts could produce; each refusal must leave it in
    // place.
    ASSERT_TRUE(client.SetParameter(Gain, "-3", "number", false));
    LogCapture log;
    // A sign needs a number behind it, and a second sign is not skipped.
    for (const std::string text : {"", "-", "+", "--1", "+-2", "x1"}) {
        EXPECT_FALSE(client.SetParameter(Gain, text, "number", false)) << text;
        EXPECT_EQ(read(client, Gain, "number"), "-3.000000") << text;
    }
}

TEST_F(ClientModelTest, RefusesBadPathsAndFormatsWithTheirMessages)
{
    veyraClient& client = load("T4");
    LogCapture log;
    // The read refusals must leave the caller's text alone, and the message for a bad path quotes
    // this text as its value.
    std::string value = "kept";
    for (const std::string path : {"/", ""}) {
        // The root and an empty path are turned away before any lookup, with a message of their
        // own. It gives the format as a code, where "number" is 1; an unknown path further down
        // gets the shorter message.
        EXPECT_FALSE(client.GetParameter(path, value, "number"));
        EXPECT_TRUE(log.hasError("Invalid Parameter, Value or Format, Path=" + path + ", Value=kept, Format:1"));
    }
    EXPECT_FALSE(client.GetParameter("/Audio/Nothing", value, "number"));
    EXPECT_TRUE(log.hasError("Invalid Parameter, Path=/Audio/Nothing"));
    // Format names are matched whole apart from letter case, so "normalized" does not pass for
    // "norm".
    EXPECT_FALSE(client.GetParameter(Gain, value, "normalized"));
    EXPECT_TRUE(log.hasError("Invalid Format : normalized"));
    // Number is code 1 and norm is code 2, so 3 is both at once. Subscriptions accept such a
    // combination, a single read does not.
    EXPECT_FALSE(client.GetParameterByCode(Gain, value, 3));
    EXPECT_TRUE(log.hasError("Invalid Format : 3"));
    // A write with an unknown format name quotes the name as it was given, as there is no code for
    // it.
    EXPECT_FALSE(client.SetParameter(Gain, "1", "decibel", false));
    EXPECT_TRUE(log.hasError("Invalid Format, Path=" + std::string(Gain) + ", Value=1, Format:decibel"));
    EXPECT_FALSE(client.SetParameter("/", "1", "number", false));
    EXPECT_EQ(value, "kept");
}

TEST_F(ClientModelTest, WritesEachFormat)
{
    veyraClient& client = load("T4");
    // A value is written in one format and read back in another, so a mistake made the same way in
    // both directions cannot cancel out.
    struct Case {
        const char* path;
        const char* value;
        const char* format;
        const char* readFormat;
        const char* expected;
    };
    // The cases run in order on one model, and each value differs from the one its parameter held
    // before, so a write that did nothing would be seen. In "NORM", 0.25 is 0.25 * 240 - 120 =
    // -60. "Static" is the second entry and reads back as position 1.
    const Case cases[] = {
        {Gain, "6.5", "number", "number", "6.500000"},    {Gain, "0.25", "NORM", "number", "-60.000000"},
        {Gain, "-12", "string", "number", "-12.000000"},  {Gain, "2.5", "variant", "string", "2.50 dB"},
        {Gain, "12abc", "number", "number", "12.000000"}, // read from the start, as strtod does
        {Dhcp, "Static", "string", "variant", "1"},       {Dhcp, "DHCP", "default", "string", "DHCP"},
        {Dhcp, "Static", "variant", "string", "Static"},  {Mute, "Muted", "string", "variant", "true"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(client.SetParameter(c.path, c.value, c.format, false)) << c.value;
        EXPECT_EQ(read(client, c.path, c.readFormat), c.expected) << c.path << " " << c.value << " " << c.format;
    }
}

// Text that strtod cannot read as a number is refused in the number and norm formats; the model
// keeps its value and nothing is thrown.
TEST_F(ClientModelTest, NumberAndNormWritesRefuseTextThatIsNoNumber)
{
    veyraClient& client = load("T4");
    ASSERT_TRUE(client.SetParameter(Gain, "-3", "number", false));
    LogCapture log;
    // "abc" and the empty text give strtod nothing to read. It does read "nan" and "inf", and
    // "1e999" overflows to infinity, so the write also has to refuse results that are not finite.
    for (const char* format : {"number", "norm"})
        for (const char* text : {"abc", "", "nan", "inf", "1e999"}) {
            // Starting from true means that an exception, which would leave the variable
            // untouched, also fails the next check.
            bool result = true;
            EXPECT_NO_THROW(result = client.SetParameter(Gain, text, format, false));
            EXPECT_FALSE(result) << format << " " << text;
            EXPECT_EQ(read(client, Gain, "number"), "-3.000000");
        }
    // Format:2 is the norm write; the same text written as "number" would be logged with code 1.
    EXPECT_TRUE(
        log.hasError("Invalid Parameter, Value or Format, Path=" + std::string(Gain) + ", Value=abc, Format:2"));
}

TEST_F(ClientModelTest, ModelRefusalsAreFalseWithTheReason)
{
    veyraClient& client = load("T4");
    ParameterBase* gain = client.FindParameter(Gain);
    ASSERT_NE(gain, nullptr);
    // The flag is added to the ones already set, so the parameter differs from its normal state
    // only in being write-only.
    gain->setFlags(gain->getFlags(false) | ParameterFlags::WriteOnly, false);
    LogCapture log;
    std::string value = "kept";
    // The path and the format are both valid here; it is the model that refuses. The client turns
    // this into false with a logged reason and leaves the caller's text as it was.
    EXPECT_FALSE(client.GetParameter(Gain, value, "number"));
    EXPECT_EQ(value, "kept");
    EXPECT_TRUE(log.hasError("Invalid Parameter, Path=" + std::string(Gain) + ", Reason="));
}

TEST_F(ClientModelTest, DefaultsInEachFormat)
{
    veyraClient& client = load("T4");
    // The current value is moved away first, so that returning it in place of the default would be
    // noticed.
    ASSERT_TRUE(client.SetParameter(Gain, "10", "number", false));
    std::string value;
    // The default in "string" is the bare "0", without the decimals and unit that reading the
    // current value in that format gives. In "norm" it is (0 + 120) / 240 = 0.5.
    const std::pair<const char*, const char*> cases[] = {
        {"number", "0.000000"}, {"norm", "0.500000"}, {"string", "0"}, {"variant", "0"}};
    for (const auto& [format, expected] : cases) {
        EXPECT_TRUE(client.GetDefaultValue(Gain, value, format));
        EXPECT_EQ(value, expected) << format;
    }
    LogCapture log;
    EXPECT_FALSE(client.GetDefaultValue("/", value, "number"));
    EXPECT_TRUE(log.hasError("Invalid Parameter Path=/"));
    EXPECT_FALSE(client.GetDefaultValue("/x/y", value, "number"));
    EXPECT_TRUE(log.hasError("Invalid Parameter, Path=/x/y"));
    EXPECT_FALSE(client.GetDefaultValue(Gain, value, "weird"));
}

TEST_F(ClientModelTest, ParsesTextWithoutWriting)
{
    veyraClient& client = load("T4");
    // No text parsed here means -1, so a result that was never stored stands out.
    double number = -1;
    EXPECT_TRUE(client.ValueFromText(Dhcp, "Static", number));
    EXPECT_EQ(number, 1.0);
    EXPECT_TRUE(client.ValueFromText(Gain, "6", number));
    EXPECT_EQ(number, 6.0);
    // After parsing "6" the gain still holds its default: the text was converted by the
    // parameter's rules but not written.
    EXPECT_EQ(read(client, Gain, "number"), "0.000000");
    LogCapture log;
    EXPECT_FALSE(client.ValueFromText("/", "1", number));
    // The root and an unknown path are refused with different messages.
    EXPECT_TRUE(log.hasError("Invalid Parameter, Path=/"));
    EXPECT_FALSE(client.ValueFromText("/none/here", "1", number));
    EXPECT_TRUE(log.hasError("Parameter not found, Path=/none/here"));
}

TEST_F(ClientModelTest, StepsAndDefaultTest)
{
    veyraClient& client = load("T4");
    bool isDefault = false;
    EXPECT_TRUE(client.IsDefaultValue(Gain, isDefault));
    EXPECT_TRUE(isDefault);
    // Steps count from the current value: 10 * 0.1 moves 0 to 1, and then -25 * 0.1 moves 1 to
    // -1.5.
    EXPECT_TRUE(client.BumpParamBySteps(Gain, 10));
    EXPECT_EQ(read(client, Gain, "number"), "1.000000");
    EXPECT_TRUE(client.IsDefaultValue(Gain, isDefault));
    EXPECT_FALSE(isDefault);
    EXPECT_TRUE(client.BumpParamBySteps(Gain, -25));
    EXPECT_EQ(read(client, Gain, "number"), "-1.500000");
    // The return value tells whether the parameter exists; the answer itself comes back through
    // the second argument.
    EXPECT_FALSE(client.IsDefaultValue("/none", isDefault));
    LogCapture log;
    EXPECT_FALSE(client.BumpParamBySteps("/none", 2));
    EXPECT_TRUE(log.hasError("Invalid Parameter, Path=/none, Steps:2"));
}

TEST_F(ClientModelTest, DescribesParameters)
{
    veyraClient& client = load("T4");
    // One description is filled again and again, so each call has to replace what the last one
    // left. The empty list of entries for the gain, right after the DHCP choice with its two,
    // shows that it does.
    ParameterProperties info;

    ASSERT_TRUE(client.GetParameterInfo(Dhcp, info));
    EXPECT_EQ(info.name, "dhcp");
    EXPECT_EQ(info.className, "tavrin.common.enum");
    EXPECT_EQ(info.parentName, "ipv4");
    EXPECT_EQ(info.parentClassName, "tavrin.common.ipv4settings");
    // Every flag is followed by a comma and a blank, the last one too, and a parameter without
    // flags gives an empty text. Access and scale marks are joined in the same way.
    EXPECT_EQ(info.flags, "nsip, nsyn, ");
    EXPECT_EQ(info.access, "\"rw\", ");
    EXPECT_EQ(info.scale, "[]");
    EXPECT_EQ(info.enums, (std::vector<std::string>{"DHCP", "Static"}));

    ASSERT_TRUE(client.GetParameterInfo(Gain, info));
    // The ends of the range place the scale marks checked below: 0 dB is at 120 / 240 = 0.5000,
    // and -50 dB at 70 / 240 = 0.2917.
    EXPECT_EQ(info.minValue, "-120");
    EXPECT_EQ(info.maxValue, "120");
    EXPECT_EQ(info.defaultValue, "0");
    EXPECT_EQ(info.stepSize, "0.1");
    EXPECT_EQ(info.flags, "");
    EXPECT_TRUE(info.enums.empty());
    // The law's preset values, each at its normalised position with its display text.
    EXPECT_EQ(info.scale.rfind("[0.5000,\"0.00 dB\", 0.2917,\"-50.00 dB\", ", 0), 0u) << info.scale;

    // Scale marks from the definition's property.
    ASSERT_TRUE(client.GetParameterInfo(Mute, info));
    EXPECT_EQ(info.scale, "[0.0000,\"UnMuted\", 1.0000,\"Muted\", ]");
    EXPECT_EQ(info.flags, "nsip, ");

    // No marks of its own: the ends of the range.
    ASSERT_TRUE(client.GetParameterInfo("/Audio/User/Delay/Total Actual ms", info));
    // Each mark carries the parameter's own display text, which may change its unit along the
    // range, here from ms to s.
    EXPECT_EQ(info.scale, "[0.0000,\"0.00 ms\", 1.0000,\"2 s\", ]");
    EXPECT_EQ(info.flags, "nsyn, ");

    // The degree sign of a temperature's unit goes out in UTF-8, not in the model's own form.
    ASSERT_TRUE(client.GetParameterInfo("/Audio/User/Delay/Actual Ambient TempC", info));
    // C2 B0 is the degree sign in UTF-8. The literal is split in two because C is a hexadecimal
    // digit: written together, it would be read as part of the \xB0 escape.
    EXPECT_NE(info.scale.find("\xC2\xB0"
                              "C\""),
              std::string::npos)
        << info.scale;
    // F8 is the degree sign as a single byte in code page 437. Left in, it would make the text
    // invalid UTF-8.
    EXPECT_EQ(info.scale.find('\xF8'), std::string::npos) << info.scale;

    ASSERT_TRUE(client.GetParameterInfo("/configuration/device/classname", info));
    EXPECT_EQ(info.access, "\"ro\", ");
    ParameterBase* classname = client.FindParameter("/configuration/device/classname");
    // A constant parameter that is also read-only lists both, with "c" first.
    classname->setFlags(classname->getFlags(false) | ParameterFlags::Const, false);
    ASSERT_TRUE(client.GetParameterInfo("/configuration/device/classname", info));
    EXPECT_EQ(info.access, "\"c\", \"ro\", ");
    ParameterBase* guid = client.FindParameter("/configuration/device/guid");
    // Write-only appears in the access text and unique in the flags text, although both are bits
    // of the same flags word.
    guid->setFlags(guid->getFlags(false) | ParameterFlags::WriteOnly | ParameterFlags::Unique, false);
    ASSERT_TRUE(client.GetParameterInfo("/configuration/device/guid", info));
    EXPECT_EQ(info.access, "\"wo\", ");
    EXPECT_EQ(info.flags, "uni, nsip, nsyn, ");

    LogCapture log;
    // A fresh description, so that a refusal can be seen to change nothing in it. The message
    // names the device as well as the path.
    ParameterProperties untouched;
    untouched.name = "before";
    EXPECT_FALSE(client.GetParameterInfo("/Audio/Missing", untouched));
    EXPECT_EQ(untouched.name, "before");
    EXPECT_TRUE(log.hasError(" Device: Speaker T4, Invalid Parameter: '/Audio/Missing'"));
}

TEST_F(ClientModelTest, KeepsOnlyMeterAndSensorPathsOfSensorParameters)
{
    // The load takes the wanted meter paths and then the wanted sensor paths. An ordinary
    // parameter or an unknown path in either list is dropped and does not fail the load.
    veyraClient& client =
        load("T4", "GUID-M", {InputMeter, Gain, "/No/Such"}, {"/Meters/Limiter Ch-1", "/configuration/device/name"});
    EXPECT_TRUE(client.IsMeterPath(InputMeter));
    EXPECT_FALSE(client.IsMeterPath(Gain));
    EXPECT_FALSE(client.IsMeterPath("/No/Such"));
    EXPECT_EQ(client.GetMeterPaths(), std::vector<std::string>{InputMeter});
    EXPECT_TRUE(client.IsSensorPath("/Meters/Limiter Ch-1"));
    EXPECT_FALSE(client.IsSensorPath("/configuration/device/name"));
    // The two lists stay apart: the input meter is a sensor parameter, but it was asked for as a
    // meter and so does not count as a sensor path.
    EXPECT_FALSE(client.IsSensorPath(InputMeter));
}

TEST_F(ClientModelTest, ChecksumsFollowTheSynchronisedValues)
{
    veyraClient& first = load("P8", "GUID-A");
    const std::string initial = first.GetChecksum();
    // Eight characters ending in "==" are the Base64 form of four bytes: three fill the first
    // group of four characters, and the last byte needs two signs of padding.
    ASSERT_EQ(initial.size(), 8u);
    EXPECT_EQ(initial.substr(6), "==");

    // A copy through the model stream sums to the same text.
    MemoryStream stream(100);
    first.WriteModelToStream(stream);
    auto second = std::make_unique<veyraClient>("GUID-B", *context, "./storage");
    ASSERT_TRUE(second->LoadFromStream("Copy", stream, {InputMeter}, {}));
    EXPECT_TRUE(second->IsLoaded());
    EXPECT_EQ(second->GetDeviceName(), "Copy");
    EXPECT_TRUE(second->IsMeterPath(InputMeter));
    // The copy runs under another GUID and another name, and neither changes the sum.
    EXPECT_EQ(second->GetChecksum(), initial);

    // A synchronised value moves it; setting it back restores it. Values outside the sum do not.
    ASSERT_TRUE(second->SetParameter(Gain, "4", "number", false));
    // Going to 4 and back to 0 shows that the sum depends on the values alone, not on how many
    // writes there were.
    EXPECT_NE(second->GetChecksum(), initial);
    ASSERT_TRUE(second->SetParameter(Gain, "0", "number", false));
    EXPECT_EQ(second->GetChecksum(), initial);
    ASSERT_TRUE(second->SetParameter("/configuration/device/guid", "other", "string", false));
    // Meter values change all the time in operation; if they counted, two devices with equal
    // settings would hardly ever agree.
    ASSERT_TRUE(second->SetParameter(InputMeter, "-20", "number", true));
    EXPECT_EQ(second->GetChecksum(), initial);
    EXPECT_EQ(second->GetChecksum(), second->GetChecksum());

    // The stream can be read again for a third device.
    stream.clear();
    veyraClient third("GUID-C", *context, "./storage");
    // The clear before this keeps the bytes and only makes them readable from the start again, so
    // the third device still gets the whole model.
    ASSERT_TRUE(third.LoadFromStream("Third", stream, {}, {}));
    EXPECT_EQ(third.GetChecksum(), initial);
}

TEST_F(ClientModelTest, ABrokenStreamIsAFailedLoad)
{
    veyraClient& first = load("B2", "GUID-A");
    MemoryStream stream;
    first.WriteModelToStream(stream);
    MemoryStream cut;
    // Half of the bytes leaves a stream that begins correctly and ends in the middle of the model.
    cut.write(stream.getData().data(), stream.size() / 2);
    veyraClient copy("GUID-B", *context, "./storage");
    LogCapture log;
    // A broken stream is reported as false and the exception stays inside, unlike the load from
    // files in the next test, which passes it on.
    EXPECT_FALSE(copy.LoadFromStream("Copy", cut, {}, {}));
    EXPECT_FALSE(copy.IsLoaded());
    EXPECT_TRUE(log.hasError("!!! Exception-1 !!!, Reason="));
}

TEST_F(ClientModelTest, ReaderErrorsAreLoggedAndThrownOn)
{
    LogCapture log;
    veyraClient missingDesign("GUID-D", *context, "./storage");
    // Load logs the error and then throws it on, so its callers need a handler. The two messages
    // tell whether the design file or the class files were at fault.
    EXPECT_ANY_THROW(missingDesign.Load("X", "no-such-design.xml", ClientTest::classFiles(), {}, {}));
    EXPECT_TRUE(log.hasError("!!! Exception !!! Design parser exception!, Reason="));
    veyraClient missingClasses("GUID-E", *context, "./storage");
    EXPECT_ANY_THROW(missingClasses.Load("X", ClientTest::designFile("T4"), {"no-such-classes.xml"}, {}, {}));
    EXPECT_TRUE(log.hasError("!!! Exception !!! Object parser exception!, Reason="));
    // A load that threw leaves the client unloaded, even though its design file could be read.
    EXPECT_FALSE(missingClasses.IsLoaded());
}

TEST_F(ClientModelTest, ChangesReachTheEngineInEverySubscribedFormat)
{
    veyraClient& client = load("T4", "GUID-S");
    veyraClientSubscriptionEngine engine;
    client.SetSubscriptionEngine(&engine);
    // Both formats arrive under the same path, so a plain map would keep only one of them.
    std::multimap<std::string, std::string> seen;
    auto record = [&](std::string path, std::string value) { seen.emplace(path, value); };
    // The formats are bits and can be combined: one subscription brings one delivery for each
    // format, so the single write below is seen twice.
    engine.Subscribe("GUID-S", "h", Gain, Veyra::ValueFormat::String | Veyra::ValueFormat::Norm, record);
    ASSERT_TRUE(client.SetParameter(Gain, "-3", "number", false));
    EXPECT_EQ(seen.count(Gain), 2u);
    // Collected in a set, since the order in which the two formats arrive is not promised.
    std::set<std::string> values;
    for (const auto& entry : seen)
        values.insert(entry.second);
    EXPECT_EQ(values, (std::set<std::string>{"-3.00 dB", "0.487500"}));

    // A sensor written by the device reaches its subscribers from the write itself.
    seen.clear();
    engine.Subscribe("GUID-S", "m", InputMeter, Veyra::ValueFormat::Number, record);
    ASSERT_TRUE(client.SetParameter(InputMeter, "-20", "number", true));
    // The whole content is compared, so a second delivery of the same write would fail here.
    EXPECT_EQ(seen, (std::multimap<std::string, std::string>{{InputMeter, "-20.000000"}}));

    // Another engine takes over: the first one forgets this device.
    veyraClientSubscriptionEngine other;
    client.SetSubscriptionEngine(&other);
    // Switching engines removes this device's subscriptions from the old one and does not carry
    // them over, so the next write reaches nobody until someone subscribes again.
    EXPECT_EQ(engine.CountSubscriptions("GUID-S"), 0u);
    seen.clear();
    ASSERT_TRUE(client.SetParameter(Gain, "1", "number", false));
    EXPECT_TRUE(seen.empty());
    // The client belongs to the fixture and outlives the engines declared here. It has to let go
    // of them first, because on its own destruction it removes its subscriptions from the engine
    // it still holds.
    client.SetSubscriptionEngine(nullptr);
}

TEST_F(ClientModelTest, DestroyingTheClientRemovesItsSubscriptions)
{
    // Declared outside the block so that it outlives the client, whose destruction calls on it.
    veyraClientSubscriptionEngine engine;
    {
        // Built here rather than by the fixture, so that its life ends with the block.
        veyraClient client("GUID-X", *context, "./storage");
        ASSERT_TRUE(client.Load("X", ClientTest::designFile("B5"), ClientTest::classFiles(), {}, {}));
        client.SetSubscriptionEngine(&engine);
        engine.Subscribe("GUID-X", "h", Gain, Veyra::ValueFormat::Number, [](std::string, std::string) {});
        // A subscription for a GUID without a client: it has to survive, which shows that only the
        // subscriptions of the destroyed device are removed.
        engine.Subscribe("GUID-Y", "h", Gain, Veyra::ValueFormat::Number, [](std::string, std::string) {});
    }
    EXPECT_EQ(engine.CountSubscriptions("GUID-X"), 0u);
    EXPECT_EQ(engine.CountSubscriptions("GUID-Y"), 1u);
}

TEST_F(ClientModelTest, SubscribingDeliversCurrentValuesAtOnce)
{
    veyraClient& client = load("T4");
    std::map<std::string, std::string> seen;
    auto record = [&](std::string path, std::string value) { seen[path] = value; };

    // No engine is set here, so what arrives is the current value, delivered by the subscribe call
    // itself.
    client.SubscribeParameter(Mute, record, Veyra::ValueFormat::String);
    EXPECT_EQ(seen, (std::map<std::string, std::string>{{Mute, "UnMuted"}}));

    // Several formats at once deliver nothing here; sensors and unknown paths neither.
    seen.clear();
    // A combination of formats is valid for an engine's subscription, but the immediate delivery
    // needs a single one. A sensor's value is not sent at once either, and an unknown path passes
    // without an error.
    client.SubscribeParameter(Gain, record, Veyra::ValueFormat::String | Veyra::ValueFormat::Norm);
    client.SubscribeParameter(InputMeter, record, Veyra::ValueFormat::Number);
    client.SubscribeParameter("/Nothing", record, Veyra::ValueFormat::Number);
    EXPECT_TRUE(seen.empty());

    // An object: everything at and below it, but write-only and sensor parameters.
    ParameterBase* hidden = client.FindParameter("/Audio/User/Gain/Polarity");
    // Marked before subscribing, since the flags are looked at while the object's values are
    // delivered.
    hidden->setFlags(hidden->getFlags(false) | ParameterFlags::WriteOnly, false);
    client.SubscribeParameter("/Audio/User/Gain", record, Veyra::ValueFormat::String);
    EXPECT_EQ(seen[Gain], "0.00 dB");
    EXPECT_EQ(seen["/Audio/User/Gain/Groups Enabled"], "Enabled");
    // Below an object only parameters whose flags word holds some bit other than SENSOR and
    // WRITEONLY are delivered: the mute, kept out of presets and the current state, has none.
    EXPECT_EQ(client.FindParameter(Mute)->getFlags(true) & 0xFFFFFFBDu, 0u);
    // The lookup has to be by count: the square brackets used above would insert an empty entry
    // for a missing path. The mask FFFFFFBD leaves out the bits 40 and 02; with those gone the
    // mute's flags word is 0, so it is passed over here, although subscribing to it directly did
    // deliver its value.
    EXPECT_EQ(seen.count(Mute), 0u);
    EXPECT_EQ(seen.count("/Audio/User/Gain/Polarity"), 0u);
    for (const auto& entry : seen)
        EXPECT_EQ(entry.first.rfind("/Audio/User/Gain/", 0), 0u) << entry.first;
    std::size_t expected = 0;
    for (const auto& entry : seen) {
        // Every path delivered must lead back to a parameter of the model, and to none that is a
        // sensor.
        ParameterBase* parameter = client.FindParameter(entry.first);
        ASSERT_NE(parameter, nullptr);
        EXPECT_FALSE(parameter->isSensor());
        ++expected;
    }
    EXPECT_GT(expected, 100u); // the 50 gain groups' parameters, among others

    seen.clear();
    // The same call on an object that holds meters delivers nothing, as sensors are left out below
    // an object too.
    client.SubscribeParameter("/Meters", record, Veyra::ValueFormat::Number);
    EXPECT_TRUE(seen.empty());
}

} // namespace
