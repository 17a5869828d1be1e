// The parts under the design import on their own, without a topic or a venue of speakers: the
// loaded design and its correlation with the workspace, and the limits of what an import makes.

#include "sgftestsupport.h"

#include "files/SGF/sgfdesigncorrelation.h"
#include "files/SGF/sgfimportlimits.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace SgfTest;

namespace {

// Loads a fixture design into an SgfDesignCorrelation and checks its two views: the listed groups
// in document order and the copy indexed by id. The correlation tests parse first, note imports by
// group id with a workspace id and a hash, and then have the flags on the listed groups worked out
// from those notes. Separate tests cover the version comparison, the number of loudspeakers an
// import would make and the refusal when the device count grows.
class SgfDesignCorrelationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Member construction leaves the library empty, so it is filled here before the first
        // design is parsed.
        LoadShippedLibrary(library);
        correlation.ParseSgfFile(QJsonDocument(Design("design.resn")), "design.resn", "/designs");
    }
    // Ids in document order, taken from the published list and not from the index, so the two can
    // be compared.
    QStringList ListedIds() const
    {
        QStringList ids;
        for (const SgfSystemGroup& group : correlation.Data().groups)
            ids.append(group.id);
        return ids;
    }
    // Declaration order matters: the venue is built from the library and the correlation from the
    // venue, and destruction runs the other way round.
    CapabilityLibraryService library;
    const SgfVenue venue = ProcessSgfVenue(library);
    SgfDesignCorrelation correlation{venue};
};

TEST_F(SgfDesignCorrelationTest, TheDesignIsIndexedByIdAndItsIndexedCopyChangesAlone)
{
    const QStringList listed = ListedIds();
    // Two empty lists would compare equal below, so an empty design has to stop the test here.
    ASSERT_FALSE(listed.isEmpty());
    // Both sides are sorted because the order of the keys is not what is tested. A duplicate id in
    // the list would still show, since it has a single key in the index.
    QStringList indexed = correlation.ParsedGroups().keys();
    QStringList sorted = listed;
    sorted.sort();
    indexed.sort();
    EXPECT_EQ(indexed, sorted);
    EXPECT_EQ(correlation.Data().fileName, "design.resn");
    EXPECT_EQ(correlation.Data().filePath, "/designs");
    EXPECT_EQ(correlation.Data().iconKey, "resonelIcon");

    // The pointer leads into the index itself, so a write through it is seen by a later
    // ParsedGroups() call.
    SgfSystemGroup* group = correlation.ParsedGroup("g-array");
    ASSERT_NE(group, nullptr);
    const QString name = group->name;
    group->name = "changed";
    EXPECT_EQ(correlation.ParsedGroups().value("g-array").name, "changed");
    // The published list keeps what the design says.
    ASSERT_NE(correlation.ListedGroup("g-array"), nullptr);
    EXPECT_EQ(correlation.ListedGroup("g-array")->name, name);
    // An unknown id gives null from both lookups, so callers must test the result.
    EXPECT_EQ(correlation.ParsedGroup("no-such-group"), nullptr);
    EXPECT_EQ(correlation.ListedGroup("no-such-group"), nullptr);
}

TEST_F(SgfDesignCorrelationTest, ADocumentPastItsBoundsLeavesTheLoadedDesign)
{
    const QStringList before = ListedIds();
    QJsonArray groups;
    // Counting up to and including MaxGroups makes one group too many.
    for (int i = 0; i <= SgfJsonUtil::MaxGroups; ++i)
        groups.append(QJsonObject{{"id", QString::number(i)}, {"name", "g"}, {"type", "SuspendedArray"}});
    // The other file name and folder would show up below if the refused document were taken over
    // in part.
    correlation.ParseSgfFile(QJsonDocument(QJsonObject{{"groups", groups}}), "huge.krt3", "/elsewhere");
    EXPECT_EQ(ListedIds(), before);
    EXPECT_EQ(correlation.Data().fileName, "design.resn");
    EXPECT_NE(correlation.ParsedGroup("g-array"), nullptr);

    // A document within its bounds replaces the design whole.
    correlation.ParseSgfFile(QJsonDocument(QJsonObject{{"groups", QJsonArray()}}), "empty.krt3", "/elsewhere");
    EXPECT_TRUE(correlation.Data().groups.isEmpty());
    EXPECT_TRUE(correlation.ParsedGroups().isEmpty());
    // The icon key comes with the new file name: ".krt3" gives "krtIcon" where ".resn" gave
    // "resonelIcon".
    EXPECT_EQ(correlation.Data().iconKey, "krtIcon");
}

TEST_F(SgfDesignCorrelationTest, TheFlagsFollowTheImportsNotedAndARebuildReadsTheWorkspace)
{
    // Noting the design's own hash makes "g-array" up to date; the differing hash noted for "g-ps"
    // means an update is available, and "g-psa" is not noted at all.
    const QString arrayHash = correlation.ListedGroup("g-array")->md5hash;
    correlation.NoteImportedGroup("g-array", "ws-1");
    correlation.NoteImportHash("g-array", arrayHash);
    correlation.NoteImportedGroup("g-ps", "ws-2");
    correlation.NoteImportHash("g-ps", "a hash of an older design");
    correlation.SetInWorkspaceFlags();

    const struct {
        const char* id;
        bool inWorkspace;
        bool updateAvailable;
    } cases[] = {
        {"g-array", true, false},
        {"g-ps", true, true},
        {"g-psa", false, false},
    };
    for (const auto& c : cases) {
        const SgfSystemGroup* group = correlation.ListedGroup(c.id);
        ASSERT_NE(group, nullptr) << c.id;
        EXPECT_EQ(group->inWorkspace, c.inWorkspace) << c.id;
        EXPECT_EQ(group->updateAvailable, c.updateAvailable) << c.id;
        // The workspace holds no group under the noted GUIDs: none can be refreshed.
        EXPECT_FALSE(group->refreshSupported) << c.id;
        EXPECT_EQ(correlation.InWorkspace(c.id), c.inWorkspace) << c.id;
    }
    EXPECT_EQ(correlation.WorkspaceGroupOf("g-array"), nullptr);
    EXPECT_FALSE(correlation.IsGroupRefreshCompatible("g-array"));

    // An empty workspace has no imported groups.
    correlation.RefreshWorkspaceImportGuids();
    // The notes made above are gone, so the rebuild replaces the caches and does not add to them.
    EXPECT_TRUE(correlation.ImportGuidCache().isEmpty());
    EXPECT_TRUE(correlation.ImportHashes().isEmpty());

    // Noted again because the rebuild has just emptied the cache; otherwise Clear would have
    // nothing to forget.
    correlation.NoteImportedGroup("g-array", "ws-1");
    correlation.Clear();
    EXPECT_FALSE(correlation.InWorkspace("g-array"));
    EXPECT_TRUE(correlation.Data().groups.isEmpty());
    EXPECT_EQ(correlation.ParsedGroup("g-array"), nullptr);
}

// The parts are compared from the left as whole numbers: "2.10" passes because 10 exceeds 1, and
// "10.0" passes although it sorts before "2.1" as text. An empty version is below any bound asked
// here.
TEST(SgfDesignVersionTest, VersionsCompareAsNumbers)
{
    const struct {
        const char* version;
        bool atLeast21;
    } cases[] = {
        {"2.1", true}, {"2.1.0", true}, {"2.10", true}, {"10.0", true}, {"2.0", false}, {"1.9.9", false}, {"", false},
    };
    for (const auto& c : cases) {
        // A new correlation for each case keeps a version from an earlier parse out of the result.
        const SgfVenue venue = ProcessSgfVenue();
        SgfDesignCorrelation correlation(venue);
        correlation.ParseSgfFile(
            QJsonDocument(QJsonObject{{"fileinfo", QJsonObject{{"version", c.version}}}, {"groups", QJsonArray()}}),
            "design.krt3", "/designs");
        EXPECT_EQ(correlation.IsFileVersionAtLeast("2.1"), c.atLeast21) << c.version;
    }
}

// Makes one position per count, filled with default speakers: {3, 1, 0} gives three positions, the
// last one empty.
SgfSystemGroup GroupOf(const char* type, std::initializer_list<int> speakersPerPosition)
{
    SgfSystemGroup group;
    group.type = QString::fromLatin1(type);
    for (int count : speakersPerPosition) {
        SgfPosition position;
        for (int i = 0; i < count; ++i)
            position.speakers.append(SgfSpeaker());
        group.positions.append(position);
    }
    return group;
}

// A linked position gets the larger of the first position's count and its own: {3, 1, 0} makes 3 +
// 3 + 3 = 9, and {1, 4} makes 1 + 4 = 5. Unlinked subwoofers keep their own counts, 3 + 1 + 0 = 4.
TEST(SgfImportLimitsTest, AnImportMakesTheFirstPositionsSpeakersOnEveryLinkedPosition)
{
    const struct {
        const char* name;
        SgfSystemGroup group;
        bool hwLinked;
        qsizetype speakers;
    } cases[] = {
        {"no positions", GroupOf("SuspendedArray", {}), false, 0},
        {"array: linked", GroupOf("SuspendedArray", {3, 1, 0}), false, 9},
        {"array: a later position larger", GroupOf("SuspendedArray", {1, 4}), false, 5},
        {"subwoofers unlinked: their own", GroupOf("SubwooferArray", {3, 1, 0}), false, 4},
        {"subwoofers linked", GroupOf("SubwooferArray", {3, 1, 0}), true, 9},
        {"point source: linked", GroupOf("PointSource", {2, 0}), false, 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SgfImportLimits::SpeakersOfImport(c.group, c.hwLinked), c.speakers) << c.name;
}

TEST(SgfImportLimitsTest, OnlyGrowthIsHeldAgainstTheDeviceCap)
{
    // No model client here: any growth is refused, with its reason; none needs no client.
    EXPECT_EQ(SgfImportLimits::CapRefusal(VenueAbstractLayer::GetInstance(), 0), QString());
    // The last argument is set against the loudspeakers to be made: 3 against 3 and 2 against 5
    // are no growth, so the refusal text stays empty.
    EXPECT_EQ(SgfImportLimits::CapRefusal(VenueAbstractLayer::GetInstance(), 3, 3), QString());
    EXPECT_EQ(SgfImportLimits::CapRefusal(VenueAbstractLayer::GetInstance(), 2, 5), QString());
    // Growing from 1 to 4 is refused, and the text names the full 4, not the difference of 3.
    EXPECT_EQ(SgfImportLimits::CapRefusal(VenueAbstractLayer::GetInstance(), 4, 1),
              "Import refused: its 4 loudspeakers are simulated devices, and no model client");
}

} // namespace
