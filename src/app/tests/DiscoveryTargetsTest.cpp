// The device reach settings: the listener and the directed discovery targets the program is
// pointed at, refused whole when any entry is wrong or the list is past its bound.
#include "Devices/discoverytargets.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

using DeviceReach::Endpoint;

TEST(DiscoveryTargets, AListOfAddressesAndPortsIsRead)
{
    std::vector<Endpoint> targets;
    QString error;
    ASSERT_TRUE(DeviceReach::ParseTargets(" 127.0.0.2:4100, 127.0.0.3:65535,,[::1]:7 ", targets, error))
        << error.toStdString();
    EXPECT_EQ(targets, (std::vector<Endpoint>{{"127.0.0.2", 4100}, {"127.0.0.3", 65535}, {"::1", 7}}));
    ASSERT_TRUE(DeviceReach::ParseTargets(QString(), targets, error));
    EXPECT_TRUE(targets.empty());
}

TEST(DiscoveryTargets, AWrongEntryRefusesTheWholeList)
{
    const char* const cases[] = {
        "127.0.0.2",                  // no port
        "127.0.0.2:0",                // a target needs its port
        "127.0.0.2:65536",            // past the port range
        "127.0.0.2:-1",               //
        "127.0.0.2:41x",              //
        "loudspeaker.example:4197",   // names are not looked up
        "127.0.0.2:4197,300.1.1.1:1", // the second entry is wrong
        "fe80::1%eth0:4197",          // no scoped addresses
        ":4197",                      //
    };
    for (const char* text : cases) {
        std::vector<Endpoint> targets{{"kept", 1}};
        QString error;
        EXPECT_FALSE(DeviceReach::ParseTargets(QString::fromLatin1(text), targets, error)) << text;
        EXPECT_FALSE(error.isEmpty()) << text;
    }
}

TEST(DiscoveryTargets, TheCountAndLengthAreBounded)
{
    QStringList many;
    for (int i = 0; i < DeviceReach::MaxTargets; ++i)
        many << QStringLiteral("127.0.%1.%2:4197").arg(i / 250).arg(i % 250 + 1);
    std::vector<Endpoint> targets;
    QString error;
    ASSERT_TRUE(DeviceReach::ParseTargets(many.join(','), targets, error)) << error.toStdString();
    EXPECT_EQ(targets.size(), static_cast<std::size_t>(DeviceReach::MaxTargets));
    many << QStringLiteral("127.0.9.9:4197");
    EXPECT_FALSE(DeviceReach::ParseTargets(many.join(','), targets, error));
    EXPECT_FALSE(
        DeviceReach::ParseTargets(QString(DeviceReach::MaxSettingLength + 1, QLatin1Char(' ')), targets, error));
}

TEST(DiscoveryTargets, TheListenerMayAskForAnyFreePort)
{
    Endpoint listener;
    QString error;
    ASSERT_TRUE(DeviceReach::ParseEndpoint("127.0.0.1:0", true, listener, error));
    EXPECT_EQ(listener, (Endpoint{"127.0.0.1", 0}));
    EXPECT_FALSE(DeviceReach::ParseEndpoint("127.0.0.1:0", false, listener, error));
}

} // namespace
