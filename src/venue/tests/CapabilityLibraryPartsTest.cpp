// The capability library's collaborators alone: the document's bounds, the record reader and the
// composition of an amp's traits.

#include "VenueDataModel/venuekeys.h"
#include "VenueLogic/Capabilities/capabilitydocumentbounds.h"
#include "VenueLogic/Capabilities/capabilityrecordreader.h"
#include "VenueLogic/Capabilities/traitcomposer.h"

#include "venue_testsupport/capabilitytestsupport.h"
#include "venue_testsupport/venuetestsupport.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <string>

using namespace CapabilityTest;
using VenueTest::LogDelta;

namespace {

// The logger's output is captured before its first line.
class CapturedLog : public ::testing::Test {
protected:
    void SetUp() override { HLoggerOutput::Get(); }
};
using CapabilityRecordReaderTest = CapturedLog;
using TraitComposerTest = CapturedLog;

// The group type maps are keyed by the integer value of the enum. In the dump of the composed
// traits below these two appear as "type 0" and "type 3".
constexpr int32_t RA = static_cast<int32_t>(SystemGroupType::REPEATING_ARRAY);
constexpr int32_t PS = static_cast<int32_t>(SystemGroupType::POINT_SOURCE);

// Small limits, so that each case sits right at or just past one of them.
constexpr CapabilityDocumentBounds::Limits Small{4, 3, 3, 8, 12};

// Items(3) is [0, 1, 2]. Against the limit on all values it costs four: the three items and the
// member that holds the list.
QJsonArray Items(int count)
{
    QJsonArray items;
    for (int i = 0; i < count; ++i)
        items.append(i);
    return items;
}

// The limits used here are 4 levels, 3 members, 3 items, 8 characters and 12 values. Cases come
// mostly in pairs, one at a limit and one just past it, and each failing case breaks a single
// limit so that its message is certain.
TEST(CapabilityDocumentBoundsTest, EachLimitHoldsAtItsEdgeAndRefusesPastIt)
{
    struct Case {
        const char* name;
        QJsonObject root;
        const char* error; // empty: within every limit
    };
    // The root is the first level and a plain value adds none: root, a, b and c make four, so "d"
    // may hold 1 but not an object. For the thirteen values, "a" and "b" cost 4 each; then "c", 1,
    // 2, the inner list and its 0 bring the sum to 13, and the path names that last 0.
    const Case cases[] = {
        {"three members", QJsonObject{{"a", 1}, {"b", 2}, {"c", 3}}, ""},
        {"four members", QJsonObject{{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}}, "an object of 4 members (limit 3) at /"},
        {"three items", QJsonObject{{"l", Items(3)}}, ""},
        {"four items", QJsonObject{{"l", Items(4)}}, "a list of 4 items (limit 3) at /l"},
        {"eight characters", QJsonObject{{"t", QString(8, 'x')}}, ""},
        {"nine characters", QJsonObject{{"t", QString(9, 'x')}}, "a text of 9 characters (limit 8) at /t"},
        {"a long key", QJsonObject{{QString(9, 'k'), 1}}, "a key of 9 characters at /kkkkkkkkk"},
        {"four levels", QJsonObject{{"a", QJsonObject{{"b", QJsonObject{{"c", QJsonObject{{"d", 1}}}}}}}}, ""},
        {"five levels", QJsonObject{{"a", QJsonObject{{"b", QJsonObject{{"c", QJsonObject{{"d", QJsonObject()}}}}}}}},
         "nesting deeper than 4 at /a/b/c/d"},
        {"a list as the fifth level",
         QJsonObject{{"a", QJsonObject{{"b", QJsonObject{{"c", QJsonArray{QJsonValue(QJsonArray())}}}}}}},
         "nesting deeper than 4 at /a/b/c/0"},
        // Three lists of three and their three keys: twelve values.
        {"twelve values", QJsonObject{{"a", Items(3)}, {"b", Items(3)}, {"c", Items(3)}}, ""},
        {"thirteen values", QJsonObject{{"a", Items(3)}, {"b", Items(3)}, {"c", QJsonArray{1, 2, Items(1)}}},
         "more than 12 values in all, at /c/2/0"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A new checker and a new error text for each case, so that no case can pass or fail
        // because of the one before it.
        CapabilityDocumentBounds bounds(Small);
        QString error;
        const bool within = bounds.Check(test.root, error);
        // An empty expected message stands for success. The result and the text are checked apart,
        // so a refusal must give its reason and a pass must leave the text empty.
        EXPECT_EQ(within, std::string(test.error).empty());
        EXPECT_EQ(error.toStdString(), test.error);
    }
}

TEST(CapabilityDocumentBoundsTest, TheCountStartsAgainOnEveryWalk)
{
    // This document costs exactly the 12 values allowed. A single value carried over from an
    // earlier walk would make the next one fail.
    const QJsonObject root{{"a", Items(3)}, {"b", Items(3)}, {"c", Items(3)}};
    CapabilityDocumentBounds bounds(Small);
    // The same checker is used for all three walks on purpose; a new one each time would prove
    // nothing about the count.
    for (int walk = 0; walk < 3; ++walk) {
        QString error;
        EXPECT_TRUE(bounds.Check(root, error)) << error.toStdString();
    }
}

TEST_F(CapabilityRecordReaderTest, RecordsReadTheirKeysAndDefaults)
{
    // The indexed path: "groupPath" before "bandPath"; neither leaves it empty.
    const struct {
        QJsonObject entry;
        const char* indexed;
    } groups[] = {
        {QJsonObject{{"groupPath", "Group [INDEX]"}, {"bandPath", "Band [INDEX]"}}, "Group [INDEX]"},
        {QJsonObject{{"bandPath", "Band [INDEX]"}}, "Band [INDEX]"},
        {QJsonObject{{"basePath", "/Audio"}}, ""},
    };
    for (const auto& group : groups)
        EXPECT_EQ(CapabilityRecordReader::ReadContributionGroup(group.entry).indexedPath.toStdString(), group.indexed);

    const ContributionGroupDefinition gain = CapabilityRecordReader::ReadContributionGroup(
        QJsonObject{{"basePath", "/Audio/User/Gain"}, {"parameters", QJsonObject{{"value", "Actual Level"}}}});
    EXPECT_EQ(Dump(gain), "/Audio/User/Gain |  | value=Actual Level");

    // The reference below has a group and a parameter name but no level. One warning is expected,
    // and the reference is still kept, with an empty level. The counter is made before the call
    // whose line it counts.
    LogDelta noLevel("Capability Cap has contributionGroup but missing contributionGroupLevel", 'W');
    const CapabilityDefinition capability = CapabilityRecordReader::ReadCapability(
        QStringLiteral("Cap"), QJsonObject{{"paths", QJsonArray{"/A", 7, "/B"}},
                                           {"format", "Number"},
                                           {"contributionGroup", "gain"},
                                           {"parameterName", "value"},
                                           {"combinedEQParameters", QJsonArray{"Gain", "Frequency"}}});
    EXPECT_EQ(noLevel.Count(), 1);
    EXPECT_EQ(Join(capability.paths, ";"), "/A;;/B"); // an item that is not a text reads as empty
    EXPECT_EQ(capability.format, "Number");
    // Reading through an empty optional is undefined, so the test stops here if the reference is
    // missing; the list of EQ parameters below is guarded in the same way.
    ASSERT_TRUE(capability.contributionGroupRef.has_value());
    EXPECT_EQ(capability.contributionGroupRef->parameterName, "value");
    EXPECT_EQ(capability.contributionGroupRef->contributionGroupLevel, "");
    ASSERT_TRUE(capability.combinedEQParameters.has_value());
    EXPECT_EQ(Join(*capability.combinedEQParameters), "Gain,Frequency");
    // Without a "contributionGroup" key the optional stays empty, which differs from a reference
    // whose fields are empty.
    EXPECT_FALSE(CapabilityRecordReader::ReadCapability(QStringLiteral("Plain"), QJsonObject{})
                     .contributionGroupRef.has_value());
}

TEST_F(CapabilityRecordReaderTest, TemplatesAndTypeListsJoinWithoutRepeats)
{
    // Both calls below write into this one map, as the reader adds to what the caller passes in.
    ActionGroupTemplateMap templates;
    CapabilityRecordReader::ReadActionGroups(
        QJsonObject{{"Mute", QJsonObject{{"pathTemplate", "AG/[CIRCUIT_GUID]/Mute"}, {"symmetric", false}}},
                    {"Gain", QJsonObject{{"pathTemplate", "AG/[CIRCUIT_GUID]/Gain"}, {"paramPool", "pool"}}}},
        templates);
    // A later object replaces a template of the same name whole.
    CapabilityRecordReader::ReadActionGroups(QJsonObject{{"Gain", QJsonObject{{"agDefinition", "AG_Plain"}}}},
                                             templates);
    // The second "Gain" takes the place of the first, so the two calls leave two templates, not
    // three.
    ASSERT_EQ(templates.size(), 2u);
    // A stated false is kept apart from an absent value: "Mute" holds false, while "Gain" holds
    // nothing.
    EXPECT_EQ(templates.at("Mute").symmetric, std::optional<bool>(false));
    EXPECT_FALSE(templates.at("Gain").symmetric.has_value());
    // The pool named by the first "Gain" must be gone; were the two objects merged, it would still
    // read "pool".
    EXPECT_EQ(templates.at("Gain").paramPool, "");
    EXPECT_EQ(templates.at("Gain").agDefinition, "AG_Plain");

    // The unknown name must be logged once, together with the context given by the caller, and its
    // list must not reach the config.
    LogDelta unknown("Unknown systemGroupType name: NOT_A_TYPE in context: here", 'W');
    GroupConfig config;
    // Looks the name up from the value, so the JSON key below follows the program's own table
    // instead of a spelling repeated here.
    const QString ra = SystemGroupTypeByName().key(RA);
    CapabilityRecordReader::ReadSystemGroupTypes(
        QJsonObject{{ra, QJsonArray{"Mute", "Gain", "Mute"}}, {"NOT_A_TYPE", QJsonArray{"Lost"}}}, config,
        QStringLiteral("here"));
    CapabilityRecordReader::ReadSystemGroupTypes(QJsonObject{{ra, QJsonArray{"Gain", "Delay"}}}, config,
                                                 QStringLiteral("here"));
    EXPECT_EQ(unknown.Count(), 1);
    ASSERT_EQ(config.systemGroupTypes.size(), 1u);
    // The first list, Mute, Gain, Mute, leaves Mute and Gain. The second brings Gain, already
    // there, and Delay, which goes to the end: the order is that of first appearance.
    EXPECT_EQ(Join(config.systemGroupTypes.at(RA)), "Mute,Gain,Delay");
}

// Builds a trait in which each capability has one path made from its name, so "Gain" gets "/Gain".
// The group types are taken as given.
AmpTrait Trait(std::initializer_list<const char*> capabilities, std::map<int32_t, QStringList> types)
{
    AmpTrait trait;
    for (const char* name : capabilities) {
        CapabilityDefinition capability;
        capability.paths = QStringList{QStringLiteral("/") + QString::fromLatin1(name)};
        trait.capabilities[QString::fromLatin1(name)] = capability;
    }
    trait.systemGroupTypes = std::move(types);
    return trait;
}

TEST_F(TraitComposerTest, TheLaterTraitWinsAndTypeListsJoin)
{
    std::map<QString, AmpTrait> traits;
    traits["base"] = Trait({"Gain", "Mute"}, {{RA, {"Mute", "Gain"}}});
    traits["extra"] = Trait({"Gain"}, {{RA, {"Gain", "Late"}}, {PS, {"Late"}}});
    // Both traits would otherwise carry "/Gain" for this capability, and the dump could not show
    // which of them won.
    traits["extra"].capabilities["Gain"].paths = QStringList{QStringLiteral("/Extra")};

    LogDelta conflict("Conflict: Capability 'Gain' defined in multiple traits for device 'dev' (traits: extra)", 'X');
    // A trait name that is not in the table is reported and the composition goes on: "extra",
    // which comes after "ghost", still takes effect, and "ghost" stays in the list of trait names.
    LogDelta ghost("Trait 'ghost' referenced by device 'dev' not found in ampTraits", 'X');
    const ComposedTraits composed =
        TraitComposer(traits).Compose(QStringList{"base", "ghost", "extra"}, QStringLiteral("dev"));
    EXPECT_EQ(conflict.Count(), 1);
    EXPECT_EQ(ghost.Count(), 1);
    // For the first type, base gives Mute and Gain, and extra adds only Late because Gain is
    // already there. The second type comes from extra alone. "Gain" has the path of the later
    // trait, and "Mute" is kept from base.
    EXPECT_EQ(Dump(composed), "traits base,ghost,extra\n"
                              "capability Gain paths=/Extra\n"
                              "capability Mute paths=/Mute\n"
                              "type 0 Mute,Gain,Late\n"
                              "type 3 Late\n");

    // What each trait costs a composition: its table entries and the names of its type lists.
    EXPECT_EQ(TraitComposer::EntriesOf(traits["base"]), 4u);
    // One capability, two names in the first type list and one in the second make 4. For base it
    // is two capabilities and two names; the type lists themselves are not counted.
    EXPECT_EQ(TraitComposer::EntriesOf(traits["extra"]), 4u);
    EXPECT_EQ(TraitComposer::EntriesOf(AmpTrait()), 0u);
}

TEST_F(TraitComposerTest, BrokenReferencesAreReportedOnce)
{
    ComposedTraits composed;
    ContributionGroupDefinition gain;
    // The group has a single role, "value"; the references below either use it or miss it.
    gain.parameters["value"] = "Actual Level";
    composed.contributionGroups["gain"] = gain;
    // Only the group and the parameter vary between the cases. The level is the same in all, so it
    // cannot cause a difference between them.
    const auto reference = [](const char* group, const char* parameter) {
        CapabilityDefinition capability;
        capability.contributionGroupRef = ContributionGroupReference{
            QString::fromLatin1(group), QStringLiteral("Venue"), QString::fromLatin1(parameter)};
        return capability;
    };
    composed.capabilities["Good"] = reference("gain", "value");
    // The parameter "value" does exist in the group "gain", so the missing group "echo" is the one
    // thing wrong with this reference.
    composed.capabilities["Orphan"] = reference("echo", "value");
    // Here the group is found but has no role "valueMs", which must give the other message.
    composed.capabilities["WrongRole"] = reference("gain", "valueMs");
    // With no reference there is nothing to resolve, so this capability must pass without a
    // report.
    composed.capabilities["NoReference"] = CapabilityDefinition();

    // This text is common to both kinds of report. Its count of 2 shows that each broken reference
    // is reported once and that "Good" and "NoReference" are not reported at all.
    LogDelta any("in device 'dev' references", 'X');
    LogDelta orphan("Capability 'Orphan' in device 'dev' references undefined contribution group 'echo'", 'X');
    LogDelta wrongRole(
        "Capability 'WrongRole' in device 'dev' references parameter 'valueMs' not found in contribution group 'gain'",
        'X');
    // This line is expected once even though two references are reported, so it must not be read
    // as a sign that every reference was resolved.
    LogDelta passed("Validation passed for device dev", 'D');
    TraitComposer::Validate(composed, QStringLiteral("dev"));
    EXPECT_EQ(any.Count(), 2);
    EXPECT_EQ(orphan.Count(), 1);
    EXPECT_EQ(wrongRole.Count(), 1);
    EXPECT_EQ(passed.Count(), 1);
}

} // namespace
