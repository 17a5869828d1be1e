// The device model executor on real simulated loudspeakers built from the project's files: each
// created device is named with its qnid, batches of one type, the size check of a batch, an unknown
// speaker type passed on with no files, deletion, the device events on the internal bus, and the
// model an executor is handed being the one it reaches. Each case builds its own executor.
#include "venue_testsupport/venueservicesfixture.h"

#include "controlapi/controlapiserver.h"
#include "controlapi/internaleventbus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace VenueServicesTest;
using VenueTest::LogDelta;

namespace {

// Every device created and deleted event on the bus since the last Clear; the bus keeps its
// receivers for the life of the process.
class DeviceEvents : public InternalEventHandler {
public:
    static DeviceEvents& Get()
    {
        static DeviceEvents* events = [] {
            auto* created = new DeviceEvents;
            InternalEventBus::GetInstance().Register(InternalEventType::DeviceCreated, created);
            InternalEventBus::GetInstance().Register(InternalEventType::DeviceDeleted, created);
            return created;
        }();
        return *events;
    }
    void HandleEvent(const InternalEvent& event) override
    {
        if (const auto* createdEvent = dynamic_cast<const DeviceCreatedEvent*>(&event))
            created.push_back(createdEvent->GetGuid().toStdString());
        else if (const auto* deletedEvent = dynamic_cast<const DeviceDeletedEvent*>(&event))
            deleted.push_back(deletedEvent->GetGuid().toStdString());
    }
    void Clear()
    {
        created.clear();
        deleted.clear();
    }
    std::vector<std::string> created;
    std::vector<std::string> deleted;
};

class DeviceModelExecutorTest : public VenueServicesFixture {
protected:
    void SetUp() override
    {
        VenueServicesFixture::SetUp();
        DeviceEvents::Get().Clear();
        executor.SetSpeakerModelFiles(tables.get());
    }
    DeviceModelExecutor& devices() { return executor; }
    static DeviceEvents& events() { return DeviceEvents::Get(); }
    std::string Name(const std::string& guid) { return model->Value(guid, "/configuration/device/name", "variant"); }

    DeviceModelExecutor executor{ControlApiServer::GetInstance().GetModelInterface()};
};

TEST_F(DeviceModelExecutorTest, ACreatedDeviceIsBuiltFromItsTypesFilesAndNamedWithItsQnid)
{
    devices().CreateVeyraDevice("D1", "ARRAY-MODEL-B", "Flown left 3");
    ASSERT_TRUE(model->HasDevice("D1"));
    EXPECT_EQ(Name("D1"), "Flown left 3");
    ASSERT_EQ(model->builds.size(), 1u);
    EXPECT_EQ(model->builds[0].name, "D1");
    EXPECT_EQ(model->builds[0].designFile, ResourcesDir() + "/DefinitionFiles/OdalinDesignFiles/OdalinDesign_T7.xml");
    EXPECT_EQ(model->builds[0].objectFiles.size(), 9u);
    EXPECT_EQ(events().created, std::vector<std::string>{"D1"});
    // The name went in the "variant" format.
    ASSERT_FALSE(model->writeLog.empty());
    EXPECT_EQ(model->writeLog.back().path, "/configuration/device/name");
    EXPECT_EQ(model->writeLog.back().formatName, "variant");

    devices().DeleteVeyraDevice("D1");
    EXPECT_FALSE(model->HasDevice("D1"));
    EXPECT_EQ(events().deleted, std::vector<std::string>{"D1"});
}

TEST_F(DeviceModelExecutorTest, AnUnknownTypeReachesTheModelWithNoFilesAndCreatesNothing)
{
    LogDelta failed("CreateVeyraDevice() failed", 'E');
    devices().CreateVeyraDevice("D2", "NO-SUCH-MODEL", "Nowhere");
    EXPECT_EQ(failed.Count(), 1);
    ASSERT_EQ(model->builds.size(), 1u);
    EXPECT_EQ(model->builds[0].guid, "D2");
    EXPECT_EQ(model->builds[0].designFile, "");
    EXPECT_TRUE(model->builds[0].objectFiles.empty());
    EXPECT_FALSE(model->HasDevice("D2"));
    EXPECT_TRUE(events().created.empty());
    EXPECT_EQ(model->writes, 0); // no name without a device
}

TEST_F(DeviceModelExecutorTest, ABatchNamesEachDeviceWithItsOwnQnid)
{
    EXPECT_TRUE(devices().CreateVeyraDevices({"B1", "B2", "B3"}, {"Sub 1", "Sub 2", "Sub 3"}, "SUB-MODEL-A"));
    EXPECT_EQ(model->batchBuilds, 1);
    EXPECT_EQ(Name("B1"), "Sub 1");
    EXPECT_EQ(Name("B2"), "Sub 2");
    EXPECT_EQ(Name("B3"), "Sub 3");
    EXPECT_EQ(events().created, (std::vector<std::string>{"B1", "B2", "B3"}));

    // A GUID taken already fails the batch, which then makes nothing: the new device it built goes
    // again (it would back no speaker), the one that was there stays as it was, and no name is
    // written.
    const long writes = model->writes;
    LogDelta failed("CreateVeyraDevices() failed", 'E');
    EXPECT_FALSE(devices().CreateVeyraDevices({"B3", "B4"}, {"Again", "Sub 4"}, "SUB-MODEL-A"));
    EXPECT_EQ(failed.Count(), 1);
    EXPECT_FALSE(model->HasDevice("B4"));
    EXPECT_EQ(model->deleted, std::vector<std::string>{"B4"});
    EXPECT_TRUE(model->HasDevice("B3"));
    EXPECT_EQ(model->writes, writes);
    EXPECT_EQ(Name("B3"), "Sub 3");
}

TEST_F(DeviceModelExecutorTest, ListsOfDifferentLengthsCreateNothingAndAnEmptyBatchNamesNothing)
{
    LogDelta sizes("CreateVeyraDevicesBatched() failed with different sized guid 3 and qnid 2 lists", 'E');
    EXPECT_FALSE(devices().CreateVeyraDevices({"C1", "C2", "C3"}, {"One", "Two"}, "SUB-MODEL-A"));
    EXPECT_EQ(sizes.Count(), 1);
    EXPECT_TRUE(model->builds.empty());
    EXPECT_EQ(model->batchBuilds, 0);
    EXPECT_FALSE(model->HasDevice("C1"));

    EXPECT_TRUE(devices().CreateVeyraDevices({}, {}, "SUB-MODEL-A"));
    EXPECT_EQ(model->batchBuilds, 1);
    EXPECT_EQ(model->writes, 0);
    EXPECT_TRUE(events().created.empty());
}

// Asked before a structure edit makes anything: a type is buildable when its record names a design
// file and its files are all there.
TEST_F(DeviceModelExecutorTest, ATypeHasDeviceFilesOnlyWhenItsRecordsFilesAreThere)
{
    struct Tables : ISpeakerModelFiles {
        const ISpeakerModelFiles& shipped;
        explicit Tables(const ISpeakerModelFiles& shipped) : shipped(shipped) {}
        SpeakerModelFiles GetByDeviceName(const QString& speakerType) const override
        {
            SpeakerModelFiles files = shipped.GetByDeviceName("SUB-MODEL-A");
            if (speakerType == "NO-DESIGN")
                files.designFile = "/nonexistent/design.xml";
            else if (speakerType == "NO-OBJECT")
                files.objectFiles.push_back("/nonexistent/object.xml");
            else if (speakerType != "SUB-MODEL-A")
                return shipped.GetByDeviceName(speakerType);
            return files;
        }
    } tables(*this->tables);
    devices().SetSpeakerModelFiles(&tables);
    const struct {
        const char* type;
        bool buildable;
    } cases[] = {{"SUB-MODEL-A", true}, {"ARRAY-MODEL-B", true}, {"NO-SUCH-MODEL", false},
                 {"", false},           {"NO-DESIGN", false},    {"NO-OBJECT", false}};
    for (const auto& c : cases)
        EXPECT_EQ(devices().HasDeviceFiles(c.type), c.buildable) << c.type;
    devices().SetSpeakerModelFiles(this->tables.get());
}

TEST_F(DeviceModelExecutorTest, AGuidThatCouldLeaveTheStorageRootIsNotDeleted)
{
    LogDelta failed("DeleteVeyraDevice() failed", 'E');
    devices().DeleteVeyraDevice("../elsewhere");
    EXPECT_EQ(failed.Count(), 1);
    EXPECT_TRUE(model->deleted.empty());
    EXPECT_TRUE(events().deleted.empty());
}

} // namespace

TEST_F(DeviceModelExecutorTest, DevicesAreMadeThroughTheModelItWasHandedAndNoneOnceThatModelIsGone)
{
    auto created = std::make_unique<VeyraDeviceModel>();
    VeyraDeviceModel* own = created.get();
    std::unique_ptr<IModelInterface> slot = std::move(created);
    DeviceModelExecutor handed(slot);
    handed.SetSpeakerModelFiles(tables.get());

    ASSERT_TRUE(handed.CreateVeyraDevices({"H1", "H2"}, {"Left", "Right"}, "ARRAY-MODEL-B"));
    EXPECT_TRUE(own->HasDevice("H1"));
    EXPECT_EQ(own->Value("H2", "/configuration/device/name", "variant"), "Right");
    EXPECT_FALSE(model->HasDevice("H1")) << "the server's model is not the one it was handed";
    EXPECT_EQ(events().created, (std::vector<std::string>{"H1", "H2"}));
    handed.DeleteVeyraDevice("H1");
    EXPECT_FALSE(own->HasDevice("H1"));
    EXPECT_TRUE(own->HasDevice("H2"));

    // The slot emptied: nothing is made, nowhere, and the batch says so.
    slot.reset();
    events().Clear();
    handed.CreateVeyraDevice("H3", "ARRAY-MODEL-B", "Gone");
    EXPECT_FALSE(handed.CreateVeyraDevices({"H4"}, {"Gone too"}, "ARRAY-MODEL-B"));
    EXPECT_FALSE(model->HasDevice("H3"));
    EXPECT_FALSE(model->HasDevice("H4"));
    EXPECT_TRUE(events().created.empty());
}
