// The device capability store: "amps" entries read into records by class and by device name, file
// paths under the base folder, "#N" save parameters expanded, and the shipped library read from the
// program's resources with every file it names present in the project's definition files.
#include "capabilities.h"

#include "VenueLogic/AbstractLayer/venueabstractlayer.h"
#include "VenueLogic/Capabilities/capabilitylibraryservice.h"
#include "venue_testsupport/capabilitytestsupport.h"

#include "controlapi/caslogging.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <mutex>
#include <string>
#include <vector>

namespace {

const QString Base = QStringLiteral("/data/malvent");

// The control API's log lines while a test runs.
class CapturedLog {
public:
    // The callback holds a plain pointer to this object. The mutex member makes the class
    // impossible to copy or move, so the pointer stays right until the destructor.
    CapturedLog()
    {
        CASLogging::SetCasLogCallback([this](CASLogging::LogLevel level, const std::string& message,
                                             const std::string& function, int, const std::string&) {
            // Each line is kept as level number, function and message, such as "1
            // Capabilities::LoadCapabilities Capabalities loaded."; the two unnamed arguments are
            // dropped. The lock covers lines logged from other threads.
            std::lock_guard<std::mutex> guard(lock);
            lines.push_back(std::to_string(static_cast<int>(level)) + " " + function + " " + message);
        });
    }
    // The destructor body runs before the members are destroyed, so the callback is replaced while
    // lock and lines still exist.
    ~CapturedLog() { CASLogging::SetCasLogCallback({}); }
    std::vector<std::string> Lines()
    {
        // The result is a copy made under the lock, so a test can compare it while more lines
        // arrive.
        std::lock_guard<std::mutex> guard(lock);
        return lines;
    }

private:
    std::mutex lock;
    std::vector<std::string> lines;
};

// Tests compare standard strings because gtest prints them as readable text when an expectation
// fails.
std::vector<std::string> Std(const QStringList& texts)
{
    std::vector<std::string> list;
    for (const QString& text : texts)
        list.push_back(text.toStdString());
    return list;
}

TEST(CapabilitiesTest, SaveParametersExpandTheirFirstCount)
{
    // An empty expected list means that the path is dropped; a list with one empty text means that
    // an empty path came back unchanged.
    struct Case {
        const char* path;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {"/Audio/User/Gain/Group #3/Name",
         {"/Audio/User/Gain/Group 1/Name", "/Audio/User/Gain/Group 2/Name", "/Audio/User/Gain/Group 3/Name"}},
        // Every occurrence of the first match is replaced, and only that match sets the count.
        {"A#2/B#2", {"A1/B1", "A2/B2"}},
        {"X#2/Y#3", {"X1/Y#3", "X2/Y#3"}},
        {"Z#0/W", {}},
        {"#1", {"1"}},
        {"#02/x", {"1/x", "2/x"}},
        // A "#" without digits is no count; the next one with digits is.
        {"#a/#2", {"#a/1", "#a/2"}},
        {"/plain", {"/plain"}},
        {"", {""}},
        // Beyond the limit, refused whole, also when the digits overflow any integer.
        {"G#1001", {}},
        {"G#99999999999999999999999", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Std(Capabilities::ExpandSaveParameter(QString::fromUtf8(c.path))), c.expected) << c.path;
    // 1000 is MaxExpansion itself and is still accepted, while 1001 in the table is refused. The
    // last path shows that numbering runs from 1 to the count, not from 0.
    EXPECT_EQ(Capabilities::ExpandSaveParameter("G#1000").size(), 1000);
    EXPECT_EQ(Capabilities::ExpandSaveParameter("G#1000").last().toStdString(), "G1000");
}

TEST(CapabilitiesTest, EntriesBecomeRecordsByClassAndByDeviceName)
{
    // Made before the load, so that the check at the end sees every line the load writes.
    CapturedLog log;
    Capabilities store;
    store.LoadCapabilities(CapabilityTest::FixturePath("store-entries.json"), Base);

    // This entry loses the device name "TWIN" to a later one, yet its record by class must stay
    // complete.
    const DeviceCapabilities first = store.GetByClassName("a.first");
    EXPECT_EQ(first.className.toStdString(), "a.first");
    EXPECT_EQ(first.deviceName.toStdString(), "TWIN");
    EXPECT_EQ(first.designFile.toStdString(), "/data/malvent/designs/first.xml");
    EXPECT_EQ(Std(first.objectFiles),
              (std::vector<std::string>{"/data/malvent/classes/one.xml", "/data/malvent/classes/two.xml"}));
    EXPECT_EQ(Std(first.meterList), std::vector<std::string>{"/Meters/Input Level"});
    EXPECT_EQ(Std(first.sensorList), std::vector<std::string>{"/Fault/Power"});
    // Expanded paths keep their order and stay together: 3 + 2 + 2 + 1 make eight. "Y#3" keeps its
    // count because only the first count of a path is expanded.
    EXPECT_EQ(Std(first.saveParameters),
              (std::vector<std::string>{"/Audio/Group 1/Name", "/Audio/Group 2/Name", "/Audio/Group 3/Name", "/A1/B1",
                                        "/A2/B2", "/X1/Y#3", "/X2/Y#3", "/plain"}));

    // Two entries of one device name: the key that sorts last is held under it, both by class.
    EXPECT_EQ(store.GetByDeviceName("TWIN").className.toStdString(), "b.second");
    // The speaker type is looked up through the hash by device name, so it must give the same
    // winner as the record above.
    EXPECT_EQ(store.GetDeviceClassName("TWIN").toStdString(), "b.second");
    EXPECT_TRUE(store.HasClassName("a.first"));
    EXPECT_TRUE(store.HasClassName("b.second"));

    // No "sensorList": no record; not an object: none either. No "deviceName" (or not a text): the
    // empty name, where the later key stays.
    EXPECT_FALSE(store.HasClassName("c.nosensors"));
    // A skipped entry must leave nothing in the hash by device name either; the lookup gives a
    // default record.
    EXPECT_TRUE(store.GetByDeviceName("NOSENSORS").className.isEmpty());
    EXPECT_FALSE(store.HasClassName("e.notanobject"));
    EXPECT_TRUE(store.HasClassName("d.noname"));
    // Both "d.noname" and "f.wrongtypes" are stored under the empty name, and "f" sorts after "d".
    EXPECT_EQ(store.GetByDeviceName("").className.toStdString(), "f.wrongtypes");

    // Values of the wrong type read as empty texts and lists.
    const DeviceCapabilities wrong = store.GetByClassName("f.wrongtypes");
    // An empty design file is still joined to the base folder, which leaves the folder and its
    // slash.
    EXPECT_EQ(wrong.designFile.toStdString(), "/data/malvent/");
    EXPECT_TRUE(wrong.deviceName.isEmpty());
    EXPECT_TRUE(wrong.objectFiles.isEmpty());
    // An item that is not a text keeps its place as an empty one instead of being removed.
    EXPECT_EQ(Std(wrong.meterList), (std::vector<std::string>{"", "/Meters/Limiter Ch-1"}));
    EXPECT_TRUE(wrong.sensorList.isEmpty());
    // An empty path has no "#", so the expansion returns it as it is and it stays in the list.
    EXPECT_EQ(Std(wrong.saveParameters), (std::vector<std::string>{"", "/Speaker/Mode"}));
    // The records are "a.first", "b.second", "d.noname" and "f.wrongtypes". The count is taken by
    // class, so a shared device name does not lower it.
    EXPECT_EQ(store.RecordCount(), 4);

    // The skipped entry logs nothing; the load ends with its one line.
    const auto lines = log.Lines();
    // Stops the test here on a wrong count, since the next line reads the first element.
    ASSERT_EQ(lines.size(), 1u);
    // The leading 1 is the number of the Information level. The spelling "Capabalities" is part of
    // the logged text and must match it letter for letter.
    EXPECT_EQ(lines[0], "1 Capabilities::LoadCapabilities Capabalities loaded.");
    EXPECT_TRUE(store.GetDocument().contains("amps"));
}

TEST(CapabilitiesTest, AnUnknownClassGivesAnEmptyRecord)
{
    Capabilities store;
    store.LoadCapabilities(CapabilityTest::FixturePath("store-entries.json"), Base);
    // The braced list holds both returned records until the loop ends, so the reference stays
    // valid. Both lookups must miss in the same way.
    for (const DeviceCapabilities& record : {store.GetByClassName("no.such.class"), store.GetByDeviceName("NOBODY")}) {
        EXPECT_TRUE(record.designFile.isEmpty());
        EXPECT_TRUE(record.objectFiles.isEmpty());
        EXPECT_TRUE(record.meterList.isEmpty());
        EXPECT_TRUE(record.sensorList.isEmpty());
        EXPECT_TRUE(record.saveParameters.isEmpty());
        EXPECT_TRUE(record.className.isEmpty());
    }
    EXPECT_TRUE(store.GetDeviceClassName("NOBODY").isEmpty());
}

// One missing file gives two warnings: the open fails, and then the empty document has no "amps".
// The closing line is logged all the same, so it does not tell that records were read.
TEST(CapabilitiesTest, AMissingFileLogsBothWarningsAndLeavesTheStoreEmpty)
{
    CapturedLog log;
    Capabilities store;
    store.LoadCapabilities("/no/such/folder/capability-library.json", Base);
    EXPECT_EQ(store.RecordCount(), 0);
    EXPECT_TRUE(store.GetDocument().isEmpty());
    // The whole list is compared, so the order of the three lines is checked along with their
    // text.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "2 Capabilities::LoadCapabilities Error Capabalities unable to LOAD from provided path "
                               "/no/such/folder/capability-library.json",
                               "2 Capabilities::LoadCapabilities Error Capabalities unable to find amps from provided "
                               "path /no/such/folder/capability-library.json",
                               "1 Capabilities::LoadCapabilities Capabalities loaded."}));
}

TEST(CapabilitiesTest, ASecondLoadReplacesTheDocumentAndKeepsOtherRecords)
{
    Capabilities store;
    store.LoadCapabilities(CapabilityTest::FixturePath("store-entries.json"), Base);
    // Not JSON: the document goes, the records stay.
    store.LoadCapabilities(CapabilityTest::FixturePath("composed-traits.golden"), Base);
    // The failed load sets an empty document and never reaches ParseAmps, so nothing touches the
    // four records.
    EXPECT_TRUE(store.GetDocument().isEmpty());
    EXPECT_EQ(store.RecordCount(), 4);
    // The same file under another base folder: each insert replaces the record of the same key, so
    // the paths change and the count stays 4 instead of growing to 8.
    store.LoadCapabilities(CapabilityTest::FixturePath("store-entries.json"), "/other");
    EXPECT_EQ(store.GetByClassName("a.first").designFile.toStdString(), "/other/designs/first.xml");
    EXPECT_EQ(store.RecordCount(), 4);
}

TEST(CapabilitiesTest, TheShippedLibraryIsReadFromTheResourcesAndNamesTheProjectsFiles)
{
    // The library text comes from the Qt resources, but its paths are joined to a folder on disk,
    // so the QFileInfo checks below look at real files.
    const QString resources = QString::fromUtf8(MALVENT_RESOURCES_DIR);
    // The constructor registers the resource, so a store must exist before the ":/" path can be
    // opened.
    Capabilities store;
    store.LoadCapabilities(":/device-definitions/capability-library.json", resources);
    // With nine records in all and each of the nine names below found, no two shipped classes
    // share a device name and none is left out of the list.
    ASSERT_EQ(store.RecordCount(), 9);
    const QStringList deviceNames{"ARRAY-MODEL-A", "ARRAY-MODEL-B", "POINT-MODEL-A",  "POINT-MODEL-B", "POINT-MODEL-C",
                                  "SUB-MODEL-A",   "SUB-MODEL-B",   "FLYSUB-MODEL-A", "FLYSUB-MODEL-B"};
    for (const QString& deviceName : deviceNames) {
        const DeviceCapabilities record = store.GetByDeviceName(deviceName);
        ASSERT_FALSE(record.className.isEmpty()) << deviceName.toStdString();
        // Goes from device name to class and back, so both hashes must hold the same pairing.
        EXPECT_EQ(store.GetByClassName(record.className).deviceName, deviceName);
        EXPECT_TRUE(QFileInfo(record.designFile).isFile()) << record.designFile.toStdString();
        EXPECT_EQ(record.objectFiles.size(), 9);
        for (const QString& file : record.objectFiles)
            EXPECT_TRUE(QFileInfo(file).isFile()) << file.toStdString();
        EXPECT_FALSE(record.meterList.isEmpty());
        EXPECT_FALSE(record.sensorList.isEmpty());
        // Fifty gain groups, fifty delay groups, twenty-four PEQ bands: nothing left unexpanded.
        EXPECT_TRUE(record.saveParameters.contains("/Audio/User/Gain/Group 50/Actual Level"));
        EXPECT_TRUE(record.saveParameters.contains("/Audio/User/PEQ/Band 24/Group Name"));
        // A path with two different counts would keep its second "#", as "X#2/Y#3" does, so this
        // also shows that no shipped path relies on more than one count.
        for (const QString& path : record.saveParameters)
            EXPECT_FALSE(path.contains('#')) << path.toStdString();
    }
    EXPECT_EQ(store.GetDeviceClassName("SUB-MODEL-A").toStdString(), "tavrin.odalin.b2");
}

TEST(CapabilitiesTest, TheLibraryServiceParsesTheStoresDocumentAndJoinsTheAbstractLayer)
{
    Capabilities store;
    store.LoadCapabilities(":/device-definitions/capability-library.json", QString::fromUtf8(MALVENT_RESOURCES_DIR));
    CapabilityLibraryService library;
    VenueAbstractLayer& layer = VenueAbstractLayer::GetInstance();
    // The abstract layer is one object for the whole process, so its services are saved before the
    // test changes them.
    const AbstractLayerServices before = layer.GetServices();
    EXPECT_TRUE(InstallCapabilityLibrary(store, library, layer));
    EXPECT_EQ(layer.GetServices().deviceCapabilities, &store);
    EXPECT_EQ(layer.GetServices().capabilityLibrary, &library);
    EXPECT_EQ(layer.GetServices().deviceModelExecutor, before.deviceModelExecutor); // others kept
    EXPECT_EQ(library.Amps().size(), 9u);
    // Stops on null, because the next line dereferences the pointer.
    ASSERT_NE(library.GetSpeakerFeatures("tavrin.odalin.t4"), nullptr);
    EXPECT_TRUE(library.GetSpeakerFeatures("tavrin.odalin.t4")->contains("Calibration"));
    // The store and the library are locals of this test while the layer lives on, so their
    // pointers are taken out before both are destroyed.
    layer.SetServices(before);
}

} // namespace
