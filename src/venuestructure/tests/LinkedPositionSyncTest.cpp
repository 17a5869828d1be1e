// The linked-position sync on its own, with a placement, a copier and band copies of its own, on
// real simulated loudspeakers built from the project's files: a following position takes the
// reference's speakers and settings, mirrored in an inside-out row, and asks its own band copies
// for the band structure. Each case runs twice in a process of its own (see
// venueservicesfixture.h).
#include "venue_testsupport/venueservicesfixture.h"

#include "controlapi/parameters/parameterservice.h"

#include "GroupRelations/linkedpositionsync.h"
#include "GroupRelations/newspeakerplacement.h"
#include "GroupRelations/speakersettingscopier.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace VenueServicesTest;
using VenueTest::LogDelta;

namespace {

// Both rounds of the first test give their group this symmetry type, so the difference in speaker
// order between them comes from the mirror argument alone.
constexpr int32_t InsideOut = 1;

// Records the band structure copies asked for.
class BandCopyRecorder : public IEQBandCopies {
public:
    // The two levels are dropped, so a test sees which ids were passed but not at which level. The
    // constant true tells the caller that the copy worked.
    bool CopyAllocatedReadWriteBands(const QString& sourceGroupId, GroupLevel, const QString& targetGroupId,
                                     GroupLevel) override
    {
        calls.push_back("copy " + sourceGroupId.toStdString() + " " + targetGroupId.toStdString());
        return true;
    }
    void CopyBandsOrder(const QString& referenceGroupId, const QString& newGroupId, GroupLevel) override
    {
        calls.push_back("order " + referenceGroupId.toStdString() + " " + newGroupId.toStdString());
    }
    // One list for both kinds of call, so that a comparison also covers how copies and
    // realignments follow one another.
    std::vector<std::string> calls;
};

class LinkedPositionSyncTest : public VenueServicesWithEQFixture {
protected:
    // A speaker's circuit group carries the speaker's own guid, hence the guid passed twice. The
    // slot number is looked up for each speaker: index 4 gives "/Audio/User/Gain/Group 4/Actual
    // Level".
    std::string CircuitGainPath(const VALSpeakerPtr& speaker)
    {
        const std::optional<int32_t> index = cg().GetAssignedIndex(speaker->GetGuid(), speaker->GetGuid());
        EXPECT_TRUE(index.has_value()) << speaker->GetGuid().toStdString();
        return "/Audio/User/Gain/Group " + std::to_string(index.value_or(0)) + "/Actual Level";
    }
    // Keeps the position's speaker order, so comparing two of these lists checks the order of the
    // speakers as well as their gains.
    std::vector<std::string> CircuitGains(const VALPositionPtr& position)
    {
        std::vector<std::string> gains;
        for (const VALSpeakerPtr& speaker : position->GetSpeakers())
            gains.push_back(model->Value(speaker->GetGuid().toStdString(), CircuitGainPath(speaker)));
        return gains;
    }
    // A row of three speakers with circuit gains -1, -2, -3.
    VALPositionPtr Reference(const VALSystemGroupPtr& group, const QString& id)
    {
        const VALPositionPtr position = AddPosition(group, id);
        position->SetIsRow(true);
        for (int i = 1; i <= 3; ++i) {
            // The name counts on from the speakers already in the layer, which keeps the rows made
            // here apart: with six present, the next one is named 106.
            const VALSpeakerPtr speaker =
                AddSpeaker(position, id + QString::number(i), QString::number(100 + layer().GetAllSpeakers().size()));
            // Three different gains make a reversed row visible; with equal ones, mirrored and
            // unmirrored results would look the same.
            EXPECT_TRUE(model->SetParameter(speaker->GetGuid().toStdString(), CircuitGainPath(speaker),
                                            "-" + std::to_string(i), "number"));
        }
        return position;
    }

    // Made after the fixture's set-up, so that the log is captured from its first line.
    void SetUp() override
    {
        VenueServicesWithEQFixture::SetUp();
        copier = std::make_unique<SpeakerSettingsCopier>(
            ControlApiServer::GetInstance().GetModelInterface(), ParameterService::GetInstance(),
            CapabilityLibraryService::GetInstance(), ContributionGroupService::GetInstance());
        copier->SetEQBands(&eq());
        placement = std::make_unique<NewSpeakerPlacement>(
            VenueModelExecutor::GetInstance(), DeviceModelExecutor::GetInstance(), VenueAbstractLayer::GetInstance(),
            *copier, [this] { return QStringLiteral("L%1").arg(++next); });
        // The sync starts without band copies. The second test relies on this for its first call
        // and sets a recorder only afterwards.
        sync = std::make_unique<LinkedPositionSync>(VenueAbstractLayer::GetInstance(), *copier, *placement);
    }

    // Members are destroyed in reverse order of declaration: the sync goes first, then the
    // placement, whose id source uses the counter, and last the copier handed to both.
    std::unique_ptr<SpeakerSettingsCopier> copier;
    int next = 0;
    std::unique_ptr<NewSpeakerPlacement> placement;
    std::unique_ptr<LinkedPositionSync> sync;
};

TEST_F(LinkedPositionSyncTest, AFollowingPositionTakesTheSpeakersAndTheirSettingsMirroredInAnInsideOutRow)
{
    for (const bool mirror : {false, true}) {
        SCOPED_TRACE(mirror ? "mirrored" : "in order");
        const QString id = mirror ? "M" : "O";
        const VALSystemGroupPtr group = MakeGroup(id);
        group->SetSymmetryType(InsideOut);
        const VALPositionPtr source = Reference(group, id + "S");
        const VALPositionPtr target = AddPosition(group, id + "T");
        // Read before the sync, so the expected gains are those of the untouched source.
        const std::vector<std::string> gains = CircuitGains(source);
        ASSERT_EQ(gains.size(), 3u);
        // The counter runs on through both rounds, so only the difference tells how many ids this
        // sync drew.
        const int before = next;

        sync->SyncLinkedPosition(source, target, mirror, false, false);

        // Only the source was made a row, so the target must have got this from the sync.
        EXPECT_TRUE(target->IsRow());
        ASSERT_EQ(target->GetSpeakerCount(), 3);
        EXPECT_EQ(next - before, 3); // ids from the placement it was given
        for (const VALSpeakerPtr& speaker : target->GetSpeakers())
            EXPECT_EQ(speaker->GetSpeakerType(), source->GetSpeakers().front()->GetSpeakerType());
        // The source holds -1, -2, -3: unmirrored the target reads the same, mirrored it reads -3,
        // -2, -1.
        EXPECT_EQ(CircuitGains(target), mirror ? (std::vector<std::string>{gains[2], gains[1], gains[0]}) : gains);
    }
}

TEST_F(LinkedPositionSyncTest, TheBandStructureGoesToItsOwnBandCopiesAndWithoutThemIsLogged)
{
    const VALSystemGroupPtr group = MakeGroup("G");
    const VALPositionPtr source = Reference(group, "S");
    const VALPositionPtr target = AddPosition(group, "T");

    {
        LogDelta missing("SyncLinkedPosition() has no band copies: band structure not copied", 'W');
        // The last argument asks for the band structure. Without band copies only that part is
        // left out: the warning comes once and the three speakers are still made.
        sync->SyncLinkedPosition(source, target, false, false, true);
        EXPECT_EQ(missing.Count(), 1);
        EXPECT_EQ(target->GetSpeakerCount(), 3);
    }

    BandCopyRecorder recorder;
    sync->SetBandCopies(&recorder);
    LogDelta missing("SyncLinkedPosition() has no band copies", 'W');
    // The target already holds three speakers from the call above, so from here on the sync works
    // on a filled position.
    sync->SyncLinkedPosition(source, target, false, false, false);
    EXPECT_TRUE(recorder.calls.empty()); // no EQ asked for
    sync->SyncLinkedPosition(source, target, false, false, true);
    // The list was empty before this call, so it holds this sync alone, and comparing it whole
    // also rules out extra calls. Section ids are the position id with a suffix, S becoming
    // S_MAINS.
    EXPECT_EQ(recorder.calls,
              (std::vector<std::string>{"copy S T", "order S T", "copy S_MAINS T_MAINS", "order S_MAINS T_MAINS",
                                        "order S T"})); // the position realigned after its sections
    EXPECT_EQ(missing.Count(), 0);
    // The recorder is local to this test body, while the sync lives until the fixture is
    // destroyed, so the pointer is taken back before the recorder goes.
    sync->SetBandCopies(nullptr);
}

} // namespace
