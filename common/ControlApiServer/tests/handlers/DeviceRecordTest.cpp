// The one JSON form of a loudspeaker: each producer writes exactly its column of keys, with the
// native field's JSON type, every value copied unchanged (empty texts stay "", netState 0 is
// written), and the producers agree under every key they share.
#include "handlers/devicerecord.h"
#include "subject_info/discoveryinfo.h"
#include "subject_info/syncstatusinfo.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QStringList>

#include <set>
#include <string>

namespace {

// Reduces an object to its key names, so a column can be compared as a set: a missing key and a
// surplus one both fail, and order does not matter.
std::set<std::string> Keys(const QJsonObject& object)
{
    std::set<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.insert(it.key().toStdString());
    return keys;
}

// The 22 keys shared by all three network columns. The two discovery columns add "fingerprint" and
// "locating", which makes 24; the sync status column has exactly these.
const std::set<std::string> NetworkKeys = {"name",      "guid",       "ip",           "mac",
                                           "dhcp",      "subnet",     "label",        "gateway",
                                           "version",   "location",   "className",    "connected",
                                           "container", "netState",   "deviceState",  "manufacturer",
                                           "family",    "model",      "serialNumber", "descriptorVersion",
                                           "matched",   "matchedGuid"};

// Works on its own copy of the set, so NetworkKeys itself is never changed by a test that extends
// it.
std::set<std::string> Plus(std::set<std::string> keys, std::initializer_list<const char*> more)
{
    for (const char* key : more)
        keys.insert(key);
    return keys;
}

// Every field a distinct value, so a key fed by the wrong field shows.
Veyra::CNetDeviceInfo FullDevice()
{
    // The GUID is given to the constructor; the remaining fields are assigned one by one. A new
    // field in the record needs a value here, or the copy tests would see only its default.
    Veyra::CNetDeviceInfo device("{guid-1}");
    device.className = "tavrin.odalin.t4";
    device.name = "QN-7";
    device.label = "Left hang";
    device.location = "Stage left";
    device.container = "Main";
    device.matchedGuid = "{sim-1}";
    device.matched = true;
    device.manufacturer = "Tavrin";
    device.family = "Odalin";
    device.model = "T4";
    device.fingerprint = "fp-42";
    // This field is a text that happens to read "true", unlike dhcp, connected and matched, which
    // are booleans. The copy test expects it to arrive as a JSON string.
    device.locating = "true";
    // Neither 0 nor 1, so it can be confused neither with the default nor with a boolean turned
    // into a number.
    device.netState = 8;
    device.deviceState = "Running";
    device.version = "2.1.0";
    device.ip = "127.0.0.9";
    device.subnet = "255.0.0.0";
    device.gateway = "127.0.0.1";
    device.mac = "02:00:00:00:00:09";
    device.dhcp = true;
    device.serialNumber = "SN-0009";
    device.descriptorVersion = "d7";
    device.connected = true;
    return device;
}

// Starts from an empty object, so every key in the result was put there by the one call under
// test.
QJsonObject Write(const Veyra::CNetDeviceInfo& device, DeviceRecord::Column column)
{
    QJsonObject object;
    DeviceRecord::Write(object, device, column);
    return object;
}

} // namespace

TEST(DeviceRecordTest, EachProducerWritesItsColumnOfKeys)
{
    const Veyra::CNetDeviceInfo device = FullDevice();
    // The expected set is exact: 22 shared keys plus two. A key written by the wrong column fails
    // here even if its value is right.
    EXPECT_EQ(Keys(Write(device, DeviceRecord::Column::Discovery)), Plus(NetworkKeys, {"fingerprint", "locating"}));
    EXPECT_EQ(Keys(Write(device, DeviceRecord::Column::DiscoveredEntry)),
              Plus(NetworkKeys, {"fingerprint", "locating"}));
    EXPECT_EQ(Keys(Write(device, DeviceRecord::Column::SyncStatus)), NetworkKeys);

    // A simulated loudspeaker has nine keys. Eight of them also occur in the network record, and
    // "online" is its own; there is no address, netState or serial number.
    Veyra::CSimDeviceInfo simulated("{sim-1}");
    QJsonObject entry;
    DeviceRecord::WriteSimulated(entry, simulated);
    EXPECT_EQ(Keys(entry), (std::set<std::string>{"name", "guid", "label", "location", "className", "container",
                                                  "matched", "matchedGuid", "online"}));
}

TEST(DeviceRecordTest, ValuesAreCopiedUnchangedWithTheirJsonTypes)
{
    const QJsonObject record = Write(FullDevice(), DeviceRecord::Column::Discovery);
    // Twenty texts here and the four checks after the loop, three booleans and one number, cover
    // all 24 keys of the discovery column. A key added to that column needs a row here.
    const std::pair<const char*, const char*> texts[] = {{"name", "QN-7"},
                                                         {"guid", "{guid-1}"},
                                                         {"ip", "127.0.0.9"},
                                                         {"mac", "02:00:00:00:00:09"},
                                                         {"subnet", "255.0.0.0"},
                                                         {"label", "Left hang"},
                                                         {"gateway", "127.0.0.1"},
                                                         {"version", "2.1.0"},
                                                         {"location", "Stage left"},
                                                         {"className", "tavrin.odalin.t4"},
                                                         {"container", "Main"},
                                                         {"deviceState", "Running"},
                                                         {"manufacturer", "Tavrin"},
                                                         {"family", "Odalin"},
                                                         {"model", "T4"},
                                                         {"serialNumber", "SN-0009"},
                                                         {"descriptorVersion", "d7"},
                                                         {"matchedGuid", "{sim-1}"},
                                                         {"fingerprint", "fp-42"},
                                                         {"locating", "true"}};
    for (const auto& [key, value] : texts) {
        // The type is checked first because toString gives an empty text for a value that is not a
        // string, which would hide a wrong type behind a plain mismatch.
        ASSERT_TRUE(record.value(key).isString()) << key;
        EXPECT_EQ(record.value(key).toString().toStdString(), value) << key;
    }
    EXPECT_EQ(record.value("dhcp"), QJsonValue(true));
    EXPECT_EQ(record.value("connected"), QJsonValue(true));
    EXPECT_EQ(record.value("matched"), QJsonValue(true));
    // JSON in Qt has one number type, so an integer field is recognised by isDouble and then read
    // back as an int.
    ASSERT_TRUE(record.value("netState").isDouble());
    EXPECT_EQ(record.value("netState").toInt(), 8);
}

TEST(DeviceRecordTest, AnEmptyRecordKeepsEveryKeyWithEmptyTextsAndNetStateZero)
{
    // A default-constructed device stands for one about which nothing is known yet. Each column
    // must still write its fields, so a reader finds "" or 0 or false and not an absent key.
    const Veyra::CNetDeviceInfo empty;
    for (const auto column :
         {DeviceRecord::Column::Discovery, DeviceRecord::Column::DiscoveredEntry, DeviceRecord::Column::SyncStatus}) {
        const QJsonObject record = Write(empty, column);
        for (auto it = record.begin(); it != record.end(); ++it) {
            const QJsonValue value = it.value();
            // The loop visits only keys that were written, so this rejects an empty field turned
            // into a JSON null. Absent keys are the concern of the checks below and of the column
            // test.
            EXPECT_FALSE(value.isNull() || value.isUndefined()) << it.key().toStdString();
            if (value.isString()) {
                // A null QString and an empty one compare equal, so either form of an empty text
                // passes.
                EXPECT_EQ(value.toString(), QString()) << it.key().toStdString();
            }
        }
        // Reading a key that is not there gives an undefined value, which equals neither 0 nor
        // false nor an empty text. These comparisons therefore prove that the key is present as
        // well as what it holds.
        EXPECT_EQ(record.value("netState"), QJsonValue(0));
        EXPECT_EQ(record.value("matched"), QJsonValue(false));
        EXPECT_EQ(record.value("matchedGuid"), QJsonValue(QString()));
        EXPECT_EQ(record.value("dhcp"), QJsonValue(false));
        EXPECT_EQ(record.value("connected"), QJsonValue(false));
    }
    QJsonObject entry;
    // A default simulated device follows the same rule, including "online", the key that only this
    // form has.
    DeviceRecord::WriteSimulated(entry, Veyra::CSimDeviceInfo());
    EXPECT_EQ(entry.value("className"), QJsonValue(QString()));
    EXPECT_EQ(entry.value("online"), QJsonValue(false));
}

TEST(DeviceRecordTest, AnUnmatchedDeviceKeepsItsMatchedGuidText)
{
    Veyra::CNetDeviceInfo device = FullDevice();
    // The flag and the text are set to contradict each other on purpose. The writer must copy both
    // as they are and not blank the GUID because matched is false, so a reader has to look at
    // "matched" before using the GUID.
    device.matched = false;
    device.matchedGuid = "{left-over}";
    const QJsonObject record = Write(device, DeviceRecord::Column::DiscoveredEntry);
    EXPECT_EQ(record.value("matched"), QJsonValue(false));
    EXPECT_EQ(record.value("matchedGuid").toString().toStdString(), "{left-over}");
}

// One device goes through every writer, and the results are compared with each other and not with
// fixed values. A producer that renamed or reformatted a shared field would stand out here.
TEST(DeviceRecordTest, ProducersAgreeUnderEverySharedKey)
{
    const Veyra::CNetDeviceInfo device = FullDevice();
    const QJsonObject discovery = Write(device, DeviceRecord::Column::Discovery);
    const QJsonObject entry = Write(device, DeviceRecord::Column::DiscoveredEntry);
    const QJsonObject sync = Write(device, DeviceRecord::Column::SyncStatus);
    // These two columns have the same keys, so the objects can be compared whole. The sync status
    // record has fewer, so only its own keys are walked.
    EXPECT_EQ(discovery, entry);
    // If a sync status key were missing from the discovery record, the lookup would give an
    // undefined value and the comparison would fail.
    for (auto it = sync.begin(); it != sync.end(); ++it)
        EXPECT_EQ(it.value(), discovery.value(it.key())) << it.key().toStdString();

    // The simulated entry shares the device part: the same values under the same keys.
    Veyra::CSimDeviceInfo simulated(device.guid);
    // Assigns through the base class, so just the part common to both device types is copied and
    // the simulated device's own members keep their values.
    static_cast<Veyra::CDeviceInfo&>(simulated) = device;
    QJsonObject simulatedEntry;
    DeviceRecord::WriteSimulated(simulatedEntry, simulated);
    // "online" is skipped because the discovery record has no such key to compare with.
    for (auto it = simulatedEntry.begin(); it != simulatedEntry.end(); ++it)
        if (it.key() != "online") {
            EXPECT_EQ(it.value(), discovery.value(it.key())) << it.key().toStdString();
        }
}
