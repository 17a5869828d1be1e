// The listener wishes read against the host's real interfaces (only loopback here): what is
// recorded, the exclusions, the extra loopback rows, multicast groups, and the listened
// networks with the endpoints published from them.

#include "listener_sockets_fixture.h"

using Quenta::ListenerLists;

namespace {

bool Has(const ListenerLists::PairList& list, const std::string& text, uint16_t port)
{
    return std::find(list.begin(), list.end(), ListenerLists::Pair(text, port)) != list.end();
}

} // namespace

TEST(ListenerLists, OnlyLocalAddressesAreRecordedAndARecordAsksForARefresh)
{
    LogCapture capture(Quenta::LogLevel::Error);
    ListenerLists lists;
    bool refresh = true;
    EXPECT_EQ(lists.AddListener("127.0.0.1", 0, refresh), 1);
    EXPECT_FALSE(refresh);
    EXPECT_TRUE(LogCapture::Has("QN7800E Port zero passed to AddListener"));
    EXPECT_EQ(lists.AddListener("192.0.2.1", 4000, refresh), 1);
    EXPECT_FALSE(refresh);
    EXPECT_EQ(lists.AddListener("127.0.0.1", 4000, refresh), 0);
    EXPECT_TRUE(refresh);
    EXPECT_TRUE(Has(lists.AddressListeners(), "127.0.0.1", 4000));
    // A second add keeps one entry.
    EXPECT_EQ(lists.AddListener("127.0.0.1", 4000, refresh), 0);
    EXPECT_EQ(lists.AddressListeners().size(), 1u);
    EXPECT_FALSE(lists.AddInterface("02:00:00:00:00:99", 4000));
    EXPECT_TRUE(lists.AddNetwork("lo", 4001));
    EXPECT_TRUE(Has(lists.NetworkListeners(), "lo", 4001));
}

TEST(ListenerLists, ExclusionsComeWithRemovalsAndGoWithAdds)
{
    ListenerLists lists;
    bool refresh = false;
    lists.AddListener("127.0.0.1", 4000, refresh);
    lists.RemoveListener("127.0.0.1", 4000);
    EXPECT_TRUE(lists.AddressListeners().empty());
    EXPECT_TRUE(Has(lists.ExcludedEndpoints(), "127.0.0.1", 4000));
    EXPECT_TRUE(lists.IsExcluded("127.0.0.1", 4000));
    EXPECT_FALSE(lists.IsExcluded("127.0.0.1", 4001));
    lists.RemoveListener("127.0.0.1");
    EXPECT_TRUE(Has(lists.ExcludedEndpoints(), "127.0.0.1", 0));
    EXPECT_TRUE(lists.IsExcluded("127.0.0.1", 4001));
    // Adding the endpoint again clears what covers it.
    lists.AddListener("127.0.0.1", 4001, refresh);
    EXPECT_FALSE(lists.IsExcluded("127.0.0.1", 4001));
    EXPECT_TRUE(lists.ExcludedEndpoints().empty());
    std::vector<std::string> added;
    EXPECT_EQ(lists.AddAllInterfaces(4002, added, refresh), 0);
    EXPECT_TRUE(refresh);
    EXPECT_NE(std::find(added.begin(), added.end(), "127.0.0.1:4002"), added.end());
    lists.RemoveInterfacesOnPort(4002);
    EXPECT_TRUE(lists.AddressListeners().empty());
    lists.Clear();
    EXPECT_TRUE(lists.NetworkListeners().empty() && lists.InterfaceListeners().empty());
}

TEST(ListenerLists, AnAddressInsideTheLoopbackBlockGetsARowOfItsOwnWithItsMac)
{
    ListenerLists lists;
    lists.SetLoopbackMac("127.0.0.9", "02:00:00:00:00:09");
    bool refresh = false;
    EXPECT_EQ(lists.AddListener("127.0.0.9", 4000, refresh), 0);
    const auto rows = lists.Interfaces();
    const auto row = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.ipv4 == "127.0.0.9"; });
    ASSERT_NE(row, rows.end());
    EXPECT_EQ(row->mac, "02:00:00:00:00:09");
    EXPECT_EQ(row->subnetMask, "255.0.0.0");
    EXPECT_TRUE(lists.IsLocalMacAddress("02:00:00:00:00:09"));
    EXPECT_FALSE(lists.IsLocalMacAddress("02:00:00:00:00:10"));
}

TEST(ListenerLists, MulticastGroupsAreCheckedAndKeptOnce)
{
    LogCapture capture(Quenta::LogLevel::Error);
    ListenerLists lists;
    const std::pair<const char*, bool> cases[] = {
        {"239.1.2.3", true}, {"224.0.0.251", true}, {"239.1.2.3", true},    {"10.0.0.1", false},
        {"239.1.2", false},  {"", false},           {"239.001.2.3", false}, {"1239.1.2.3", false},
    };
    for (const auto& [text, accepted] : cases)
        EXPECT_EQ(lists.AddMulticast(text), accepted) << text;
    std::vector<std::string> groups;
    lists.GetMulticastAddresses(groups);
    EXPECT_EQ(groups, (std::vector<std::string>{"239.1.2.3", "224.0.0.251"}));
    EXPECT_TRUE(lists.RemoveMulticast("239.1.2.3"));
    EXPECT_FALSE(lists.RemoveMulticast("nonsense"));
    lists.GetMulticastAddresses(groups);
    EXPECT_EQ(groups, (std::vector<std::string>{"224.0.0.251"}));
}

TEST(ListenerLists, ListenedNetworksArePublishedAndFoundByAddress)
{
    ListenerLists lists;
    lists.EnumerateInterfaces();
    EXPECT_FALSE(lists.UpdateListened("127.0.0.1", 4000, "255.0.0.0", "", false));
    lists.AddListened(ListenerTest::LoopbackNetwork("127.0.0.1", 4000));
    EXPECT_EQ(lists.ListenedCount(), 1u);
    const auto loopback = boost::asio::ip::make_address("127.0.0.1");
    // Not published until asked.
    EXPECT_FALSE(lists.IsOwnEndpoint(loopback, 4000));
    EXPECT_EQ(lists.PublishEndpoints().size(), 1u);
    EXPECT_TRUE(lists.IsOwnEndpoint(loopback, 4000));
    EXPECT_FALSE(lists.IsOwnEndpoint(loopback, 4001));
    std::set<ListenerLists::Pair> endpoints;
    lists.GetNetworkEndpoints("lo", endpoints);
    EXPECT_EQ(endpoints, (std::set<ListenerLists::Pair>{{"127.0.0.1", 4000}}));

    // Listened on already: the record follows the new mask.
    EXPECT_TRUE(lists.UpdateListened("127.0.0.1", 4000, "255.255.0.0", "", false));
    Quenta::NetworkInfo found;
    EXPECT_TRUE(lists.FindNetworkForAddress(boost::asio::ip::make_address("127.0.5.6"), &found));
    EXPECT_EQ(found.SubnetMaskStr(), "255.255.0.0");
    EXPECT_FALSE(lists.FindNetworkForAddress(boost::asio::ip::make_address("127.1.5.6"), &found));
    EXPECT_FALSE(lists.FindNetworkForAddress(loopback, nullptr));
    EXPECT_EQ(lists.FindNetworkNameForAddress(boost::asio::ip::make_address("127.3.2.1")), "lo");
    EXPECT_EQ(lists.FindNetworkNameForAddress(boost::asio::ip::make_address("192.0.2.1")), "");

    std::vector<std::pair<std::string, uint16_t>> listening;
    lists.GetListeningEndpoints(listening);
    EXPECT_EQ(listening, (std::vector<std::pair<std::string, uint16_t>>{{"127.0.0.1", 4000}}));
    EXPECT_EQ(lists.RemoveListened({{"127.0.0.1", 4000}, {"127.0.0.2", 4000}}),
              (ListenerLists::PairList{{"127.0.0.1", 4000}}));
    EXPECT_EQ(lists.ListenedCount(), 0u);
}
