// The device capability library: the shipped file parsed into its tables, the composition of
// traits, broken libraries, the bounds of a library document, the queries and the path resolver.
#include "VenueDataModel/venuekeys.h"
#include "VenueLogic/Capabilities/capabilitylibraryservice.h"

#include "venue_testsupport/capabilitytestsupport.h"
#include "venue_testsupport/venuetestsupport.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace CapabilityTest;
using VenueTest::LogDelta;

namespace {

// The service takes and stores system group types as int32_t, so the enum values are cast once
// here. DSA is the 1 that the expected debug line "checking type, deviceClassName 1
// tavrin.odalin.x" contains.
constexpr int32_t RA = static_cast<int32_t>(SystemGroupType::REPEATING_ARRAY);
constexpr int32_t DSA = static_cast<int32_t>(SystemGroupType::DISTRIBUTED_SUBWOOFER_ARRAY);
constexpr int32_t PS = static_cast<int32_t>(SystemGroupType::POINT_SOURCE);
// An integer for which the shipped library holds no system group. The tests use it to show that a
// type without entries gives empty template lists and accepts no class, rather than falling back
// to another type.
constexpr int32_t NoType = 2;

// The order matters: the system group test walks this array to build its list of accepted classes,
// so its expected texts such as "t4,t7,p6,p8,p9,f3,f6" follow it. A class added to the shipped
// library has to be added here too, or the loops over this array pass it by.
const char* const AllClasses[] = {"tavrin.odalin.t4", "tavrin.odalin.t7", "tavrin.odalin.p6",
                                  "tavrin.odalin.p8", "tavrin.odalin.p9", "tavrin.odalin.b2",
                                  "tavrin.odalin.b5", "tavrin.odalin.f3", "tavrin.odalin.f6"};

// Turns the plain text cells of the expectation tables into the QString keys that the lookups
// take.
QString Q(const char* text)
{
    return QString::fromUtf8(text);
}

// GoogleTest builds a new fixture object for each test, so `library` starts empty every time and
// what one test loads can't reach the next.
class CapabilityLibraryTest : public ::testing::Test {
protected:
    // Runs before the test body, and so before any LogDelta in it is made. Only the call matters
    // here; its result is dropped.
    void SetUp() override { HLoggerOutput::Get(); }

    // A fresh service loaded from a file; the load's result in `loaded`.
    void Load(const QString& path)
    {
        std::string error;
        const QJsonObject root = LoadLibraryRoot(path, &error);
        // A failed ASSERT leaves only this helper, not the test that called it: the body then runs
        // on with an empty library and `loaded` still false. ASSERT macros also need a void
        // function, which is why the result goes into a member.
        ASSERT_FALSE(root.isEmpty()) << error;
        loaded = library.LoadCapabilityLibrary(root);
    }

    CapabilityLibraryService library;
    // False doesn't mean that the library is empty. A document without speakers and amps also
    // gives false and keeps the other tables, while a document over a size limit gives false and
    // leaves nothing.
    bool loaded = false;
};

// ---- the shipped library

TEST_F(CapabilityLibraryTest, TheShippedLibraryLoadsWithoutAComplaint)
{
    // Every emergency line of the load names a device; every warning starts with one of these.
    std::vector<LogDelta> complaints;
    // The counters are made before the load and read after it, so the lines written by the load
    // fall in between. A counter made after Load would miss them.
    complaints.emplace_back("device '", 'X');
    for (const char* start : {"Missing", "Unknown", "Amp ", "SystemGroup ", "Capability "})
        complaints.emplace_back(start, 'W');
    Load(ShippedLibraryPath());
    EXPECT_TRUE(loaded);
    for (const LogDelta& complaint : complaints)
        EXPECT_EQ(complaint.Count(), 0);
    // These sizes pin the shipped file and tie in with the lists in later tests. The 14
    // definitions are the 14 rows of the vocabulary test, and the 21 position templates are the 21
    // names expected for DSA: 18 shared ones, two circuit gain names and AffectingAudio.
    EXPECT_EQ(library.AGDefinitions().size(), 14u);
    EXPECT_EQ(library.AmpTraits().size(), 7u);
    EXPECT_EQ(library.SystemGroups().size(), 3u);
    EXPECT_EQ(library.Speakers().size(), 9u);
    EXPECT_EQ(library.Amps().size(), 9u);
    EXPECT_EQ(library.ComposedTraitTable().size(), 9u);
    EXPECT_EQ(library.GetVenueActionGroups().size(), 15u);
    EXPECT_EQ(library.GetUserGroupActionGroups().size(), 15u);
    EXPECT_EQ(library.GetSectionActionGroups().size(), 13u);
    EXPECT_EQ(library.PositionConfig().actionGroups.size(), 21u);
    EXPECT_EQ(library.SystemGroups().at(RA).name, "Array");
    EXPECT_EQ(library.SystemGroups().at(DSA).name, "Subwoofer Array");
    EXPECT_EQ(library.SystemGroups().at(PS).name, "Point Source");
    // The two multi-channel traits are defined, empty, and listed by no amp.
    for (const char* name : {"multiChannel4", "multiChannel8"}) {
        // at() throws when the trait is missing, which GoogleTest reports as a failure of this
        // test, so no separate check for its presence is needed.
        const AmpTrait& trait = library.AmpTraits().at(Q(name));
        EXPECT_EQ(trait.ampType, "multi-channel");
        EXPECT_TRUE(trait.capabilities.empty() && trait.contributionGroups.empty() && trait.actionGroups.empty() &&
                    trait.systemGroupTypes.empty());
        for (const auto& [className, amp] : library.Amps())
            EXPECT_FALSE(amp.ampTraits.contains(Q(name))) << className.toStdString();
    }
    // value(0) gives an empty string for an empty list, so an amp without traits fails the
    // comparison instead of reading out of range. The first place has a meaning: when two traits
    // define the same capability the later one wins, so the traits after "common" can override it.
    for (const auto& [className, amp] : library.Amps())
        EXPECT_EQ(amp.ampTraits.value(0), "common") << className.toStdString();
}

// Checks each definition field by field. The attribute and the checkUnequal flag are the same for
// all rows, so they are compared in the loop and have no column in the table.
TEST_F(CapabilityLibraryTest, ActionGroupDefinitionsAreTheSystemsVocabulary)
{
    Load(ShippedLibraryPath());
    struct Row {
        const char* name;
        const char* format;
        const char* input;
        const char* output;
        const char* ruleOptions;
    };
    const Row rows[] = {
        {"AG_Basic_Mode_Number", "number", "MODE_INPUT", "SET_ALL_OUTPUT", "{}"},
        {"AG_Basic_Mode_String", "string", "MODE_INPUT", "SET_ALL_OUTPUT", "{}"},
        {"AG_Basic_Max_String", "string", "MAX_INPUT", "SET_ALL_OUTPUT", "{}"},
        {"AG_Max_String_WholeNumber", "string", "MAX_INPUT", "SET_ALL_OUTPUT", R"({"sigFigs":0})"},
        {"AG_Basic_Max_Norm", "norm", "MAX_INPUT", "SET_ALL_OUTPUT", "{}"},
        {"AG_Voltage_String", "string", "VOLTAGE_INPUT", "SET_ALL_OUTPUT", "{}"},
        {"AG_ContribLimit_Gain_String", "string", "MODE_INPUT", "CONTRIBUTION_LIMIT_OUTPUT",
         R"({"contribution_group_type":"GAIN"})"},
        {"AG_ContributionGroup_GainEnable_Number", "number", "MODE_INPUT", "CONTRIBUTION_GROUP_ENABLE_OUTPUT",
         R"({"contribution_group_type":"GAIN"})"},
        {"AG_ContribLimit_DelayMs_String", "string", "MODE_INPUT", "CONTRIBUTION_LIMIT_OUTPUT",
         R"({"contribution_group_type":"DELAY_MS"})"},
        {"AG_ContribLimit_DelayFeet_String", "string", "MODE_INPUT", "CONTRIBUTION_LIMIT_OUTPUT",
         R"({"contribution_group_type":"DELAY_FEET"})"},
        {"AG_ContribLimit_DelayMeters_String", "string", "MODE_INPUT", "CONTRIBUTION_LIMIT_OUTPUT",
         R"({"contribution_group_type":"DELAY_METERS"})"},
        // Delay enable names the milliseconds type: there is no separate delay type.
        {"AG_ContributionGroup_DelayEnable_Number", "number", "MODE_INPUT", "CONTRIBUTION_GROUP_ENABLE_OUTPUT",
         R"({"contribution_group_type":"DELAY_MS"})"},
        {"AG_SpeakerHealth_String", "string", "MAX_INPUT", "SET_ALL_OUTPUT", R"({"reorder":[1,3,2,0]})"},
        {"AG_DNF_Number", "number", "DNF_INPUT", "SET_ALL_OUTPUT", "{}"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const AGDefinition* definition = library.GetAGDefinition(Q(row.name));
        // The lines below dereference the pointer, so a missing definition has to end the test
        // here. The scoped trace adds the row's name to the failure.
        ASSERT_NE(definition, nullptr);
        EXPECT_EQ(definition->format, row.format);
        EXPECT_EQ(definition->input, row.input);
        EXPECT_EQ(definition->output, row.output);
        EXPECT_EQ(definition->attribute, "ARBITRARY_ATTRIBUTE");
        EXPECT_TRUE(definition->checkUnequal);
        // The options are compared as compact JSON text, so the value's type counts as well: the
        // number 0 gives {"sigFigs":0}, while a text would appear in quotes. A definition without
        // options has to read as an empty object, written {}.
        EXPECT_EQ(QJsonDocument(definition->ruleOptions).toJson(QJsonDocument::Compact).toStdString(), row.ruleOptions);
    }
    // An unknown name gives a null pointer and no default definition, so callers have to test the
    // result before using it.
    EXPECT_EQ(library.GetAGDefinition(Q("AG_Unknown")), nullptr);
}

// Every class's composed traits, compared with a reviewed dump. MALVENT_UPDATE_GOLDEN=1 rewrites
// the dump from the current library (review the difference before committing it).
TEST_F(CapabilityLibraryTest, ComposedTraitsMatchTheReviewedDump)
{
    Load(ShippedLibraryPath());
    std::string dump;
    // The text follows the iteration order of the table and the format that Dump writes. A change
    // to either one alters the dump even when the library file stays the same.
    for (const auto& [className, traits] : library.ComposedTraitTable())
        dump += "== " + className.toStdString() + "\n" + Dump(traits);
    const std::string goldenPath = FixturePath("composed-traits.golden").toStdString();
    // Only the presence of the variable counts, so setting it to 0 also rewrites the file. The
    // temporary stream is closed at the end of this statement, before the file is opened again
    // below, so a run that rewrites the dump compares it with itself. Binary mode on both sides
    // keeps line endings from being translated.
    if (std::getenv("MALVENT_UPDATE_GOLDEN"))
        std::ofstream(goldenPath, std::ios::binary) << dump;
    std::ifstream golden(goldenPath, std::ios::binary);
    ASSERT_TRUE(golden.good()) << goldenPath;
    std::stringstream expected;
    expected << golden.rdbuf();
    EXPECT_EQ(dump, expected.str());
}

// The names are compared as one joined text, so their order is part of the expectation, not just
// their presence.
TEST_F(CapabilityLibraryTest, DeviceTemplatesFollowTheComposedTypeLists)
{
    Load(ShippedLibraryPath());
    const std::string common = "Mute,SpeakerHealth,CircuitGain_Circuit,CircuitGainEnable_Circuit";
    const std::string sub = "SubMode,CircuitDelayMs_Circuit,CircuitDelayFeet_Circuit,CircuitDelayMeters_Circuit,"
                            "CircuitDelayEnable_Circuit";
    struct Row {
        const char* className;
        int32_t type;
        std::string names;
    };
    // The query reads the composed type lists and doesn't ask whether the system group takes the
    // class. For b2 and RA it gives nine names, four common and five sub, although b2 is not among
    // the classes accepted for RA. For DSA the two circuit gain names are left out here and appear
    // in the position's list instead. An unknown class gives an empty list.
    const Row rows[] = {
        {"tavrin.odalin.b2", RA, common + "," + sub},
        {"tavrin.odalin.b2", DSA, "Mute,SpeakerHealth," + sub},
        {"tavrin.odalin.b2", PS, common},
        {"tavrin.odalin.t4", RA, common},
        {"tavrin.odalin.t4", DSA, "Mute,SpeakerHealth"},
        {"tavrin.odalin.p6", PS, common},
        {"tavrin.odalin.t4", NoType, ""},
        {"tavrin.odalin.unknown", RA, ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Names(library.GetDeviceActionGroups(Q(row.className), row.type)), row.names)
            << row.className << " " << row.type;
    const std::vector<ActionGroupTemplate> sym = library.GetDeviceActionGroups(Q("tavrin.odalin.f3"), DSA);
    // Two common names and the five of `sub` make seven. The check guards the indexing below,
    // where index 2 is the first name of `sub`.
    ASSERT_EQ(sym.size(), 7u);
    EXPECT_EQ(Dump(sym[0]), "Mute AG/[CIRCUIT_GUID]/Mute cap=Mute def=AG_Basic_Mode_Number");
    // In one device list, plain and symmetric templates stand side by side. The symmetric one
    // carries the flag and also names a different token, SYM_CIRCUIT_GUID instead of CIRCUIT_GUID,
    // so the resolver's table needs a value for both.
    EXPECT_EQ(Dump(sym[2]), "SubMode AG/[SYM_CIRCUIT_GUID]/SubMode cap=SubMode def=AG_Basic_Mode_String symmetric");
}

// Position and system group templates come in the order of the library's type lists, which is not
// alphabetical: Mute stands before AmplifierHealth. Sorting them would break this test, while the
// venue, user group and section lists below are expected in sorted order.
TEST_F(CapabilityLibraryTest, ScopeTemplatesComeInTheirListsOrder)
{
    Load(ShippedLibraryPath());
    const std::string monitoring =
        "Mute,Polarity,Temperature,Voltage,AmplifierHealth,PowerFault,DspFault,SpeakerHealth";
    const std::string position = monitoring +
                                 ",PositionGain,PositionGainEnable,CircuitDelayMs_Position,CircuitDelayFeet_Position,"
                                 "CircuitDelayMeters_Position,CircuitDelayEnable_Position,PositionDelayMs,"
                                 "PositionDelayFeet,PositionDelayMeters,PositionDelayEnable";
    EXPECT_EQ(Names(library.GetPositionActionGroups(RA)), position + ",AffectingAudio");
    EXPECT_EQ(Names(library.GetPositionActionGroups(PS)), position + ",AffectingAudio");
    // The two extra names stand before AffectingAudio, which stays last for all three types. The
    // test on path patterns relies on that when it takes back() of this list.
    EXPECT_EQ(Names(library.GetPositionActionGroups(DSA)),
              position + ",CircuitGain_Position,CircuitGainEnable_Position,AffectingAudio");
    EXPECT_EQ(Names(library.GetPositionActionGroups(NoType)), "");

    const std::string tail = "SystemGroupGain,SystemGroupDelayMs,SystemGroupDelayFeet,SystemGroupDelayMeters,"
                             "SystemGroupGainEnable,SystemGroupDelayEnable,Polarity,Temperature,Voltage,"
                             "AmplifierHealth,PowerFault,DspFault,SpeakerHealth,AffectingAudio";
    // The types differ only in their first names; the 14 names of `tail` are shared. RA has three
    // of its own, which puts SystemGroupGain at index 3 and SystemGroupDelayMs at index 4, the
    // indexes used in the next test.
    EXPECT_EQ(Names(library.GetSystemGroupActionGroups(RA)), "HPF,LPF,RAMode," + tail);
    EXPECT_EQ(Names(library.GetSystemGroupActionGroups(DSA)), "LPF," + tail);
    EXPECT_EQ(Names(library.GetSystemGroupActionGroups(PS)), "HPF,RAMode," + tail);
    EXPECT_EQ(Names(library.GetSystemGroupActionGroups(NoType)), "");

    // Venue, user group and section: everything, in name order.
    const std::string levels = "AffectingAudio,AmplifierHealth,DspFault,Mute,Polarity,PowerFault,SpeakerHealth,"
                               "Temperature,%1DelayEnable,%1DelayFeet,%1DelayMeters,%1DelayMs,%1Gain,%1GainEnable,"
                               "Voltage";
    // A single arg() call replaces every %1, so one value fills all six places. One text can serve
    // both scopes because both prefixes sort into the same gap: Temperature comes before UserGroup
    // and Venue, and both come before Voltage.
    EXPECT_EQ(Names(library.GetVenueActionGroups()), QString::fromStdString(levels).arg("Venue").toStdString());
    EXPECT_EQ(Names(library.GetUserGroupActionGroups()), QString::fromStdString(levels).arg("UserGroup").toStdString());
    EXPECT_EQ(Names(library.GetSectionActionGroups()),
              "AffectingAudio,AmplifierHealth,CircuitDelayEnable_Section,CircuitDelayFeet_Section,"
              "CircuitDelayMeters_Section,CircuitDelayMs_Section,DspFault,Mute,Polarity,PowerFault,SpeakerHealth,"
              "Temperature,Voltage");
}

// Compares whole templates, that is name, path, capability, definition and symmetric flag, to show
// which token each scope puts into its paths. The venue's path has no token at all, since it is
// written out as AG/Venue.
TEST_F(CapabilityLibraryTest, TemplatesFollowTheirScopesPattern)
{
    Load(ShippedLibraryPath());
    // Position and section: plain and symmetric tokens.
    const std::vector<ActionGroupTemplate> position = library.GetPositionActionGroups(DSA);
    // front() and back() need a list that isn't empty. The expected names in the previous test
    // show which templates stand at the two ends.
    EXPECT_EQ(Dump(position.front()), "Mute AG/[POS_GUID]/Mute cap=Mute def=AG_Basic_Mode_Number");
    EXPECT_EQ(Dump(position.back()),
              "AffectingAudio AG/[SYM_SET_GUID]/AffectingAudio cap=AffectingAudio def=AG_DNF_Number symmetric");
    EXPECT_EQ(Dump(library.GetSectionActionGroups().front()),
              "AffectingAudio AG/[SYM_SECTION_ID]/AffectingAudio cap=AffectingAudio def=AG_DNF_Number symmetric");
    EXPECT_EQ(Dump(library.GetUserGroupActionGroups().front()),
              "AffectingAudio AG/[USER_GROUP_GUID]/AffectingAudio cap=AffectingAudio def=AG_DNF_Number");
    EXPECT_EQ(Dump(library.GetVenueActionGroups().back()),
              "Voltage AG/Venue/Voltage cap=Voltage def=AG_Voltage_String");
    // Five templates of each system group are written without the slash after "AG".
    for (int32_t type : {RA, DSA, PS}) {
        // Counting the form without the slash pins the data as it is written: adding the slash to
        // one template brings the count to 4 and fails the test. The resolver inserts no slash
        // either, so with the value sg-7 such a path becomes AGsg-7/SystemGroupDelayMs.
        int withoutSlash = 0;
        for (const ActionGroupTemplate& actionGroup : library.GetSystemGroupActionGroups(type)) {
            const bool slash = actionGroup.pathTemplate.startsWith("AG/[SG_GUID]/");
            EXPECT_TRUE(slash || actionGroup.pathTemplate == "AG[SG_GUID]/" + actionGroup.name)
                << actionGroup.pathTemplate.toStdString();
            withoutSlash += slash ? 0 : 1;
            // The flag has to be absent, not just false; the two are kept apart when a template is
            // read.
            EXPECT_FALSE(actionGroup.symmetric.has_value());
        }
        EXPECT_EQ(withoutSlash, 5) << type;
    }
    const auto ra = library.GetSystemGroupActionGroups(RA);
    EXPECT_EQ(Dump(ra[4]), "SystemGroupDelayMs AG[SG_GUID]/SystemGroupDelayMs cap=SystemGroupDelayMs "
                           "def=AG_ContribLimit_DelayMs_String");
    EXPECT_EQ(Dump(ra[3]), "SystemGroupGain AG/[SG_GUID]/SystemGroupGain cap=SystemGroupGain "
                           "def=AG_ContribLimit_Gain_String");
}

// Follows a capability from a class to the parameters behind it. A capability either lists its
// paths or refers to a contribution group by group, level and role, and the group then maps the
// role to a parameter name.
TEST_F(CapabilityLibraryTest, ContributionGroupsAndCapabilitiesOfEveryClass)
{
    Load(ShippedLibraryPath());
    // The expected text holds the base path, the name pattern of the items, and the map from role
    // to parameter name. The two filter pools without an [INDEX] pattern have an empty middle
    // part, which leaves two spaces between the bars.
    const std::pair<const char*, const char*> groups[] = {
        {"gain", "/Audio/User/Gain | Group [INDEX] | active=Active enable=Enable id=ID name=Name value=Actual Level"},
        {"delay", "/Audio/User/Delay | Group [INDEX] | active=Active enable=Enable id=ID name=Name "
                  "valueFeet=Actual Feet valueMeter=Actual Meter valueMs=Actual ms"},
        {"peqBandPool", "/Audio/User/PEQ | Band [INDEX] | active=Active enable=Enable filterStatus=Filter_Status "
                        "frequency=Frequency gain=Gain groupEnable=Group Enable groupId=Group ID groupName=Group Name "
                        "octave=Octave q=Q slope=Slope type=Type"},
        {"hpfBandPool", "/Audio/User/PEQ/HPF |  | active=Active enable=Enable filterStatus=Filter_Status "
                        "frequency=Frequency groupEnable=Group Enable groupId=Group ID groupName=Group Name"},
        {"lpfBandPool", "/Audio/User/PEQ/LPF |  | active=Active enable=Enable filterStatus=Filter_Status "
                        "frequency=Frequency groupEnable=Group Enable groupId=Group ID groupName=Group Name"},
    };
    // The groups are expected to be identical for all nine classes, so one table serves them all
    // and a difference in a single class shows up under its traced name.
    for (const char* className : AllClasses) {
        SCOPED_TRACE(className);
        for (const auto& [group, dump] : groups) {
            const ContributionGroupDefinition* found =
                library.GetContributionGroupDefinitionByDevice(Q(className), Q(group));
            ASSERT_NE(found, nullptr) << group;
            EXPECT_EQ(Dump(*found), dump);
        }
    }
    // The number of paths depends on the class: two channels for t4 and one for b5. The order
    // counts as well, because the paths are joined before they are compared.
    EXPECT_EQ(Join(library.GetCapabilityPaths(Q("tavrin.odalin.t4"), Q("Mute"))),
              "/Audio/User/Ch-1/Mute/Mute,/Audio/User/Ch-2/Mute/Mute");
    EXPECT_EQ(Join(library.GetCapabilityPaths(Q("tavrin.odalin.b5"), Q("Mute"))), "/Audio/User/Ch-1/Mute/Mute");
    EXPECT_EQ(Join(library.GetCapabilityPaths(Q("tavrin.odalin.p8"), Q("RAMode"))), "/Speaker/Mode");
    EXPECT_TRUE(library.GetCapabilityPaths(Q("tavrin.odalin.p9"), Q("RAMode")).isEmpty());
    // A contribution-group capability has no paths.
    EXPECT_TRUE(library.GetCapabilityPaths(Q("tavrin.odalin.t4"), Q("VenueGain")).isEmpty());
    // An empty path list has several causes: the class is unknown, the class lacks the capability,
    // or the capability refers to a contribution group. GetCapability tells the last case from the
    // others, since it returns a definition there and null when nothing was found.
    EXPECT_TRUE(library.GetCapabilityPaths(Q("tavrin.odalin.nope"), Q("Mute")).isEmpty());
    const CapabilityDefinition* delay = library.GetCapability(Q("tavrin.odalin.f6"), Q("CircuitDelayMeters_Circuit"));
    ASSERT_NE(delay, nullptr);
    // Read as group, level and role. The role valueMeter leads to the parameter "Actual Meter" of
    // the delay group under /Audio/User/Delay, as listed in the table above.
    EXPECT_EQ(Dump(*delay), "group=delay/Circuit/valueMeter");
    EXPECT_EQ(library.GetCapability(Q("tavrin.odalin.t7"), Q("CircuitDelayMeters_Circuit")), nullptr);
}

// Both failed lookups return null, so only the warning tells an unknown device from an unknown
// group. The counts are read before the speaker lookups, so the test makes no statement about what
// those log.
TEST_F(CapabilityLibraryTest, LookupsOfUnknownDevicesAndGroupsWarn)
{
    Load(ShippedLibraryPath());
    LogDelta noTraits("No traits found for device: tavrin.odalin.t9", 'W');
    LogDelta noGroup("CG type echo not found in composed traits for device tavrin.odalin.t4", 'W');
    EXPECT_EQ(library.GetContributionGroupDefinitionByDevice(Q("tavrin.odalin.t9"), Q("gain")), nullptr);
    EXPECT_EQ(library.GetContributionGroupDefinitionByDevice(Q("tavrin.odalin.t4"), Q("echo")), nullptr);
    EXPECT_EQ(noTraits.Count(), 1);
    EXPECT_EQ(noGroup.Count(), 1);
    EXPECT_EQ(library.GetSpeakerDefinition(Q("tavrin.odalin.t9")), nullptr);
    EXPECT_EQ(library.GetSpeakerFeatures(Q("tavrin.odalin.t9")), nullptr);
}

TEST_F(CapabilityLibraryTest, SpeakersTellTheirFeaturesAndSystemGroups)
{
    Load(ShippedLibraryPath());
    // p9 is expected to have an empty set, not a null pointer. Null is kept for classes that the
    // library doesn't know, so a caller can tell "no features" from "no such speaker".
    const std::pair<const char*, const char*> features[] = {
        {"tavrin.odalin.t4", "Calibration,Mode"},
        {"tavrin.odalin.t7", "Calibration,Mode"},
        {"tavrin.odalin.p6", "Mode"},
        {"tavrin.odalin.p8", "Mode"},
        {"tavrin.odalin.p9", ""},
        {"tavrin.odalin.b2", "LPF,Orientation"},
        {"tavrin.odalin.b5", "LPF,Orientation"},
        {"tavrin.odalin.f3", "LPF"},
        {"tavrin.odalin.f6", "LPF,Orientation"},
    };
    for (const auto& [className, names] : features) {
        const QSet<QString>* found = library.GetSpeakerFeatures(Q(className));
        ASSERT_NE(found, nullptr) << className;
        QStringList sorted(found->begin(), found->end());
        // A QSet has no fixed order, so the names are sorted before they are joined; without this
        // the comparison could fail from one run to the next.
        sorted.sort();
        EXPECT_EQ(Join(sorted), names) << className;
    }
    // Which classes each system-group type takes; no class joins the type without a name.
    const std::pair<int32_t, const char*> accepted[] = {
        {RA, "t4,t7,p6,p8,p9,f3,f6"}, {DSA, "b2,b5,f3,f6"}, {PS, "p6,p8,p9,b2,b5"}, {NoType, ""}};
    for (const auto& [type, codes] : accepted) {
        QStringList valid;
        for (const char* className : AllClasses)
            if (library.IsValidSgDeviceClassName(type, Q(className)))
                valid.append(Q(className).mid(QStringLiteral("tavrin.odalin.").size()));
        EXPECT_EQ(Join(valid), codes) << type;
    }
    LogDelta debug("checking type, deviceClassName 1 tavrin.odalin.x", 'D');
    EXPECT_FALSE(library.IsValidSgDeviceClassName(DSA, Q("tavrin.odalin.x")));
    EXPECT_EQ(debug.Count(), 1);
}

// ---- broken libraries

TEST_F(CapabilityLibraryTest, ALibraryWithoutSpeakersKeepsEverythingElse)
{
    // The load reports failure and still goes through the remaining sections, so the error line,
    // the section's debug line and the closing summary are all expected. The summary's "Section:
    // 1" stands beside a section parsed with 0 action groups, so that figure is not a number of
    // templates.
    LogDelta missing("Capability library missing required 'speakers' and 'amps' blocks", 'E');
    LogDelta summary("Capability library loading completed. AGDefs: 1 Traits: 1 Venue: 1 UserGroup: 1 "
                     "SystemGroups: 1 Speakers: 0 Amps: 0 Position: 1 Section: 1",
                     'D');
    LogDelta section("Parsed Section config with 0 action groups", 'D');
    Load(FixturePath("no-speakers.json"));
    EXPECT_FALSE(loaded);
    EXPECT_EQ(missing.Count(), 1);
    EXPECT_EQ(summary.Count(), 1);
    EXPECT_EQ(section.Count(), 1);
    EXPECT_EQ(library.AGDefinitions().size(), 1u);
    EXPECT_EQ(library.AmpTraits().size(), 1u);
    EXPECT_EQ(Names(library.GetVenueActionGroups()), "Mute");
    EXPECT_EQ(Names(library.GetSystemGroupActionGroups(RA)), "Mute");
    EXPECT_TRUE(library.Speakers().empty());
    EXPECT_TRUE(library.Amps().empty());
    EXPECT_TRUE(library.ComposedTraitTable().empty());
    EXPECT_TRUE(library.GetDeviceActionGroups(Q("dev.array"), RA).empty());
    // The system group's own list still admits its device.
    EXPECT_TRUE(library.IsValidSgDeviceClassName(RA, Q("dev.array")));
}

// One fixture holds many separate mistakes, and each has its own counter that has to reach exactly
// one. This shows both that a mistake is reported and that it isn't reported twice, and that one
// mistake doesn't keep the others from being found.
TEST_F(CapabilityLibraryTest, BrokenTraitsAreReportedAndTheRestComposed)
{
    LogDelta ghost("Trait 'ghost' referenced by device 'dev.one' not found in ampTraits", 'X');
    LogDelta conflict("Conflict: Capability 'Shared' defined in multiple traits for device 'dev.one' (traits: extra)",
                      'X');
    // Wider than the counter above: it matches any conflict line. Both reaching one means that
    // Shared is the only capability reported as defined twice.
    LogDelta anyConflict("Conflict:", 'X');
    LogDelta orphan("Capability 'Orphan' in device 'dev.one' references undefined contribution group 'echo'", 'X');
    LogDelta wrongRole(
        "Capability 'WrongRole' in device 'dev.one' references parameter 'valueMs' not found in contribution group "
        "'gain'",
        'X');
    LogDelta noRole("Capability 'NoRole' in device 'dev.one' references parameter '' not found", 'X');
    LogDelta noLevelWarning("Capability NoLevel has contributionGroup but missing contributionGroupLevel", 'W');
    LogDelta noRoleWarning("Capability NoRole has contributionGroup but missing parameterName", 'W');
    LogDelta noTraits("Amp dev.none missing ampTraits field", 'W');
    LogDelta emptyTraits("Amp dev.empty has empty ampTraits array", 'W');
    LogDelta unnamed("SystemGroup orvex.malvent.pointsource missing name", 'W');
    LogDelta mystery("Unknown SystemGroup className: orvex.malvent.mystery", 'W');
    LogDelta badType("Unknown systemGroupType name: NOT_A_TYPE in context: orvex.malvent.repeatingarray", 'W');
    LogDelta noPosition("Missing groupConfig in position object", 'W');
    LogDelta userGroup("Parsed UserGroup config with 0 action groups", 'D');
    LogDelta passed("Validation passed for device dev.one", 'D');
    Load(FixturePath("broken-traits.json"));
    EXPECT_FALSE(loaded); // the position has no group configuration
    for (const LogDelta* once :
         {&ghost, &conflict, &anyConflict, &orphan, &wrongRole, &noRole, &noLevelWarning, &noRoleWarning, &noTraits,
          &emptyTraits, &unnamed, &mystery, &badType, &noPosition, &userGroup, &passed})
        EXPECT_EQ(once->Count(), 1);

    // Only the amp with traits is composed, from the two traits that exist; the later one wins.
    ASSERT_EQ(library.ComposedTraitTable().size(), 1u);
    const ComposedTraits& traits = library.ComposedTraitTable().at(Q("dev.one"));
    // Reported capabilities stay in the composition with their gaps: NoLevel has an empty level
    // between the slashes, NoRole ends in an empty role, and ghost remains in the list of traits.
    // The type list keeps a name at its first place: extra brings Plain,Late,Mute,Late, but Mute
    // is already there, so the result is Mute,Plain,Late.
    EXPECT_EQ(Dump(traits), "traits base,ghost,extra\n"
                            "capability Gain group=gain/Venue/value\n"
                            "capability NoLevel group=gain//value\n"
                            "capability NoRole group=gain/Circuit/\n"
                            "capability Orphan group=echo/Venue/value\n"
                            "capability Shared paths=/From/Extra;/From/Extra/Too\n"
                            "capability WrongRole group=gain/Venue/valueMs\n"
                            "group gain /Audio/User/Gain | Group [INDEX] | id= value=Actual Level\n"
                            "group pool /Audio/User/PEQ | Band [INDEX] |\n"
                            "actiongroup Late AG/[CIRCUIT_GUID]/Late cap=Shared def=AG_Plain\n"
                            "actiongroup Mute AG/[CIRCUIT_GUID]/Mute cap=Mute def=AG_Basic_Mode_Number "
                            "symmetric=false\n"
                            "actiongroup Plain AG/[SYM_CIRCUIT_GUID]/Plain cap=Shared def=AG_Plain pool=pool\n"
                            "type 0 Mute,Plain,Late\n"
                            "type 3 Plain\n");
    // A present false differs from an absent flag.
    EXPECT_EQ(traits.actionGroups.at(Q("Mute")).symmetric, std::optional<bool>(false));
    EXPECT_FALSE(traits.actionGroups.at(Q("Plain")).symmetric.has_value());
    // An unknown type name in a trait lands under the first type, replaced there by a later key.
    EXPECT_EQ(Join(library.AmpTraits().at(Q("extra")).systemGroupTypes.at(RA)), "Plain,Late,Mute,Late");
    EXPECT_EQ(Names(library.GetDeviceActionGroups(Q("dev.one"), RA)), "Mute,Plain,Late");
    // The amps without a traits field or with an empty array are not stored at all, so a lookup of
    // them behaves like that of an unknown class.
    EXPECT_EQ(library.Amps().size(), 1u);

    // Mistyped fields read as empty.
    const AGDefinition* plain = library.GetAGDefinition(Q("AG_Plain"));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->format, "");
    EXPECT_FALSE(plain->checkUnequal);
    EXPECT_TRUE(plain->ruleOptions.isEmpty());

    // System groups: the unnamed and the unknown one are not stored; the type list has no repeats
    // and a name without a template is skipped.
    EXPECT_EQ(library.SystemGroups().size(), 1u);
    // The stored list still holds the name without a template. It is dropped when the list is
    // queried, as the next line shows, so code that reads the list directly has to expect names
    // that lead to no template.
    EXPECT_EQ(Join(library.SystemGroups().at(RA).groupConfig.systemGroupTypes.at(RA)), "Mute,Missing");
    EXPECT_EQ(Names(library.GetSystemGroupActionGroups(RA)), "Mute");
    EXPECT_TRUE(library.GetSystemGroupActionGroups(PS).empty());

    // Supported devices: the group's list plus every speaker naming the group.
    EXPECT_TRUE(library.IsValidSgDeviceClassName(RA, Q("dev.listed")));
    EXPECT_TRUE(library.IsValidSgDeviceClassName(RA, Q("dev.one")));
    EXPECT_FALSE(library.IsValidSgDeviceClassName(PS, Q("dev.one")));
    // Only one system group, RA, is stored, yet a device is admitted for DSA. The admitted devices
    // are thus kept apart from the stored groups, and a speaker's own entry is enough to add one.
    EXPECT_TRUE(library.IsValidSgDeviceClassName(DSA, Q("dev.speakeronly")));

    // A speaker without an amp: a definition and system groups, no composed traits.
    const SpeakerDefinition* alone = library.GetSpeakerDefinition(Q("dev.speakeronly"));
    ASSERT_NE(alone, nullptr);
    EXPECT_FALSE(alone->ampClassName.has_value());
    // A feature keeps the object stored under its name, not just the name, so the settings inside
    // it survive the load.
    EXPECT_EQ(alone->features.value(Q("LPF")).value(Q("note")).toString(), "kept");
    EXPECT_TRUE(library.GetDeviceActionGroups(Q("dev.speakeronly"), DSA).empty());
    EXPECT_EQ(library.GetCapability(Q("dev.speakeronly"), Q("Mute")), nullptr);
    EXPECT_EQ(library.GetSpeakerDefinition(Q("dev.one"))->ampClassName, std::optional<QString>(Q("dev.one")));

    // Section templates in name order; the position has none.
    EXPECT_EQ(Names(library.GetSectionActionGroups()), "A,Z");
    EXPECT_TRUE(library.GetPositionActionGroups(RA).empty());
}

// The root is passed straight to the service because the Load helper refuses an empty one. The
// seven warnings are counted by the text they share, while speakers and amps have a single error
// line of their own.
TEST_F(CapabilityLibraryTest, AnEmptyRootReportsEverySection)
{
    LogDelta missing("field in capability-library.json", 'W');
    LogDelta blocks("Capability library missing required 'speakers' and 'amps' blocks", 'E');
    EXPECT_FALSE(library.LoadCapabilityLibrary(QJsonObject()));
    EXPECT_EQ(missing.Count(), 7);
    EXPECT_EQ(blocks.Count(), 1);
    EXPECT_TRUE(library.AGDefinitions().empty());
    EXPECT_TRUE(library.GetPositionActionGroups(RA).empty());
}

// Each case starts from the valid shipped document and breaks just one limit, so the refusal can
// have no other cause. The copies can be changed freely, since QJsonObject copies its data on the
// first write and `shipped` stays as it was read.
TEST_F(CapabilityLibraryTest, OversizedLibrariesAreRefusedWhole)
{
    const QJsonObject shipped = LoadLibraryRoot(ShippedLibraryPath());
    ASSERT_FALSE(shipped.isEmpty());

    // Too many items in one list.
    QJsonObject tooLong = shipped;
    QJsonArray paths;
    // The <= is deliberate in effect: it appends indexes 0 to 1024, which is 1025 items and the
    // smallest list over the limit of 1024.
    for (int i = 0; i <= CapabilityLibraryService::MaxArrayItems; ++i)
        paths.append(QStringLiteral("/P/%1").arg(i));
    QJsonObject traits = tooLong.value("ampTraits").toObject();
    traits.insert("huge", QJsonObject{{"capabilities", QJsonObject{{"Many", QJsonObject{{"paths", paths}}}}}});
    // toObject() returned a copy, so the changed traits have to be put back into the root; without
    // this line the document would still be the valid one.
    tooLong.insert("ampTraits", traits);

    // Nested deeper than the limit.
    QJsonObject tooDeep = shipped;
    QJsonValue nested = QJsonObject();
    // Wraps an empty object 16 times. With the root as level 1 and section as level 2, the
    // fifteenth x is level 17, the first one beyond 16. The expected message therefore ends there
    // and not at the innermost object.
    for (int i = 0; i < CapabilityLibraryService::MaxDepth; ++i)
        nested = QJsonObject{{"x", nested}};
    tooDeep.insert("section", nested);

    // One text beyond the limit.
    QJsonObject tooWide = shipped;
    QJsonObject venue{
        {"groupConfig", QJsonObject{{"note", QString(CapabilityLibraryService::MaxTextLength + 1, 'a')}}}};
    tooWide.insert("venue", venue);

    const std::pair<const QJsonObject*, const char*> cases[] = {
        {&tooLong, "Capability library refused: a list of 1025 items (limit 1024) at /ampTraits/huge/capabilities/Many/"
                   "paths"},
        {&tooDeep, "Capability library refused: nesting deeper than 16 at /section/x/x/x/x/x/x/x/x/x/x/x/x/x/x/x"},
        {&tooWide, "Capability library refused: a text of 4097 characters (limit 4096) at /venue/groupConfig/note"},
    };
    for (const auto& [root, message] : cases) {
        SCOPED_TRACE(message);
        CapabilityLibraryService service;
        // The service is filled with the valid library first. On a service that was never loaded,
        // the checks for empty tables further down would pass without proving that a refusal
        // clears anything.
        ASSERT_TRUE(service.LoadCapabilityLibrary(shipped));
        LogDelta refused(message, 'E');
        EXPECT_FALSE(service.LoadCapabilityLibrary(*root));
        EXPECT_EQ(refused.Count(), 1);
        // What the earlier load left is gone.
        EXPECT_TRUE(service.ComposedTraitTable().empty());
        // A refused document doesn't bring the earlier library back. The checks touch different
        // tables, from templates and definitions to accepted classes and features, so that a table
        // forgotten when clearing would show up.
        EXPECT_TRUE(service.GetVenueActionGroups().empty());
        EXPECT_EQ(service.GetAGDefinition(Q("AG_DNF_Number")), nullptr);
        EXPECT_FALSE(service.IsValidSgDeviceClassName(RA, Q("tavrin.odalin.t4")));
        EXPECT_EQ(service.GetSpeakerFeatures(Q("tavrin.odalin.t4")), nullptr);
    }
}

// In contrast to the limits on the whole document, this one costs only the amp concerned: the load
// still returns true and the nine shipped classes are composed as before. The list repeats one
// trait 17 times, so its length is what counts, not the number of different traits.
TEST_F(CapabilityLibraryTest, AnAmpListingTooManyTraitsIsSkipped)
{
    QJsonObject root = LoadLibraryRoot(ShippedLibraryPath());
    QJsonObject amps = root.value("amps").toObject();
    QJsonArray traits;
    for (int i = 0; i <= CapabilityLibraryService::MaxTraitsPerAmp; ++i)
        traits.append("common");
    amps.insert("tavrin.odalin.many", QJsonObject{{"ampTraits", traits}});
    root.insert("amps", amps);
    LogDelta skipped("Amp tavrin.odalin.many lists 17 traits, more than 16; skipped", 'E');
    EXPECT_TRUE(library.LoadCapabilityLibrary(root));
    EXPECT_EQ(skipped.Count(), 1);
    EXPECT_EQ(library.ComposedTraitTable().count(Q("tavrin.odalin.many")), 0u);
    EXPECT_EQ(library.ComposedTraitTable().size(), 9u);
}

// ---- the path resolver

TEST_F(CapabilityLibraryTest, ResolvePathTemplateReplacesKnownTokensOnly)
{
    // The keys are written without brackets. The last two are there to test the scan: if "[]" were
    // looked up, the empty key would turn AG/[]/ into AG/empty/, and "a[b" can match only when a
    // second opening bracket doesn't restart the token.
    const QHash<QString, QString> table{
        {"SYM_SET_GUID", "pos-1"}, {"SG_GUID", "sg-7"}, {"POS_GUID", "p-2"}, {"a[b", "inner"}, {"", "empty"}};
    struct Row {
        const char* pathTemplate;
        const char* expected;
    };
    const Row rows[] = {
        {"AG/[SYM_SET_GUID]/PositionGain", "AG/pos-1/PositionGain"},
        {"AG/[SG_GUID]/[POS_GUID]/Mute", "AG/sg-7/p-2/Mute"},            // two tokens
        {"AG/[NOPE]/[SG_GUID]", "AG/[NOPE]/sg-7"},                       // an unknown token keeps its brackets
        {"AG/[]/[SG_GUID]", "AG/[]/sg-7"},                               // "[]" is no token
        {"AG[SG_GUID]/SystemGroupDelayMs", "AGsg-7/SystemGroupDelayMs"}, // used as written
        {"AG/[SG_GUID", "AG/[SG_GUID"},                                  // no closing bracket
        {"AG/[a[b]/x", "AG/inner/x"},                                    // the token starts at the first "["
        {"AG/Venue/Mute", "AG/Venue/Mute"},
        {"", ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(CapabilityLibraryService::ResolvePathTemplate(Q(row.pathTemplate), table), row.expected)
            << row.pathTemplate;
    // With an empty table the template comes back unchanged. An unresolved token can thus be
    // recognised by the brackets left in the result, which is what the next test looks for.
    EXPECT_EQ(CapabilityLibraryService::ResolvePathTemplate(Q("AG/[SYM_SET_GUID]/PositionGain"), {}),
              "AG/[SYM_SET_GUID]/PositionGain");
    // An inserted value is never resolved again, even when it looks like a token.
    const QHash<QString, QString> tricky{{"SG_GUID", "[POS_GUID]"}, {"POS_GUID", "p"}};
    EXPECT_EQ(CapabilityLibraryService::ResolvePathTemplate(Q("AG/[SG_GUID]/[POS_GUID]"), tricky), "AG/[POS_GUID]/p");
}

TEST_F(CapabilityLibraryTest, EveryShippedTemplateResolvesWithTheEightPlaceholders)
{
    Load(ShippedLibraryPath());
    const QHash<QString, QString> table{{"CIRCUIT_GUID", "c"},  {"SYM_CIRCUIT_GUID", "sc"}, {"POS_GUID", "p"},
                                        {"SYM_SET_GUID", "ss"}, {"SECTION_ID", "s"},        {"SYM_SECTION_ID", "sy"},
                                        {"SG_GUID", "g"},       {"USER_GROUP_GUID", "u"}};
    std::vector<ActionGroupTemplate> all = library.GetVenueActionGroups();
    for (const auto& more : {library.GetUserGroupActionGroups(), library.GetSectionActionGroups()})
        all.insert(all.end(), more.begin(), more.end());
    // Position and system group templates are taken from the stored maps instead of the queries by
    // type. That way each is collected once per map, and one that no type list names is checked as
    // well.
    for (const auto& [name, actionGroup] : library.PositionConfig().actionGroups)
        all.push_back(actionGroup);
    for (const auto& [type, systemGroup] : library.SystemGroups())
        for (const auto& [name, actionGroup] : systemGroup.groupConfig.actionGroups)
            all.push_back(actionGroup);
    for (const auto& [className, traits] : library.ComposedTraitTable())
        for (const auto& [name, actionGroup] : traits.actionGroups)
            all.push_back(actionGroup);
    // Guards against a loop that has little or nothing to check. Venue, user group, section and
    // position bring 15 + 15 + 13 + 21 = 64 templates, so the count passes 100 only when system
    // group or device templates were collected too.
    ASSERT_GT(all.size(), 100u);
    for (const ActionGroupTemplate& actionGroup : all) {
        const QString path = CapabilityLibraryService::ResolvePathTemplate(actionGroup.pathTemplate, table);
        // A placeholder missing from the table would keep its brackets, so a new token in the
        // library file fails here until it is added to the table above.
        EXPECT_FALSE(path.contains('[') || path.contains(']')) << actionGroup.pathTemplate.toStdString();
        EXPECT_TRUE(path.endsWith("/" + actionGroup.name)) << path.toStdString();
        // Every template names a capability some trait defines and a definition the library has.
        EXPECT_NE(library.GetAGDefinition(actionGroup.agDefinition), nullptr) << actionGroup.name.toStdString();
        // Searches the separate traits and not the composed set of one class, because a venue or
        // position template belongs to no single class.
        bool defined = false;
        for (const auto& [traitName, trait] : library.AmpTraits())
            defined = defined || trait.capabilities.count(actionGroup.parameterCapability) != 0;
        EXPECT_TRUE(defined) << actionGroup.parameterCapability.toStdString();
    }
}

// After the load nothing writes the tables: queries and the resolver run on several threads at
// once without a lock and give every thread the same answers.
TEST_F(CapabilityLibraryTest, QueriesRunOnManyThreadsAtOnce)
{
    Load(ShippedLibraryPath());
    const QHash<QString, QString> table{{"SYM_SET_GUID", "set"}, {"POS_GUID", "pos"}};
    const std::string expected = Names(library.GetPositionActionGroups(DSA));
    // The threads only count mismatches; the one expectation is checked on the main thread after
    // they have ended. The counter is atomic because several threads may raise it at the same
    // moment.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    // The load is finished before the first thread starts, and starting a std::thread makes those
    // writes visible to it. The lambda holds references to the locals of this test, so they have
    // to outlive the threads.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                if (Names(library.GetPositionActionGroups(DSA)) != expected)
                    ++wrong;
                if (CapabilityLibraryService::ResolvePathTemplate(Q("AG/[SYM_SET_GUID]/[POS_GUID]"), table) !=
                    "AG/set/pos")
                    ++wrong;
                const ContributionGroupDefinition* gain =
                    library.GetContributionGroupDefinitionByDevice(Q("tavrin.odalin.t7"), Q("gain"));
                if (!gain || gain->basePath != "/Audio/User/Gain")
                    ++wrong;
            }
        });
    // Every thread has to be joined before the vector goes out of scope, since destroying a
    // running std::thread ends the program. For that reason no statement that can leave the test
    // early should stand between the start and this loop.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(CapabilityLibraryTest, TheProcessWideInstanceIsOne)
{
    // Compares the addresses from two calls. The other tests work on service objects of their own,
    // so they leave the shared instance alone.
    EXPECT_EQ(&CapabilityLibraryService::GetInstance(), &CapabilityLibraryService::GetInstance());
    EXPECT_EQ(SystemGroupTypeFromClassName(Q("orvex.malvent.pointsource")), std::optional<int32_t>(PS));
    // The class name is matched with its case, and an unknown one gives no value instead of a
    // default type. This differs from an unknown type name inside a trait, whose list lands under
    // RA.
    EXPECT_EQ(SystemGroupTypeFromClassName(Q("orvex.malvent.PointSource")), std::nullopt);
}

} // namespace
