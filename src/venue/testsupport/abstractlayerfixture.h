/*
 * Gives each service that the layer calls a gmock fake, and attaches the fakes to the layer for
 * the length of one test. SetUp loads the schema into the executor and then hands the layer the
 * addresses of the fakes; the test builds groups, positions and speakers through the helpers, and
 * what the layer reports lands on the fakes. Executor and layer are process-wide instances, while
 * the fakes belong to one fixture object, so TearDown must cut the link before that object dies.
 * Expectations have to be set before the calls they are meant for.
 */
#pragma once
// Shared by the abstract layer's tests: gmock fakes of the venue services the layer keeps in step,
// and a fixture over the real venue model executor with the shipped schema, the layer wired to the
// fakes. The executor registers itself under the venue model id for the life of the process, so
// each case using this runs in a process of its own, twice.

#include "venue/VenueDataModel/venuekeys.h"
#include "venue/VenueLogic/AbstractLayer/abstractlayerservices.h"
#include "venue/VenueLogic/AbstractLayer/valposition.h"
#include "venue/VenueLogic/AbstractLayer/valspeaker.h"
#include "venue/VenueLogic/AbstractLayer/valsystemgroup.h"
#include "venue/VenueLogic/AbstractLayer/valusergroup.h"
#include "venue/VenueLogic/AbstractLayer/venueabstractlayer.h"

#include "venue/VenueDataModel/venuemodelexecutor.h"

#include "controlapi/controlapiserver.h"
#include "modelcontract/interfaces/imodelinterface.h"

#include "testsupport/qttestapp.h"
#include "venuetestsupport.h"

#include "testsupport/tempfolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

// gtest finds this by argument-dependent lookup, so it has to sit in the namespace of QString, the
// global one. Inside LayerTest it would not be found when a failed comparison prints its QString
// values.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace LayerTest {

class MockDeviceCapabilities : public IDeviceCapabilities {
public:
    // Without an action set by the test this returns an empty QString, gmock's default for a class
    // type.
    MOCK_METHOD(QString, GetDeviceClassName, (const QString&), (override));
};

class MockCapabilityLibrary : public ICapabilityLibrary {
public:
    // Without an action set by the test this returns a null pointer. A test that returns a set
    // must keep it alive as long as the layer may read it, since only its address is handed over.
    MOCK_METHOD(const QSet<QString>*, GetSpeakerFeatures, (const QString&), (override));
};

class MockDeviceModelExecutor : public IDeviceModelExecutor {
public:
    MOCK_METHOD(void, CreateVeyraDevice, (const QString&, const QString&, const QString&), (override));
    MOCK_METHOD(void, DeleteVeyraDevice, (const QString&), (override));
};

class MockContributionGroups : public IContributionGroupService {
public:
    MOCK_METHOD(void, AssignHierarchicalGroups, (const VALSpeakerPtr&), (override));
    MOCK_METHOD(void, RemoveCircuit, (const QString&), (override));
    MOCK_METHOD(void, AssignUserGroup, (const VALSpeakerPtr&, const VALUserGroupPtr&), (override));
    MOCK_METHOD(void, UnassignUserGroup, (const VALSpeakerPtr&, const VALUserGroupPtr&, bool), (override));
    MOCK_METHOD(void, InitializeFromVenue, (), (override));
};

class MockEQBands : public IEQBandAllocationService {
public:
    MOCK_METHOD(void, AddCircuit, (const VALSpeakerPtr&, bool), (override));
    MOCK_METHOD(void, RemoveCircuit, (const VALSpeakerPtr&), (override));
    MOCK_METHOD(bool, DeallocateAllBandsForGroup, (const QString&, GroupLevel), (override));
    MOCK_METHOD(void, AddCircuitToUserGroup, (const QString&, const QString&, bool), (override));
    MOCK_METHOD(void, RemoveCircuitFromUserGroup, (const QString&, const QString&, bool), (override));
    // This and the two const queries below are left out of AllowStructureCalls. A test whose code
    // path asks for bands must set its own expectation, or the strict fake fails it.
    MOCK_METHOD(std::vector<std::optional<int32_t>>, GetAllocatedPhysicalBands,
                (const QString&, const QString&, const QString&), (const, override));
    MOCK_METHOD(QStringList, GetBandTypesShortForCircuit, (const QString&, const QString&), (const, override));
    MOCK_METHOD(QString, GetBandParameterPath, (const QString&, const QString&, std::optional<int32_t>, const QString&),
                (const, override));
};

class MockGroupRelationBuilder : public IGroupRelationBuilder {
public:
    MOCK_METHOD(void, RemoveUserGroupRelations, (const VALUserGroupPtr&), (override));
    MOCK_METHOD(void, UpdateUserGroupMembership, (const VALUserGroupPtr&, bool), (override));
};

class MockGroupRelationService : public IGroupRelationService {
public:
    MOCK_METHOD(void, CopyAllContributionGroupParams,
                (const VALSpeakerPtr&, const VALSpeakerPtr&, const QString&, const QString&), (override));
    MOCK_METHOD(void, CopyAllocatedEQBandValues,
                (const VALSpeakerPtr&, const QString&, const VALSpeakerPtr&, const QString&), (override));
};

// Every service as a fake: strict ones for the services that must be told of each change (an
// unexpected call fails the test), lenient ones for the capability lookups.
struct Services {
    ::testing::NiceMock<MockDeviceCapabilities> deviceCapabilities;
    ::testing::NiceMock<MockCapabilityLibrary> capabilityLibrary;
    ::testing::StrictMock<MockDeviceModelExecutor> devices;
    ::testing::StrictMock<MockContributionGroups> contributionGroups;
    ::testing::StrictMock<MockEQBands> eqBands;
    ::testing::StrictMock<MockGroupRelationBuilder> relationBuilder;
    ::testing::StrictMock<MockGroupRelationService> relationService;
    // The speakers' devices, per case: empty unless a test puts a model in.
    std::unique_ptr<IModelInterface> model;

    // Collects plain addresses of the members and passes on no ownership. The Services object must
    // therefore stay where it is and outlive the layer's use of the result.
    AbstractLayerServices Installed()
    {
        AbstractLayerServices services;
        services.deviceCapabilities = &deviceCapabilities;
        services.capabilityLibrary = &capabilityLibrary;
        services.deviceModelExecutor = &devices;
        services.contributionGroups = &contributionGroups;
        services.eqBands = &eqBands;
        services.groupRelationBuilder = &relationBuilder;
        services.groupRelationService = &relationService;
        // The slot's address is passed, not the model's. A test can fill or replace the model
        // after SetUp, and a read through the slot then finds the new one.
        services.modelSlot = &model;
        return services;
    }
    // Accepts any call of the services that follow structure changes, for tests about other things.
    void AllowStructureCalls()
    {
        using ::testing::_;
        using ::testing::AnyNumber;
        using ::testing::Return;
        // gmock tries the newest matching expectation first. Call this before a test's own
        // EXPECT_CALL lines: set afterwards, these catch-all expectations would take the calls and
        // leave the specific ones unsatisfied.
        EXPECT_CALL(devices, CreateVeyraDevice(_, _, _)).Times(AnyNumber());
        EXPECT_CALL(devices, DeleteVeyraDevice(_)).Times(AnyNumber());
        EXPECT_CALL(contributionGroups, AssignHierarchicalGroups(_)).Times(AnyNumber());
        EXPECT_CALL(contributionGroups, RemoveCircuit(_)).Times(AnyNumber());
        EXPECT_CALL(contributionGroups, AssignUserGroup(_, _)).Times(AnyNumber());
        EXPECT_CALL(contributionGroups, UnassignUserGroup(_, _, _)).Times(AnyNumber());
        EXPECT_CALL(contributionGroups, InitializeFromVenue()).Times(AnyNumber());
        EXPECT_CALL(eqBands, AddCircuit(_, _)).Times(AnyNumber());
        EXPECT_CALL(eqBands, RemoveCircuit(_)).Times(AnyNumber());
        // Without the action gmock would return false, its default for bool. Tests about other
        // things get the answer true instead.
        EXPECT_CALL(eqBands, DeallocateAllBandsForGroup(_, _)).Times(AnyNumber()).WillRepeatedly(Return(true));
        EXPECT_CALL(eqBands, AddCircuitToUserGroup(_, _, _)).Times(AnyNumber());
        EXPECT_CALL(eqBands, RemoveCircuitFromUserGroup(_, _, _)).Times(AnyNumber());
        EXPECT_CALL(relationBuilder, RemoveUserGroupRelations(_)).Times(AnyNumber());
        EXPECT_CALL(relationBuilder, UpdateUserGroupMembership(_, _)).Times(AnyNumber());
        EXPECT_CALL(relationService, CopyAllContributionGroupParams(_, _, _, _)).Times(AnyNumber());
        EXPECT_CALL(relationService, CopyAllocatedEQBandValues(_, _, _, _)).Times(AnyNumber());
    }
};

// Symmetry settings as the model stores them.
inline constexpr int32_t SymmetryOff = 0;
inline constexpr int32_t InsideOut = 1;
inline constexpr int32_t AllSame = 2;

// Typed as int32_t because NewSystemGroupData and the helpers below carry the group type as a
// number; taking the values from the enum keeps both in step.
inline constexpr int32_t RepeatingArray = static_cast<int32_t>(SystemGroupType::REPEATING_ARRAY);
inline constexpr int32_t SubwooferArray = static_cast<int32_t>(SystemGroupType::DISTRIBUTED_SUBWOOFER_ARRAY);
inline constexpr int32_t PointSource = static_cast<int32_t>(SystemGroupType::POINT_SOURCE);

// The real executor with the shipped schema, the layer empty and wired to the fakes.
class LayerFixture : public VenueTest::VenueFixture {
protected:
    void SetUp() override
    {
        // Comes first, so that the application object exists before any Qt-based set-up runs.
        CoreTest::EnsureGuiApp();
        VenueFixture::SetUp();
        executor().LoadVenueDefinition(QString::fromStdString(temp.Path()), QStringLiteral(":/venue-model.json"));
        // A missing parameter means the schema did not load. The fatal assertion leaves SetUp at
        // once and gtest skips the test body, but TearDown still runs, so it has to cope with a
        // layer that never received the fakes.
        ASSERT_TRUE(executor().HasParameter(QStringLiteral("venue/systemgroups")));
        layer().SetServices(services.Installed());
    }
    void TearDown() override
    {
        // The layer shuts down while the fakes are still attached, so calls it makes on the way
        // reach live objects. On the strict fakes such calls need an expectation too.
        layer().Shutdown();
        // The default-constructed services replace the addresses of this fixture's members. The
        // layer instance lives on after the fixture, and would otherwise keep pointers to
        // destroyed fakes.
        layer().SetServices(AbstractLayerServices());
        executor().Shutdown();
        VenueFixture::TearDown();
    }

    // Both accessors return the one instance of the process, so whatever a test leaves in it
    // outlasts the fixture object.
    static VenueModelExecutor& executor() { return VenueModelExecutor::GetInstance(); }
    static VenueAbstractLayer& layer() { return VenueAbstractLayer::GetInstance(); }
    // Reads from the executor and not from the layer's objects, so a test can compare what was
    // stored in the model with what the layer holds.
    static QString Read(const QString& path) { return executor().GetParameterString(path); }

    // The id is chosen by the caller, and MakeArray derives the ids of positions and speakers from
    // it, so it has to differ between the groups of one test.
    VALSystemGroupPtr MakeGroup(const QString& id, int32_t groupType, int32_t symmetry = SymmetryOff,
                                bool hwLinked = false)
    {
        NewSystemGroupData data;
        data.id = id;
        data.name = "Group " + id;
        data.groupType = groupType;
        data.symmetry = symmetry;
        data.hwLinked = hwLinked;
        return layer().CreateSystemGroup(data);
    }
    // Rows are positions with "orientation" 1 (taken by the kinds other than a repeating array).
    static VALPositionPtr AddPosition(const VALSystemGroupPtr& group, const QString& id, bool row = false)
    {
        NewPositionData data;
        data.id = id;
        // The owner is named by its guid in the data as well as by the object called below; both
        // must mean the same group. A null group would be dereferenced here.
        data.systemGroupId = group->GetGuid();
        data.name = "Position " + id;
        data.orientation = row ? 1 : 0;
        return group->AddPosition(data);
    }
    // A group of `sizes.size()` positions "<group>-P<i>", position i holding sizes[i] speakers
    // "<position>-S<k>" in the section.
    VALSystemGroupPtr MakeArray(const QString& id, int32_t groupType, int32_t symmetry, const std::vector<int>& sizes,
                                bool rows = false, SectionType section = SectionType::MAINS)
    {
        // For id "G" and sizes {2, 1} in the mains this makes G-P0 with G-P0-S0 and G-P0-S1, then
        // G-P1 with G-P1-S0. Empty sizes give a group without positions, and a size of 0 gives a
        // position without speakers. Calls to the strict fakes during the build need expectations
        // set beforehand.
        const VALSystemGroupPtr group = MakeGroup(id, groupType, symmetry);
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            const VALPositionPtr position = AddPosition(group, id + "-P" + QString::number(i), rows);
            AddSpeakers(position, section, sizes[i]);
        }
        return group;
    }
    // Returns just the speakers added by this call, in the order of their numbers; a count of 0
    // gives an empty list.
    static VALSpeakerList AddSpeakers(const VALPositionPtr& position, SectionType section, int count)
    {
        VALSpeakerList speakers;
        const QString type = section == SectionType::MAINS ? "Mains Model" : "Sub Model";
        // Numbering goes on from the speakers already in the section: with two mains present,
        // adding two more makes -S2 and -S3. This relies on the present ones being numbered from 0
        // without gaps.
        const int first = position->GetSpeakerCountForSection(section);
        for (int k = first; k < first + count; ++k) {
            // Sections have separate letters because each counts from 0; with a shared letter the
            // first mains and the first other speaker of a position would get the same id.
            const QString id = position->GetGuid() + (section == SectionType::MAINS ? "-S" : "-U") + QString::number(k);
            speakers.append(position->AddSpeaker(id, section, type, "Device " + id, false));
        }
        return speakers;
    }
    // Keeps the order of the list, so a comparison with expected ids checks the order as well. The
    // entries must not be null.
    static QStringList Guids(const VALSpeakerList& speakers)
    {
        QStringList guids;
        for (const VALSpeakerPtr& speaker : speakers)
            guids.append(speaker->GetGuid());
        return guids;
    }
    static QStringList Guids(const VALPositionList& positions)
    {
        QStringList guids;
        for (const VALPositionPtr& position : positions)
            guids.append(position->GetGuid());
        return guids;
    }

    // The strict fakes check their expectations when this member is destroyed, which is after
    // TearDown, so calls made during the shutdown still count.
    Services services;
    // As a member it is constructed before SetUp, which loads the venue from its path, and
    // destroyed only after TearDown has shut the executor down.
    TestSupport::TempFolder temp;
};

} // namespace LayerTest
