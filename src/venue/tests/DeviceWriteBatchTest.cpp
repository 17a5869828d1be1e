// Writes gathered in a DeviceWriteBatch end where the same writes through the parameter service
// one by one end, on real simulated loudspeakers: each device's writes reach the model as one list,
// the venue model (a source of the service's own) is written through the service, and a device the
// model does not hold leaves the others written. Each case runs twice in a process of its own (see
// venueservicesfixture.h).
#include "venue_testsupport/venueservicesfixture.h"

#include "venue/VenueLogic/DeviceModel/devicewritebatch.h"

#include "controlapi/parameters/parameterservice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace VenueServicesTest;

namespace {

// Picks which setter pair a write goes through; OneByOne and Gather each switch on it, so a new
// value needs a case in both.
enum class Kind { Text, Integer, Number };

// One row of a case table, filled by position. Text rows use text and leave number at 0; Integer
// and Number rows put "" in text just to reach number, as in {Kind::Number, path, "", 12.25}.
struct Write {
    Kind kind;
    std::string path;
    std::string text;
    double number = 0;
};

// The reference side of the comparison: each write goes straight to the parameter service with the
// setter for its kind. The cast for Integer drops any fraction, so those rows hold whole numbers.
void OneByOne(const std::string& device, const Write& write)
{
    ParameterService& parameters = ParameterService::GetInstance();
    switch (write.kind) {
    case Kind::Text:
        parameters.SetStringValue(device, write.path, write.text);
        break;
    case Kind::Integer:
        parameters.SetIntegerValue(device, write.path, static_cast<int32_t>(write.number));
        break;
    case Kind::Number:
        parameters.SetNumberValue(device, write.path, write.number);
        break;
    }
}

// Mirrors OneByOne setter for setter, with the same cast. If the two mapped a kind differently,
// the devices would be compared after different writes.
void Gather(DeviceWriteBatch& batch, const std::string& device, const Write& write)
{
    switch (write.kind) {
    case Kind::Text:
        batch.SetString(device, write.path, write.text);
        break;
    case Kind::Integer:
        batch.SetInteger(device, write.path, static_cast<int32_t>(write.number));
        break;
    case Kind::Number:
        batch.SetNumber(device, write.path, write.number);
        break;
    }
}

class DeviceWriteBatchTest : public VenueServicesFixture {
protected:
    // Puts two speakers in the same position, so what later differs between ONE and BATCH comes
    // from the way they were written. The base SetUp runs before anything is added.
    void SetUp() override
    {
        VenueServicesFixture::SetUp();
        const VALPositionPtr position = AddPosition(MakeGroup("G"), "P");
        AddSpeaker(position, "ONE", "Left 1");
        AddSpeaker(position, "BATCH", "Left 2");
    }
    // Reads any parameter as text whatever kind wrote it, so one string comparison serves for
    // texts, integers and numbers.
    std::string Read(const std::string& device, const std::string& path)
    {
        return ParameterService::GetInstance().GetStringValue(device, path);
    }
};

TEST_F(DeviceWriteBatchTest, EachDevicesListEndsWhereTheWritesOneByOneEnd)
{
    // The cases run in this order on the same two devices and nothing is reset between them: the
    // second releases the slot that the first made live.
    const std::vector<std::pair<const char*, std::vector<Write>>> cases = {
        {"a user-group slot made live",
         {{Kind::Text, "/Audio/User/Gain/Group 5/ID", "U"},
          {Kind::Text, "/Audio/User/Gain/Group 5/Name", "Front fills"},
          {Kind::Integer, "/Audio/User/Gain/Group 5/Enable", "", 1},
          {Kind::Integer, "/Audio/User/Gain/Group 5/Active", "", 1},
          {Kind::Text, "/Audio/User/Delay/Group 5/ID", "U"},
          {Kind::Text, "/Audio/User/Delay/Group 5/Name", "Front fills"},
          {Kind::Integer, "/Audio/User/Delay/Group 5/Enable", "", 1},
          {Kind::Integer, "/Audio/User/Delay/Group 5/Active", "", 1}}},
        {"values, then the slot released",
         {{Kind::Number, "/Audio/User/Delay/Group 5/Actual ms", "", 12.25},
          {Kind::Number, "/Audio/User/Gain/Group 5/Actual Level", "", -4.5},
          {Kind::Text, "/Audio/User/Delay/Group 5/ID", ""},
          {Kind::Integer, "/Audio/User/Delay/Group 5/Enable", "", 0},
          {Kind::Integer, "/Audio/User/Delay/Group 5/Active", "", 0},
          {Kind::Integer, "/Audio/User/Delay/Group 5/Actual ms", "", 0}}},
        {"one path written twice, and a path the device lacks",
         {{Kind::Number, "/Audio/User/Delay/Group 6/Actual ms", "", 3},
          {Kind::Text, "/Audio/No/Such", "x"},
          {Kind::Number, "/Audio/User/Delay/Group 6/Actual ms", "", 7.5},
          {Kind::Integer, "/Audio/User/Delay/Group 6/Enable", "", 1}}},
    };
    // Read after every case, not only the one that wrote them. The Total paths are written by no
    // case; they are here so that values beyond the written paths must agree as well.
    const std::vector<std::string> watched = {
        "/Audio/User/Gain/Group 5/ID",           "/Audio/User/Gain/Group 5/Name",
        "/Audio/User/Gain/Group 5/Enable",       "/Audio/User/Gain/Group 5/Active",
        "/Audio/User/Gain/Group 5/Actual Level", "/Audio/User/Delay/Group 5/ID",
        "/Audio/User/Delay/Group 5/Enable",      "/Audio/User/Delay/Group 5/Actual ms",
        "/Audio/User/Delay/Group 6/Actual ms",   "/Audio/User/Delay/Group 6/Enable",
        "/Audio/User/Delay/Total Desired ms",    "/Audio/User/Delay/Total Actual ms",
        "/Audio/User/Gain/Actual Total Level"};
    for (const auto& [name, writes] : cases) {
        SCOPED_TRACE(name);
        // Taken before either device is written. The check for lists + 1 below thus also requires
        // that the writes made one by one add nothing to this count.
        const long lists = model->batchWrites;
        for (const Write& write : writes)
            OneByOne("ONE", write);
        {
            // No Flush is called here: the batch sends what it holds when this scope closes, so
            // the model can be checked only after it.
            DeviceWriteBatch batch(ParameterService::GetInstance());
            for (const Write& write : writes)
                Gather(batch, "BATCH", write);
            // Every gathered write counts, including a repeated path and one the device lacks: the
            // third case gives 4, though it names three different paths.
            EXPECT_EQ(batch.Pending(), writes.size());
        }
        EXPECT_EQ(model->batchWrites, lists + 1);
        for (const std::string& path : watched)
            EXPECT_EQ(Read("BATCH", path), Read("ONE", path)) << path;
    }
    // The lists did reach the devices.
    EXPECT_EQ(Read("BATCH", "/Audio/User/Gain/Group 5/Name"), "Front fills");
    EXPECT_EQ(Read("BATCH", "/Audio/User/Delay/Group 6/Actual ms"), Read("ONE", "/Audio/User/Delay/Group 6/Actual ms"));
    // No case writes Group 7, so it stands for an untouched slot. Without this check, two devices
    // that both ignored the writes would still compare equal.
    EXPECT_NE(Read("BATCH", "/Audio/User/Delay/Group 6/Actual ms"),
              Read("BATCH", "/Audio/User/Delay/Group 7/Actual ms"));
}

TEST_F(DeviceWriteBatchTest, TheVenueModelAndAnUnknownDeviceGoTheirOwnWays)
{
    const std::string venue = VenueModelId;
    const long lists = model->batchWrites;
    {
        DeviceWriteBatch batch(ParameterService::GetInstance());
        batch.SetInteger(venue, "venue/configsettings/speakerindex", 321);
        // Gathered ahead of the writes to the real speakers, so a flush that stopped at the
        // unknown device would leave their IDs unwritten and fail the reads below.
        batch.SetString("NOT-A-DEVICE", "/Audio/User/Gain/Group 5/ID", "U");
        batch.SetString("BATCH", "/Audio/User/Gain/Group 7/ID", "U7");
        batch.SetString("ONE", "/Audio/User/Gain/Group 7/ID", "U1");
        // Flushed by hand so that the empty batch can be seen while it still exists. The count of
        // lists is checked after the scope, so the destructor must not send a second time.
        batch.Flush();
        EXPECT_EQ(batch.Pending(), 0u);
    }
    // The venue model through its source, the three devices in one list each, in one call.
    EXPECT_EQ(executor().GetParameterInt(QStringLiteral("venue/configsettings/speakerindex")), 321);
    EXPECT_EQ(model->batchWrites, lists + 1);
    // The speakers get different texts for the same path, which would reveal one device's list
    // landing on the other.
    EXPECT_EQ(Read("BATCH", "/Audio/User/Gain/Group 7/ID"), "U7");
    EXPECT_EQ(Read("ONE", "/Audio/User/Gain/Group 7/ID"), "U1");
    EXPECT_FALSE(model->HasDevice("NOT-A-DEVICE"));
}

} // namespace

// Writes to two devices made in turn: each device gets one list holding its writes in the order
// they were made, the later write of a path ending as the value, and the count pending follows.
TEST_F(DeviceWriteBatchTest, WritesMadeInTurnReachEachDeviceInTheirOrder)
{
    const long lists = model->batchWrites;
    // Marks the end of the log so far; the loop below starts here and skips what was written
    // during SetUp.
    const std::size_t logged = model->writeLog.size();
    {
        DeviceWriteBatch batch(ParameterService::GetInstance());
        batch.SetString("BATCH", "/Audio/User/Gain/Group 8/ID", "first");
        batch.SetInteger("BATCH", "/Audio/User/Gain/Group 8/Enable", 1);
        batch.SetString("ONE", "/Audio/User/Gain/Group 8/ID", "one");
        batch.SetString("BATCH", "/Audio/User/Gain/Group 8/ID", "second");
        batch.SetNumber("ONE", "/Audio/User/Gain/Group 8/Actual Level", -2.5);
        // Both writes to BATCH's ID count: three for BATCH and two for ONE.
        EXPECT_EQ(batch.Pending(), 5u);
    }
    EXPECT_EQ(model->batchWrites, lists + 1);
    std::vector<std::string> batchOrder, oneOrder;
    // Splits the log by device while keeping its order. Anything not for BATCH lands in oneOrder,
    // so a write to some third device would also fail the comparison.
    for (std::size_t i = logged; i < model->writeLog.size(); ++i) {
        const auto& write = model->writeLog[i];
        (write.guid == "BATCH" ? batchOrder : oneOrder).push_back(write.path + "=" + write.value);
    }
    EXPECT_EQ(batchOrder,
              (std::vector<std::string>{"/Audio/User/Gain/Group 8/ID=first", "/Audio/User/Gain/Group 8/Enable=1",
                                        "/Audio/User/Gain/Group 8/ID=second"}));
    // The expected number is formatted by the service itself, so the check does not depend on how
    // -2.5 is spelled as text.
    EXPECT_EQ(oneOrder,
              (std::vector<std::string>{"/Audio/User/Gain/Group 8/ID=one", "/Audio/User/Gain/Group 8/Actual Level=" +
                                                                               ParameterService::NumberText(-2.5)}));
    EXPECT_EQ(Read("BATCH", "/Audio/User/Gain/Group 8/ID"), "second");
    // Only BATCH's slot was enabled.
    EXPECT_NE(Read("BATCH", "/Audio/User/Gain/Group 8/Enable"), Read("ONE", "/Audio/User/Gain/Group 8/Enable"));
    EXPECT_EQ(Read("ONE", "/Audio/User/Gain/Group 8/ID"), "one");
}
