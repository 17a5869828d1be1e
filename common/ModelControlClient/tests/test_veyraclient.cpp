// The device model client on models built from the project's loudspeaker files: value formats,
// descriptions, checksums, change delivery.

#include "client_test_support.h"

#include "client/valueformat.h"
#include "subscriptions/veyraclientsubscriptionengine.h"

#include "parameters/parameterbase.h"
#include "values/modelstream.h"

namespace {

using namespace Veyra;
using ClientTest::ClientModelTest;

constexpr const char* Gain = "/Audio/User/Gain/Group 3/Actual Level";

TEST_F(ClientModelTest, LoadsAModelAndReadsAParameter)
{
    veyraClient& client = load("T4");
    EXPECT_TRUE(client.IsLoaded());
    std::string value;
    EXPECT_TRUE(client.GetParameter(Gain, value, "number"));
    EXPECT_EQ(value, "0.000000");
}

} // namespace
