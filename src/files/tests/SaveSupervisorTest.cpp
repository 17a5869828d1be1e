// The project file through the real save supervisor (see projectfixture.h): a saved venue loads
// back whole and saves to the same bytes, which an independent writer also gives; the version,
// flag and empty-file tables; hostile files that change nothing; the devices' section; the event
// log export.
#include "projectfixture.h"

#include "SaveLoadCoordinator/projectfilecheck.h"

#include "devicelogstore/logstore/logcsv.h"
#include "devicelogstore/logstore/logstore.h"
#include "testsupport/tempfolder.h"
#include "venue_testsupport/venuetestsupport.h"

#include "filelimits.h"

#include "modelcontract/interfaces/deviceguidcheck.h"
#include "modelcontract/interfaces/simulateddevicecap.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

using namespace ProjectTest;
using VenueTest::LogDelta;

namespace {

// A JSON writer of its own: keys in byte order, nothing between tokens, strings escaped as JSON
// requires. The project file must read exactly so.
std::string Escape(const QString& text)
{
    // Works on the UTF-8 bytes of the text. They are read as unsigned, so a byte of 0x80 or above
    // does not turn negative and pass for a control character below 0x20.
    std::string out = "\"";
    for (const unsigned char c : text.toStdString()) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char code[8];
                std::snprintf(code, sizeof code, "\\u%04x", c);
                out += code;
            } else {
                // Bytes of a multi-byte character are copied unchanged, so é stays as its two
                // UTF-8 bytes and is not written as an escape.
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

// A file whose venue holds one link node with this value.
std::string LinkedDevice(const std::string& link)
{
    // The link is escaped, so even a control character gives valid JSON. A refusal of such a file
    // is then about the link's value and not about the syntax.
    return R"({"version":"1.8","venueDataModel":{"name":"venue","class":"object","sub":[)"
           R"({"name":"l","class":"link","val":)" +
           Escape(QString::fromStdString(link)) + "}]}}";
}

// A file naming `count` system groups, each an entry of the venue's group map.
std::string ManyGroups(int count)
{
    // A count of 3 gives the map value "g0,g1,g2". The entries get no nodes of their own under
    // "sub".
    std::string entries;
    for (int i = 0; i < count; ++i)
        entries += (i ? ",g" : "g") + std::to_string(i);
    return R"({"version":"1.8","venueDataModel":{"name":"venue","class":"object","sub":[)"
           R"({"name":"systemgroups","class":"map","val":")" +
           entries + "\"}]}}";
}

// A file of `count` devices, without values.
std::string ManyDevices(std::size_t count)
{
    // A count of 2 gives devices d0 and d1. The guids are distinct, so the number of devices is
    // what the file tests.
    std::string devices;
    for (std::size_t i = 0; i < count; ++i)
        devices += std::string(i ? "," : "") + R"({"class_name":"c","guid":"d)" + std::to_string(i) + "\"}";
    return R"({"version":"1.8","audioSettings":{"devices":[)" + devices + "]}}";
}

// Builds the text by recursion: arrays keep their order and object keys are sorted. Comparing a
// saved file with Write(ParseFile(file)) therefore checks its spacing, key order and escaping at
// once.
std::string Write(const QJsonValue& value)
{
    if (value.isString())
        return Escape(value.toString());
    if (value.isArray()) {
        std::string out = "[";
        const QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i)
            out += (i ? "," : "") + Write(array.at(i));
        return out + "]";
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        // The keys are sorted as UTF-8 strings because QString compares UTF-16 units, and the two
        // orders can differ for characters outside the basic plane.
        std::vector<std::string> keys;
        for (const QString& key : object.keys())
            keys.push_back(key.toStdString());
        std::sort(keys.begin(), keys.end());
        std::string out = "{";
        for (std::size_t i = 0; i < keys.size(); ++i)
            out += (i ? "," : "") + Escape(QString::fromStdString(keys[i])) + ":" +
                   Write(object.value(QString::fromStdString(keys[i])));
        return out + "}";
    }
    // Numbers, booleans and null end up here. The test is marked as failed, and the "?" also makes
    // the text differ from the file.
    ADD_FAILURE() << "a scalar that is not a string in a project file";
    return "?";
}

// Text that does not parse gives an empty object, so lookups in it return empty values and the
// expectations on them fail.
QJsonObject ParseFile(const std::string& text)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

// A minimal current file, its venue tree given.
QByteArray Project(const QJsonObject& tree, const QJsonValue& version = "1.8", const QJsonObject& audio = {})
{
    QJsonObject root{{"venueDataModel", tree}};
    // An undefined version leaves the key out of the file, which is a different case from a
    // version that is present but not a string.
    if (!version.isUndefined())
        root.insert("version", version);
    if (!audio.isEmpty())
        root.insert("audioSettings", audio);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// An undefined value and an empty child list are left out, so the node has exactly the keys the
// caller gave it.
QJsonObject Node(const QString& name, const QString& kind, const QJsonValue& val = QJsonValue::Undefined,
                 const QJsonArray& sub = {})
{
    QJsonObject node{{"name", name}, {"class", kind}};
    if (!val.isUndefined())
        node.insert("val", val);
    if (!sub.isEmpty())
        node.insert("sub", sub);
    return node;
}

// A venue tree whose one position holds a speaker for each device: what links the devices, so a
// load makes them.
QJsonObject LinkingTree(const QStringList& guids)
{
    // The devices map needs the guids twice: joined in its value, which names the entries, and as
    // child nodes, each with its link. For guids a and b the value is "a,b", with nodes a and b
    // below it. The groups and positions above follow the same rule with the single entries g and
    // p.
    QJsonArray speakers;
    for (const QString& guid : guids)
        speakers.append(Node(guid, "object", QJsonValue::Undefined, {Node("veyralink", "link", guid)}));
    const QJsonObject position =
        Node("p", "object", QJsonValue::Undefined, {Node("devices", "map", guids.join(','), speakers)});
    const QJsonObject group =
        Node("g", "object", QJsonValue::Undefined, {Node("positions", "map", "p", QJsonArray{position})});
    return Node("venue", "object", QJsonValue::Undefined, {Node("systemgroups", "map", "g", QJsonArray{group})});
}

// The venue "venue/configsettings/speakerindex" = index.
QJsonObject SpeakerIndexTree(const QString& index)
{
    return Node("venue", "object", QJsonValue::Undefined,
                {Node("configsettings", "object", QJsonValue::Undefined, {Node("speakerindex", "number", index)})});
}

const QString SpeakerIndex = QStringLiteral("venue/configsettings/speakerindex");

FileInfo Saved(const QString& path, const QString& name)
{
    FileInfo info;
    info.path = path;
    info.name = name;
    return info;
}

class SaveSupervisorTest : public ProjectFixture {
protected:
    // What a refused load must leave as it was.
    struct Snapshot {
        // Comparison is memberwise, so a refused load that changes any one of these fields makes
        // two snapshots differ.
        std::string venue;
        QString name, folder;
        bool dirty = false, autoSave = false, recovery = false;
        bool operator==(const Snapshot&) const = default;
    };
    Snapshot Take()
    {
        Snapshot snapshot;
        snapshot.venue = VenueState();
        // The name, the folder and the three flags are read within one call to Run, so together
        // they describe one state of the supervisor.
        Run([&] {
            snapshot.name = supervisor->GetVenueName();
            snapshot.folder = supervisor->GetLastSavedPath();
            snapshot.dirty = supervisor->IsDirty();
            snapshot.autoSave = supervisor->IsAutoSavePending();
            snapshot.recovery = supervisor->IsRecoveryInfoPending();
        });
        return snapshot;
    }
    // The speaker of a new group "G", named "Left" and labelled "Stage left".
    QString LabelledSpeaker()
    {
        // When no speaker was made, value(0) gives an empty string where at(0) would fail. The
        // callers therefore check the returned id before using it.
        EXPECT_EQ(CreateGroup("G", 1).value("status"), 200);
        const QString speaker = SpeakerIds().value(0);
        SetDeviceValue(speaker, "/configuration/device/name", "Left");
        SetDeviceValue(speaker, "/configuration/device/label", "Stage left");
        return speaker;
    }
    QString ClassOf(const QString& speaker)
    {
        // The answer "none" stands for a device without a known class, which is why callers rule
        // it out before they use the name as a key in the tables.
        return Read<QString>([&] { return supervisor->GetVeyraSaveCoordinator().GetClassNameForGuid(speaker); });
    }
    // Device tables in which the class saves these parameters.
    static void SaveOnly(Capabilities& tables, const QString& className, const QJsonArray& paths)
    {
        // Parsing again for the same class replaces its list of saved parameters. The test of a
        // changing save list depends on that.
        tables.ParseAmps(QJsonObject{{className, QJsonObject{{"designFile", "design.xml"},
                                                             {"objectFiles", QJsonArray()},
                                                             {"meterList", QJsonArray()},
                                                             {"sensorList", QJsonArray()},
                                                             {"saveParameters", paths}}}},
                         "/tables");
    }
};

TEST_F(SaveSupervisorTest, ASavedVenueLoadsBackWholeAndSavesToTheSameBytes)
{
    BuildVenue();
    const std::string before = VenueState();
    Save("Show");
    const std::string first = ReadProject("Show");

    // The file as the format has it: compact, sorted, strings only, exactly the linked devices.
    EXPECT_EQ(first, Write(ParseFile(first)));
    // The audio section comes first and the version last because the keys are sorted, so both ends
    // of the file can be checked as plain text.
    EXPECT_EQ(first.rfind("{\"audioSettings\":{\"devices\":[", 0), 0u) << first.substr(0, 80);
    EXPECT_TRUE(first.ends_with(",\"version\":\"1.8\"}"));
    const QJsonArray saved = ParseFile(first).value("audioSettings").toObject().value("devices").toArray();
    QStringList savedIds;
    for (const QJsonValue& device : saved) {
        savedIds.append(device.toObject().value("guid").toString());
        EXPECT_EQ(device.toObject().value("class_name"), "tavrin.odalin.p6");
    }
    // Sorting makes this a check of which devices were saved, whatever their order in the file.
    savedIds.sort();
    EXPECT_EQ(savedIds, SpeakerIds());
    // Defaults are left out: the renamed device carries its name, the others none.
    EXPECT_NE(first.find("\"name\":\"/configuration/device/name\",\"val\":\"Left \\\"1\\\"\""), std::string::npos);

    Run([&] { supervisor->NewVenue(true); });
    EXPECT_TRUE(SpeakerIds().isEmpty());
    // The emptied venue must differ from the built one. Otherwise the equality after the load
    // would hold even if the load did nothing.
    EXPECT_NE(VenueState(), before);

    const FileSystemError loaded = Load("Show");
    EXPECT_EQ(loaded.code, 200u) << loaded.message.toStdString();
    EXPECT_EQ(VenueState(), before);
    // The second save uses another file name, so equal bytes also show that the name of the file
    // does not get into its content.
    Save("Again");
    EXPECT_EQ(ReadProject("Again"), first);
}

// Until a new venue or a load has run, no venue is open for a page to show; afterwards the open
// one is told with its file's folder and its unsaved changes, a refused load included (the venue
// was emptied and is open).
TEST_F(SaveSupervisorTest, TheStartedVenueIsToldOnceANewVenueOrALoadHasRun)
{
    QString name;
    QString folder;
    // Both flags start as true, so the first expectation fails unless the call really answers
    // false.
    bool dirty = true;
    bool started = true;
    Run([&] { started = supervisor->StartedVenue(name, folder, dirty); });
    EXPECT_FALSE(started);

    // Built by a client before any new venue or load, when the model keeps no dirty flag yet.
    ASSERT_EQ(CreateGroup("Built", 1).value("status"), 200);
    Run([&] { started = supervisor->StartedVenue(name, folder, dirty); });
    EXPECT_TRUE(started);
    EXPECT_TRUE(dirty);
    // The group is deleted again, so the next step does not get its answer from a group that is
    // still there.
    ASSERT_EQ(Ask("VENUE_STRUCTURE",
                  {{"command", "DELETE_SYS_GROUPS"}, {"groupData", QJsonObject{{"systemGroupGuid", "Built"}}}})
                  .value("status"),
              200);

    // Edited by a client of its own before any new venue or load.
    Run([&] {
        // Here the report alone, without a group in the venue, is enough for the venue to count as
        // started.
        supervisor->DirtyFlagNotification(true);
        started = supervisor->StartedVenue(name, folder, dirty);
    });
    EXPECT_TRUE(started);
    EXPECT_TRUE(dirty);

    BuildVenue();
    Save("Show");
    Run([&] {
        supervisor->NewVenue(true);
        // A new venue gets its name from this call and has no folder yet, so the folder is
        // expected to be empty and not the one "Show" was saved in.
        supervisor->SetVenueFileInfo("Untitled 2", QString(), false);
        started = supervisor->StartedVenue(name, folder, dirty);
    });
    EXPECT_TRUE(started);
    EXPECT_EQ(name, "Untitled 2");
    EXPECT_EQ(folder, "");
    EXPECT_FALSE(dirty);

    ASSERT_EQ(Load("Show").code, 200u);
    Run([&] {
        supervisor->DirtyFlagNotification(true);
        started = supervisor->StartedVenue(name, folder, dirty);
    });
    EXPECT_TRUE(started);
    EXPECT_EQ(name, "Show");
    EXPECT_EQ(folder, Q(documentsPath));
    EXPECT_TRUE(dirty);
}

TEST_F(SaveSupervisorTest, VersionsAreGatedBeforeAnythingChanges)
{
    Run([] { VenueModelExecutor::GetInstance().SetParameterString(SpeakerIndex, "300"); });
    struct Case {
        QJsonValue version;
        std::uint32_t code;
        const char* message;
        const char* speakerIndex; // after the load
    };
    // Versions compare number by number, not as text: 1.10 is newer than 1.8 because 10 is more
    // than 8, and 1.8.0 is newer because it has a third number. The speaker index tells the
    // outcomes apart: 7 was read from the file, 300 means nothing was touched, and 0 is what the
    // conversion of a file without a usable version leaves.
    const Case cases[] = {
        {"1.8", 200, "OK", "7.000000"},
        {"1.8abc", 200, "OK", "7.000000"}, // text after the numbers is ignored
        {"1.8.0", 405, "Unable to read newer version. Please upgrade Malvent.", "300.000000"},
        {"1.9", 405, "Unable to read newer version. Please upgrade Malvent.", "300.000000"},
        {"1.10", 405, "Unable to read newer version. Please upgrade Malvent.", "300.000000"},
        {"1.7", 200, "OK", "7.000000"},
        {"1.2.9", 200, "OK", "7.000000"},
        // Read as an empty version: converted as a file before 1.2, whose counters are missing.
        {QJsonValue::Undefined, 200, "OK", "0.000000"},
        {18, 200, "OK", "0.000000"},
    };
    for (const Case& c : cases) {
        // Each case starts from 300 again, since an accepted file before it has changed the index.
        Run([] { VenueModelExecutor::GetInstance().SetParameterString(SpeakerIndex, "300"); });
        WriteProject("Versioned", Project(SpeakerIndexTree("7"), c.version));
        // The spies are made anew in each round, so the sizes checked below count the signals of
        // one load.
        QSignalSpy starts(supervisor.get(), &SaveSupervisor::ModelChangeStart);
        QSignalSpy ends(supervisor.get(), &SaveSupervisor::ModelChangeEnd);
        const FileSystemError error = Load("Versioned");
        const std::string label = QJsonDocument(QJsonObject{{"v", c.version}}).toJson().toStdString();
        EXPECT_EQ(error.code, c.code) << label;
        EXPECT_EQ(error.message.toStdString(), c.message) << label;
        EXPECT_EQ(VenueValue(SpeakerIndex).toStdString(), c.speakerIndex) << label;
        // Only a load that goes ahead is bracketed.
        EXPECT_EQ(starts.size(), c.code == 200 ? 1 : 0) << label;
        EXPECT_EQ(ends.size(), starts.size()) << label;
    }
}

TEST_F(SaveSupervisorTest, UnreadableFilesLeaveVenueNameFolderAndFlagsAlone)
{
    BuildVenue();
    Run([&] {
        // The name and the folder are set to values that are neither empty nor those of the files
        // loaded, so a refused load that touches them shows up in the snapshot.
        supervisor->SetVenueFileInfo("Arena", "/shows", false);
        supervisor->DirtyFlagNotification(true);
    });
    const Snapshot before = Take();
    ASSERT_TRUE(before.dirty);
    struct Case {
        const char* name;
        std::string content; // "<none>": no file
        std::uint32_t code;
    };
    // A current file whose venue tree nests `depth` object nodes.
    const auto nested = [](int depth) {
        // For a depth of 2 this gives an object whose "sub" holds a second object with an empty
        // "sub". The closing loop must run as often as the opening one to keep the JSON valid, so
        // that a refusal is about the depth.
        std::string text = R"({"version":"1.8","venueDataModel":)";
        for (int i = 0; i < depth; ++i)
            text += R"({"name":"n","class":"object","sub":[)";
        for (int i = 0; i < depth; ++i)
            text += "]}";
        return text + "}";
    };
    // A million nodes, each a valid leaf.
    std::string million = R"({"version":"1.8","venueDataModel":{"name":"venue","class":"object","sub":[)";
    // The comma goes before each leaf except the first, which keeps the text valid JSON, so the
    // refusal is not a syntax error.
    for (int i = 0; i < 1000000; ++i)
        million += std::string(i ? "," : "") + R"({"name":"n","class":"string","val":""})";
    million += "]}}";
    // A missing file gives 404, a newer version 405, and the others 500. The limits are tried one
    // step past the edge: one level deeper than MaxNodeDepth, one character longer than
    // MaxDeviceGuidLength, and one device more than the cap. In "HugeMap" the commas alone number
    // MaxMapEntries, so with the x at the end the value splits into one part more than that.
    const Case cases[] = {
        {"Missing", "<none>", 404},
        {"Newer", R"({"version":"1.9","venueDataModel":{}})", 405},
        {"Empty", "", 500},
        {"NotJson", "not json", 500},
        {"AnArray", "[]", 500},
        {"Truncated", R"({"version":"1.8","venueDataModel":{"name":"ven)", 500},
        {"TenThousandDeep", nested(10000), 500},
        {"DeepTree", nested(ProjectFileCheck::MaxNodeDepth + 1), 500},
        {"MillionNodes", million, 500},
        {"TreeNotObject", R"({"version":"1.8","venueDataModel":[]})", 500},
        {"NameNotText", R"({"version":"1.8","venueDataModel":{"name":5,"class":"object"}})", 500},
        {"ValNotText",
         R"({"version":"1.8","venueDataModel":{"name":"venue","class":"object","sub":[)"
         R"({"name":"x","class":"number","val":3}]}})",
         500},
        {"SubNotArray", R"({"version":"1.8","venueDataModel":{"name":"venue","class":"object","sub":{}}})", 500},
        {"ChildNotObject", R"({"version":"1.8","venueDataModel":{"name":"venue","class":"object","sub":[1]}})", 500},
        {"HugeMap",
         R"({"version":"1.8","venueDataModel":{"name":"venue","class":"object","sub":[)"
         R"({"name":"systemgroups","class":"map","val":")" +
             std::string(ProjectFileCheck::MaxMapEntries, ',') + "x\"}]}}",
         500},
        {"AudioNotObject", R"({"version":"1.8","audioSettings":[]})", 500},
        {"DevicesNotArray", R"({"version":"1.8","audioSettings":{"devices":{}}})", 500},
        {"EscapingGuid", R"({"version":"1.8","audioSettings":{"devices":[{"guid":"../x","class_name":"c"}]}})", 500},
        {"NoGuid", R"({"version":"1.8","audioSettings":{"devices":[{"class_name":"c"}]}})", 500},
        {"GuidNotText", R"({"version":"1.8","audioSettings":{"devices":[{"guid":7}]}})", 500},
        {"ValueNotText",
         R"({"version":"1.8","audioSettings":{"devices":[{"guid":"d1","parameters":[)"
         R"({"name":"/a","val":1}]}]}})",
         500},
        // What would load but save as a file that does not load back: a link or an entry that is
        // no device name.
        {"LinkWithAControlCharacter", LinkedDevice(std::string("d\u0001e")), 500},
        {"LinkTooLong", LinkedDevice(std::string(MaxDeviceGuidLength + 1, 'g')), 500},
        {"EntryWithAColon",
         R"({"version":"1.8","venueDataModel":{"name":"venue","class":"object","sub":[)"
         R"({"name":"systemgroups","class":"map","val":"a:b"}]}})",
         500},
        // More than the venue model's cap builds: every group entry brings its subtree.
        {"TooManyGroups", ManyGroups(199999), 500},
        // More devices than the one cap on simulated devices.
        {"TooManyDevices", ManyDevices(SimulatedDeviceCap::Limit() + 1), 500},
    };
    for (const Case& c : cases) {
        if (c.content != "<none>")
            WriteProject(c.name, QByteArray::fromStdString(c.content));
        // A refused load must not announce a model change or ask for the recovery file to be
        // deleted, since the venue that is open stays open.
        QSignalSpy starts(supervisor.get(), &SaveSupervisor::ModelChangeStart);
        QSignalSpy deletions(supervisor.get(), &SaveSupervisor::RecoveryInfoFileDeletionRequested);
        const FileSystemError error = Load(c.name);
        EXPECT_EQ(error.code, c.code) << c.name;
        if (c.code == 500) {
            // The reason follows where the file parsed but is refused.
            EXPECT_TRUE(error.message.startsWith("Failed to parse Venue JSON")) << c.name;
        }
        EXPECT_EQ(starts.size(), 0) << c.name;
        EXPECT_EQ(deletions.size(), 0) << c.name;
        // The snapshot was taken once before the loop, so a change left behind by one case also
        // fails the cases after it.
        EXPECT_TRUE(Take() == before) << c.name;
        // The file is removed before the next case. For "Missing" there is nothing to remove,
        // which std::filesystem::remove reports by returning false and not as an error.
        std::filesystem::remove(documentsPath / (std::string(c.name) + ".malv"));
    }
}

// Entries a map refuses at load are reported once for the map, and the subtrees that name them
// are skipped without a line of their own.
// What loads saves, and what it saves loads back to the same bytes: files at the edges of what the
// check lets through, among them a device that could not be restored.
TEST_F(SaveSupervisorTest, WhatLoadsSavesAndLoadsBack)
{
    // This guid has exactly the greatest length allowed, one character less than the "LinkTooLong"
    // case that is refused.
    const QString longest(static_cast<qsizetype>(MaxDeviceGuidLength), QLatin1Char('g'));
    // Spaces and letters outside ASCII are allowed in a device's name, so they must come through
    // both saves unchanged.
    const QString spaced = QStringLiteral("a speaker é");
    const QJsonObject unknown{{"class_name", "tavrin.future.model"},
                              {"guid", spaced},
                              {"parameters", QJsonArray{QJsonObject{{"name", "/Future/Value"}, {"val", "7"}}}}};
    const struct {
        const char* name;
        QByteArray content;
    } files[] = {
        {"LongestLink", Project(LinkingTree({longest}))},
        {"EmptyEntries",
         Project(Node("venue", "object", QJsonValue::Undefined, {Node("usergroups", "map", ",a,,b,")}))},
        {"UnknownClass", Project(LinkingTree({spaced}), "1.8", QJsonObject{{"devices", QJsonArray{unknown}}})},
    };
    // Each file is loaded and saved, then the result is loaded and saved again, and the two saved
    // files are compared. The original is no measure, because a load may tidy it: the map value
    // ",a,,b," loses its empty entries.
    for (const auto& file : files) {
        // The helpers fail without saying which file was in use, so the trace adds its name to the
        // failures of this round.
        SCOPED_TRACE(file.name);
        WriteProject(file.name, file.content);
        const FileSystemError loaded = Load(file.name);
        ASSERT_EQ(loaded.code, 200u) << loaded.message.toStdString();
        Save(QString(file.name) + "Saved");
        const std::string saved = ReadProject(QString(file.name) + "Saved");
        const FileSystemError again = Load(QString(file.name) + "Saved");
        ASSERT_EQ(again.code, 200u) << again.message.toStdString();
        Save(QString(file.name) + "Again");
        EXPECT_EQ(ReadProject(QString(file.name) + "Again"), saved);
    }
    // The device that could not be restored went through both rounds as the file held it.
    const QJsonArray devices =
        ParseFile(ReadProject("UnknownClassAgain")).value("audioSettings").toObject().value("devices").toArray();
    // The size is asserted because the next line reads the first element.
    ASSERT_EQ(devices.size(), 1);
    EXPECT_EQ(devices.at(0).toObject(), unknown);
}

TEST_F(SaveSupervisorTest, RefusedEntriesAreLoggedOncePerMap)
{
    std::string groups;
    std::string subtrees;
    // The map value names g 200 times. The first is inserted and the other 199 are refused as
    // duplicates. The trailing comma adds an empty part that does not count as an entry. Each of
    // the 200 subtrees has a name the map does not hold, ghost0 to ghost199.
    for (int i = 0; i < 200; ++i) {
        groups += "g,";
        subtrees += R"(,{"name":"ghost)" + std::to_string(i) +
                    R"(","class":"object","sub":[)"
                    R"({"name":"name","class":"string","val":"x"}]})";
    }
    WriteProject("Repeated",
                 QByteArray::fromStdString(R"({"version":"1.8","venueDataModel":{"name":"venue","class":"object",)"
                                           R"("sub":[{"name":"systemgroups","class":"map","val":")" +
                                           groups +
                                           R"(","sub":[{"name":"g","class":"object","sub":[)"
                                           R"({"name":"name","class":"string","val":"Kept"}]})" +
                                           subtrees + "]}]}}"));
    // The log counters are created before the load, because they are meant to count the lines it
    // writes.
    const LogDelta once("199 of the 200 entries of map venue/systemgroups were not inserted");
    const LogDelta skipped("200 nodes under map venue/systemgroups name entries the map does not hold");
    const LogDelta reason("the map holds that id already");
    const LogDelta missing("could not find path");
    EXPECT_EQ(Load("Repeated").code, 200u);
    EXPECT_EQ(once.Count(), 1);
    EXPECT_EQ(skipped.Count(), 1);
    EXPECT_EQ(reason.Count(), 1) << "the first reason, in the map's one line: no line per entry";
    // Skipping the ghost subtrees as a group means that their paths are not looked up one by one,
    // which would log a line for each.
    EXPECT_EQ(missing.Count(), 0);
    // The one valid entry is still filled from its own subtree, so the refused entries around it
    // do not cost the group its values.
    EXPECT_EQ(VenueValue("venue/systemgroups/g/name"), "Kept");
}

TEST_F(SaveSupervisorTest, AFailingModelStillEndsTheModelChange)
{
    // A device whose values throw keeps the rest of its values, and the next device is made.
    const QJsonObject audio{
        {"devices",
         QJsonArray{QJsonObject{{"class_name", "tavrin.odalin.p6"},
                                {"guid", "a0000000-0000-4000-8000-000000000001"},
                                {"parameters",
                                 QJsonArray{QJsonObject{{"name", "/configuration/device/label"}, {"val", "throws"}},
                                            QJsonObject{{"name", "/configuration/device/name"}, {"val", "never"}}}}},
                    QJsonObject{{"class_name", "tavrin.odalin.p6"},
                                {"guid", "a0000000-0000-4000-8000-000000000002"},
                                {"parameters", QJsonArray{QJsonObject{{"name", "/configuration/device/name"},
                                                                      {"val", "second"}}}}}}}};
    WriteProject("Throwing",
                 Project(LinkingTree({"a0000000-0000-4000-8000-000000000001", "a0000000-0000-4000-8000-000000000002"}),
                         "1.8", audio));
    // The write of the label throws. In the first device the label comes before the name, so the
    // name is not reached and must not become "never". The second device has no label among its
    // values and gets its name as usual.
    devices->FailWritesTo("/configuration/device/label");
    const LogDelta unexpected("Unexpected exception", 'C');
    EXPECT_EQ(Load("Throwing").code, 200u);
    // Two devices are loaded but one log line is expected, as only the first one has a value that
    // throws.
    EXPECT_EQ(unexpected.Count(), 1);
    EXPECT_NE(DeviceValue("a0000000-0000-4000-8000-000000000001", "/configuration/device/name"), "never");
    EXPECT_EQ(DeviceValue("a0000000-0000-4000-8000-000000000002", "/configuration/device/name"), "second");

    // A migration that throws reaches the caller, after the model change has ended.
    WriteProject("OldThrowing", QByteArray::fromStdString(TestSupport::ReadFile(
                                    std::filesystem::path(MALVENT_FIXTURES_DIR) / "projects" / "v1.3.malv")));
    devices->FailWritesTo("/Group 1/ID");
    QSignalSpy starts(supervisor.get(), &SaveSupervisor::ModelChangeStart);
    QSignalSpy ends(supervisor.get(), &SaveSupervisor::ModelChangeEnd);
    bool thrown = false;
    // The exception is caught inside the function given to Run, right around the load, so it does
    // not have to travel out through Run.
    Run([&] {
        FileInfo info = Record("OldThrowing");
        FileSystemError error;
        try {
            supervisor->LoadVenue(info, error, false);
        } catch (const std::runtime_error&) {
            thrown = true;
        }
    });
    devices->FailWritesTo("");
    EXPECT_TRUE(thrown);
    // One start and one end belong together even when the load throws. Listeners that wait for the
    // end would otherwise stay in the middle of a change.
    EXPECT_EQ(starts.size(), 1);
    EXPECT_EQ(ends.size(), 1);
    // The venue's dirty flag is no longer locked: the next edit marks the venue.
    QSignalSpy dirty(supervisor.get(), &SaveSupervisor::DirtyFlagUpdated);
    Run([] { VenueModelExecutor::GetInstance().SetParameterString(SpeakerIndex, "55"); });
    // The count is asserted first, since the next line reads the first emission.
    ASSERT_EQ(dirty.size(), 1);
    EXPECT_TRUE(dirty.at(0).at(0).toBool());
}

TEST_F(SaveSupervisorTest, MapValuesNameTheEntriesTheTreeMayHold)
{
    struct Case {
        const char* val;
        const char* entries; // after the load
    };
    // The value decides which entries exist and the nodes in "sub" merely fill them. With an empty
    // value the node for a is present but creates nothing. With "a,,b" the entry b exists although
    // it has no node.
    for (const Case& c : {Case{"a,,b", "a,b"}, Case{"a,b,", "a,b"}, Case{"", ""}, Case{"only", "only"}}) {
        // "only" has no node of its own in "sub": it gets the schema's defaults.
        const QJsonObject tree = Node(
            "venue", "object", QJsonValue::Undefined,
            {Node("usergroups", "map", c.val,
                  c.val == std::string("only")
                      ? QJsonArray()
                      : QJsonArray{Node("a", "object", QJsonValue::Undefined, {Node("name", "string", "Named")})})});
        WriteProject("Maps", Project(tree));
        ASSERT_EQ(Load("Maps").code, 200u) << c.val;
        EXPECT_EQ(VenueValue("venue/usergroups").toStdString(), c.entries) << c.val;
    }
    // Reads what the last round of the loop left loaded, so the case "only" has to stay last in
    // the list.
    EXPECT_EQ(VenueValue("venue/usergroups/only/index"), "-1.000000");
}

TEST_F(SaveSupervisorTest, TheFinalSnapshotComesBeforeTheModelChangeWhileAnAutosaveIsPending)
{
    BuildVenue();
    std::vector<std::string> order;
    QByteArray snapshot;
    // The direct connection runs the function inside the emission, so the entries in the list
    // appear in the order the signals were sent. A queued one would run later and prove nothing
    // about the order.
    QObject::connect(
        supervisor.get(), &SaveSupervisor::FinalSnapshot, supervisor.get(),
        [&](QByteArray venue, QString, QString) {
            order.push_back("snapshot");
            snapshot = venue;
        },
        Qt::DirectConnection);
    QObject::connect(
        supervisor.get(), &SaveSupervisor::ModelChangeStart, supervisor.get(), [&](bool) { order.push_back("start"); },
        Qt::DirectConnection);
    QByteArray before;
    Run([&] {
        // Building the venue left an autosave pending. Marking it as completed is what makes the
        // next new venue skip the snapshot.
        supervisor->AutoSaveCompleted();
        supervisor->NewVenue(false); // nothing pending: no snapshot
        EXPECT_EQ(order, (std::vector<std::string>{"start"}));
    });
    BuildVenue();
    Run([&] {
        // The list still holds the "start" of the first part and is emptied right before the
        // second.
        order.clear();
        // Inside a lambda a failed ASSERT returns from the lambda and not from the test. No new
        // venue is made then, and the expectation on the order below fails as well.
        ASSERT_TRUE(supervisor->IsAutoSavePending());
        // The venue is serialized before it is replaced. The snapshot must equal this text, so it
        // holds the old venue and not the emptied one.
        before = supervisor->SerializeVenue();
        supervisor->NewVenue(false);
    });
    EXPECT_EQ(order, (std::vector<std::string>{"snapshot", "start"}));
    EXPECT_EQ(snapshot, before);
}

TEST_F(SaveSupervisorTest, AFileLargerThanAProjectMayBeIsNotRead)
{
    BuildVenue();
    const Snapshot before = Take();
    const std::filesystem::path huge = documentsPath / "Huge.malv";
    {
        // The file begins with a small, well-formed project before it is extended.
        std::ofstream out(huge);
        out << R"({"version":"1.8"})";
    }
    // One byte more than the limit is enough. Resizing sets the length without writing the
    // content, so the test stays quick for a large limit.
    std::filesystem::resize_file(huge, static_cast<std::uintmax_t>(FileLimits::ProjectBytes) + 1); // sparse
    const FileSystemError error = Load("Huge");
    EXPECT_NE(error.code, 200u);
    EXPECT_TRUE(Take() == before);
}

TEST_F(SaveSupervisorTest, TheFlagsMoveAsTheTableSays)
{
    QSignalSpy dirtyFlags(supervisor.get(), &SaveSupervisor::DirtyFlagUpdated);
    // The steps run on one supervisor and each starts from the flags the one before it left.
    // Moving or removing a step changes what the later ones should expect.
    struct Step {
        const char* event;
        std::function<void(SaveSupervisor&)> apply;
        const char* flags; // autosave, dirty, recovery
        const char* emitted;
    };
    // The three letters stand for autosave, dirty and recovery, with a dash for a flag that is
    // down: "AD-" is a dirty venue with an autosave pending whose recovery information has been
    // written.
    auto flags = [&] {
        return std::string(supervisor->IsAutoSavePending() ? "A" : "-") + (supervisor->IsDirty() ? "D" : "-") +
               (supervisor->IsRecoveryInfoPending() ? "R" : "-");
    };
    // The first report of true raises all three flags and sends one signal. A second one raises
    // autosave again, but sends nothing because the venue is dirty already, and leaves recovery
    // down. A new folder raises recovery only while the venue is dirty. Saving clears dirty and
    // recovery and leaves the autosave pending.
    const std::vector<Step> steps = {
        {"a report of false", [](SaveSupervisor& s) { s.DirtyFlagNotification(false); }, "---", ""},
        {"a report of true", [](SaveSupervisor& s) { s.DirtyFlagNotification(true); }, "ADR", "1"},
        {"autosave done", [](SaveSupervisor& s) { s.AutoSaveCompleted(); }, "-DR", ""},
        {"recovery written", [](SaveSupervisor& s) { s.ClearRecoveryInfoPending(); }, "-D-", ""},
        {"a second true", [](SaveSupervisor& s) { s.DirtyFlagNotification(true); }, "AD-", ""},
        {"folder moves while dirty", [](SaveSupervisor& s) { s.SetVenueFileInfo("Untitled", "/a", false); }, "ADR", ""},
        {"saved", [](SaveSupervisor& s) { s.MarkVenueSaved(Saved("/a", "Show")); }, "A--", "0"},
        {"autosave done again", [](SaveSupervisor& s) { s.AutoSaveCompleted(); }, "---", ""},
        {"renamed with autosave", [](SaveSupervisor& s) { s.SetVenueFileInfo("Renamed", "/a", true); }, "A--", ""},
        {"renamed to the same",
         [](SaveSupervisor& s) {
             // The autosave flag is cleared first. If giving the same name and folder again raised
             // it, the expected "---" would fail.
             s.AutoSaveCompleted();
             s.SetVenueFileInfo("Renamed", "/a", true);
         },
         "---", ""},
        {"folder moves while clean", [](SaveSupervisor& s) { s.SetVenueFileInfo("Renamed", "/b", false); }, "---", ""},
        {"dirty, then new venue",
         [](SaveSupervisor& s) {
             // This step sends two signals, true from the report and false from the new venue,
             // which gives the expected "10".
             s.DirtyFlagNotification(true);
             s.NewVenue(false);
         },
         "---", "10"},
    };
    for (const Step& step : steps) {
        dirtyFlags.clear();
        std::string now;
        Run([&] {
            // The step and the reading of the flags share one call to Run, so nothing else given
            // to Run comes between them.
            step.apply(*supervisor);
            now = flags();
        });
        std::string emitted;
        for (const QList<QVariant>& arguments : dirtyFlags)
            emitted += arguments.at(0).toBool() ? "1" : "0";
        EXPECT_EQ(now, step.flags) << step.event;
        EXPECT_EQ(emitted, step.emitted) << step.event;
    }
    Run([&] {
        // The last step made a new venue, but the name and folder of the steps before it are still
        // there: NewVenue does not reset them.
        EXPECT_EQ(supervisor->GetVenueName(), "Renamed");
        EXPECT_EQ(supervisor->GetLastSavedPath(), "/b");
    });
}

TEST_F(SaveSupervisorTest, ExamplesDeviceCopiesAndRecoveryCopiesLoadAsTheirKindSays)
{
    BuildVenue();
    Save("Source");
    const std::string saved = ReadProject("Source");
    const std::filesystem::path examples = dataPath / "examples";
    for (const auto& made : {examples, folder.Path() / "fetched", folder.Path() / "recovery"})
        std::filesystem::create_directories(made);
    ASSERT_TRUE(TestSupport::WriteFile(examples / "Example.malv", saved));
    ASSERT_TRUE(TestSupport::WriteFile(folder.Path() / "fetched" / "Fetched.malv", saved));
    ASSERT_TRUE(TestSupport::WriteFile(folder.Path() / "recovery" / "unpacked.malv", saved));

    struct Case {
        const char* kind;
        std::function<bool(FileInfo&, FileSystemError&)> load;
        const char* name;
        QString folderAfter;
        bool dirty;
    };
    bool lastSavedFileExists = true;
    const QString lastFolder = Q(documentsPath);
    // The three kinds differ in what follows the load. An example is clean and has no folder, so
    // it is not tied to the examples folder it was read from. A device copy has no folder either
    // but counts as unsaved. A recovery copy takes the name and folder passed in, "Source" and the
    // documents folder, not those of the unpacked file, and counts as unsaved too.
    const Case cases[] = {
        {"example",
         [&](FileInfo& info, FileSystemError& error) {
             info.path = Q(examples);
             dialogs->queueAnswer(Q(examples / "Example.malv"));
             return supervisor->LoadVenueAsExample(info, error);
         },
         "Example", QString(), false},
        {"device copy",
         [&](FileInfo& info, FileSystemError& error) {
             info.path = Q(folder.Path() / "fetched");
             info.name = "Fetched";
             return supervisor->LoadVenueFromNetwork(info, error);
         },
         "Fetched", QString(), true},
        {"recovery copy",
         [&](FileInfo& info, FileSystemError& error) {
             info.path = Q(folder.Path() / "recovery");
             info.name = "unpacked";
             return supervisor->LoadVenueFromRecoveryFile(info, lastFolder, "Source", error, lastSavedFileExists);
         },
         "Source", lastFolder, true},
    };
    for (const Case& c : cases) {
        // The venue is emptied before each case, so the four speakers found afterwards come from
        // the load under test.
        Run([&] { supervisor->NewVenue(true); });
        QSignalSpy dirtyFlags(supervisor.get(), &SaveSupervisor::DirtyFlagUpdated);
        bool loaded = false;
        FileSystemError error;
        Run([&] {
            FileInfo info;
            loaded = c.load(info, error);
        });
        EXPECT_TRUE(loaded) << c.kind << ": " << error.message.toStdString();
        EXPECT_EQ(SpeakerIds().size(), 4) << c.kind;
        Run([&] {
            EXPECT_EQ(supervisor->GetVenueName(), c.name) << c.kind;
            EXPECT_EQ(supervisor->GetLastSavedPath(), c.folderAfter) << c.kind;
            EXPECT_EQ(supervisor->IsDirty(), c.dirty) << c.kind;
        });
        // The last signal has to agree with the flag. When no signal was sent, the venue counts as
        // reported clean.
        EXPECT_EQ(!dirtyFlags.isEmpty() && dirtyFlags.last().at(0).toBool(), c.dirty) << c.kind;
    }
    EXPECT_TRUE(lastSavedFileExists);

    // A cancelled example dialog changes neither name nor folder.
    FileSystemError cancelled;
    // No answer is queued for this dialog, so it counts as cancelled. The name expected here was
    // set by the recovery case, which therefore has to stay the last one in the table.
    Run([&] {
        FileInfo info;
        info.path = Q(examples);
        EXPECT_FALSE(supervisor->LoadVenueAsExample(info, cancelled));
        EXPECT_EQ(supervisor->GetVenueName(), "Source");
    });
    EXPECT_EQ(cancelled.code, 406u);
}

TEST_F(SaveSupervisorTest, TheDevicesSectionReadsRenamedAndRepeatedValuesInItsOrder)
{
    const QString device = QStringLiteral("d0000000-0000-4000-8000-000000000001");
    // Several of these are older names for a value. "Gain/Level" and "Gain/Group 4/Actual Level"
    // lead to the same parameter, so of -3 and -6 the one listed later is written, once.
    // "Delay/ms" becomes "Delay/Group 4/Actual ms".
    const QJsonArray parameters = {
        QJsonObject{{"name", "/configuration/device/name"}, {"val", "Stage"}},
        QJsonObject{{"name", "/Audio/User/Gain/Level"}, {"val", "-3"}},
        QJsonObject{{"name", "/Audio/User/Gain/Group 4/Actual Level"}, {"val", "-6"}}, // later wins
        QJsonObject{{"name", "/Audio/User/Delay/ms"}, {"val", "12"}},
        QJsonObject{{"name", "/Amplifier/Sleep"}, {"val", "false"}},
        QJsonObject{{"name", "/Audio/User/Delay/Ambient TempC"}, {"val", "31"}},
    };
    // A class the capability store lacks has no files: its device is not built, the next one is.
    const QJsonObject audio{
        {"devices",
         QJsonArray{QJsonObject{{"class_name", "no.such.class"}, {"guid", "e0000000-0000-4000-8000-000000000002"}},
                    QJsonObject{{"class_name", "tavrin.odalin.p6"}, {"guid", device}, {"parameters", parameters}}}}};
    WriteProject("Devices", Project(LinkingTree({"e0000000-0000-4000-8000-000000000002", device}), "1.8", audio));
    // The log is cleared right before the load, so it holds no writes from the set-up.
    Run([&] { devices->writeLog.clear(); });
    const FileSystemError error = Load("Devices");
    ASSERT_EQ(error.code, 200u) << error.message.toStdString();

    std::vector<std::string> order;
    Run([&] {
        // Writes to other devices are skipped, as the expected order is that of one device's
        // values.
        for (const auto& write : devices->writeLog)
            if (write.guid == device.toStdString())
                order.push_back(write.path + "=" + write.value);
    });
    // The ambient temperature comes first, although "/Amplifier" sorts before "/Audio". The
    // remaining values follow in byte order of their paths, where capitals precede small letters,
    // which puts "/configuration" last. The order of the file itself plays no part.
    EXPECT_EQ(order, (std::vector<std::string>{"/Audio/User/Delay/Actual Ambient TempC=31", "/Amplifier/Sleep=false",
                                               "/Audio/User/Delay/Group 4/Actual ms=12",
                                               "/Audio/User/Gain/Group 4/Actual Level=-6",
                                               "/configuration/device/name=Stage"}));
    EXPECT_EQ(DeviceValue(device, "/configuration/device/name"), "Stage");
    EXPECT_TRUE(Read<bool>([&] { return devices->HasDevice(device.toStdString()); }));

    // Written back: a device that could not be restored as the file held it, an absent one with
    // no values.
    Run([&] {
        // The two guids ask for different things. The first was in the loaded file, and its entry
        // comes back as it was, without a "parameters" key. The second is unknown, and gets the
        // class "none" and an empty list of parameters.
        const QJsonObject written = supervisor->GetVeyraSaveCoordinator().SerializeDevices(
            {"e0000000-0000-4000-8000-000000000002", "f0000000-0000-4000-8000-000000000003"});
        const QJsonArray out = written.value("devices").toArray();
        ASSERT_EQ(out.size(), 2);
        EXPECT_EQ(out.at(0).toObject(),
                  (QJsonObject{{"class_name", "no.such.class"}, {"guid", "e0000000-0000-4000-8000-000000000002"}}));
        EXPECT_EQ(out.at(1).toObject(), (QJsonObject{{"class_name", "none"},
                                                     {"guid", "f0000000-0000-4000-8000-000000000003"},
                                                     {"parameters", QJsonArray()}}));
        EXPECT_EQ(supervisor->GetVeyraSaveCoordinator().SerializeDevices({}), (QJsonObject{{"devices", QJsonArray()}}));
    });
}

// A device is saved with the parameters the device tables handed to its coordinator list for its
// class, not those of the process's tables.
TEST_F(SaveSupervisorTest, DevicesAreSavedByTheDeviceTablesTheCoordinatorIsHanded)
{
    const QString speaker = LabelledSpeaker();
    ASSERT_FALSE(speaker.isEmpty());
    const QString className = ClassOf(speaker);
    ASSERT_NE(className, "none");
    // The tables are declared before the coordinator and so are destroyed after it. That order
    // matters because the coordinator refers to this object and has no copy, as the comparison of
    // addresses below shows.
    Capabilities tables;
    SaveOnly(tables, className, QJsonArray{"/configuration/device/label"});
    VeyraSaveCoordinator coordinator(Server(), tables);
    EXPECT_EQ(&coordinator.GetCapabilities(), &tables);
    Run([&] {
        // The speaker has both a name and a label set, but these tables list the label alone, so
        // the name must be missing from the result.
        EXPECT_EQ(coordinator.SerializeDevice(speaker).value("parameters").toArray(),
                  (QJsonArray{QJsonObject{{"name", "/configuration/device/label"}, {"val", "Stage left"}}}));
        // The supervisor's own coordinator reads the process's tables, which save the name too.
        const QJsonArray process =
            supervisor->GetVeyraSaveCoordinator().SerializeDevice(speaker).value("parameters").toArray();
        EXPECT_TRUE(process.contains(QJsonObject{{"name", "/configuration/device/name"}, {"val", "Left"}}));
    });
}

// Each save writes a device's values as they are then: written again as before while nothing
// changed, with the new value after a set between two saves.
TEST_F(SaveSupervisorTest, EachSaveWritesTheDevicesValuesAsTheyAreThen)
{
    const QString speaker = LabelledSpeaker();
    ASSERT_FALSE(speaker.isEmpty());
    const QJsonObject left{{"name", "/configuration/device/name"}, {"val", "Left"}};
    const QJsonObject right{{"name", "/configuration/device/name"}, {"val", "Right"}};
    // Takes the parameters of the first device, which is the only one these calls serialize.
    const auto parameters = [](const QJsonObject& devices) {
        return devices.value("devices").toArray().at(0).toObject().value("parameters").toArray();
    };
    QJsonObject first, again, changed;
    // Two saves with no change between them must agree, whether or not the second one reuses
    // anything from the first.
    Run([&] {
        first = supervisor->GetVeyraSaveCoordinator().SerializeDevices({speaker});
        again = supervisor->GetVeyraSaveCoordinator().SerializeDevices({speaker});
    });
    EXPECT_EQ(again, first);
    EXPECT_TRUE(parameters(first).contains(left));
    SetDeviceValue(speaker, "/configuration/device/name", "Right");
    Run([&] { changed = supervisor->GetVeyraSaveCoordinator().SerializeDevices({speaker}); });
    EXPECT_TRUE(parameters(changed).contains(right));
    // The old value must be gone as well. Finding "Right" alone would not exclude a list that
    // holds both.
    EXPECT_FALSE(parameters(changed).contains(left));
}

// Saves after the tables' list of a class changed follow the new list, not the one an earlier
// save read.
TEST_F(SaveSupervisorTest, ASaveFollowsTheClassesSaveListAsItIsNow)
{
    const QString speaker = LabelledSpeaker();
    ASSERT_FALSE(speaker.isEmpty());
    const QString className = ClassOf(speaker);
    ASSERT_NE(className, "none");
    Capabilities tables;
    const QJsonObject name{{"name", "/configuration/device/name"}, {"val", "Left"}};
    const QJsonObject label{{"name", "/configuration/device/label"}, {"val", "Stage left"}};
    // The coordinator is made while the tables are still empty, so it cannot have taken the
    // class's list when it was constructed.
    VeyraSaveCoordinator coordinator(Server(), tables);
    // The list goes from the label to the name and then to both, while the device's values stay as
    // they are. Any difference between the three results comes from the tables.
    SaveOnly(tables, className, QJsonArray{"/configuration/device/label"});
    Run([&] { EXPECT_EQ(coordinator.SerializeDevice(speaker).value("parameters").toArray(), QJsonArray{label}); });
    SaveOnly(tables, className, QJsonArray{"/configuration/device/name"});
    Run([&] { EXPECT_EQ(coordinator.SerializeDevice(speaker).value("parameters").toArray(), QJsonArray{name}); });
    SaveOnly(tables, className, QJsonArray{"/configuration/device/label", "/configuration/device/name"});
    Run([&] {
        EXPECT_EQ(coordinator.SerializeDevice(speaker).value("parameters").toArray(), (QJsonArray{label, name}));
    });
}

// What the delay's and gain's rules derive from a device's values, written as one list, is what
// the same writes one by one derive on a twin device of the class.
TEST_F(SaveSupervisorTest, ADevicesValuesDeriveWhatTheSameWritesOneByOneDerive)
{
    const QString device = QStringLiteral("d0000000-0000-4000-8000-000000000001");
    // The values set the delay of one group in milliseconds and of the other in feet, and the
    // gains of both groups. The totals and the converted units are not in the list, so they have
    // to be derived.
    const std::vector<std::pair<std::string, std::string>> writes = {
        {"/Audio/User/Delay/Actual Ambient TempC", "31"}, {"/Audio/User/Delay/Group 1/Actual ms", "12"},
        {"/Audio/User/Delay/Group 2/Actual Feet", "20"},  {"/Audio/User/Gain/Group 1/Actual Level", "-6"},
        {"/Audio/User/Gain/Group 2/Actual Level", "2.5"}, {"/Audio/User/Gain/Groups Enabled", "true"},
        {"/Audio/User/Delay/Group 1/Enable", "true"},     {"/Audio/User/Delay/Group 2/Enable", "true"},
        {"/Audio/User/Gain/Group 1/Enable", "true"},      {"/Audio/User/Gain/Group 2/Enable", "true"}};
    QJsonArray parameters;
    for (const auto& [path, value] : writes)
        parameters.append(QJsonObject{{"name", QString::fromStdString(path)}, {"val", QString::fromStdString(value)}});
    const QJsonObject audio{
        {"devices",
         QJsonArray{QJsonObject{{"class_name", "tavrin.odalin.p6"}, {"guid", device}, {"parameters", parameters}}}}};
    WriteProject("Derived", Project(LinkingTree({device}), "1.8", audio));
    ASSERT_EQ(Load("Derived").code, 200u);

    // The twin and the fresh device are built from the same files as the loaded one, so a
    // difference between them cannot come from the design.
    const DeviceCapabilities files = Capabilities::GetInstance().GetByClassName("tavrin.odalin.p6");
    std::vector<std::string> objectFiles;
    for (const QString& file : files.objectFiles)
        objectFiles.push_back(file.toStdString());
    const QString twin = QStringLiteral("d0000000-0000-4000-8000-0000000000f2");
    const QString fresh = QStringLiteral("d0000000-0000-4000-8000-0000000000f3");
    Run([&] {
        // Two more devices are made. The twin gets the same writes one at a time, while the fresh
        // one gets none and shows the values from before any write.
        for (const QString& other : {twin, fresh})
            ASSERT_TRUE(devices->AddSimulatedDevice("Other", other.toStdString(), files.designFile.toStdString(),
                                                    objectFiles, {}, {}));
        // In the order the load writes them: by path.
        std::vector<std::pair<std::string, std::string>> sorted = writes;
        // Pairs sort by their first member, the path. In this list the ambient temperature already
        // comes first, so plain sorting gives the order of the load.
        std::sort(sorted.begin(), sorted.end());
        for (const auto& [path, value] : sorted)
            EXPECT_TRUE(devices->SetParameter(twin.toStdString(), path, value, "variant")) << path;
    });
    std::size_t moved = 0;
    // None of these paths is among the writes. Group 1 was set in milliseconds and is read in
    // feet, and group 2 the other way round.
    for (const std::string path : {"/Audio/User/Delay/Total Actual ms", "/Audio/User/Delay/Total Desired ms",
                                   "/Audio/User/Delay/Total Error Flag", "/Audio/User/Delay/Group 2/Actual ms",
                                   "/Audio/User/Delay/Group 1/Actual Feet", "/Audio/User/Gain/Actual Total Level",
                                   "/Audio/User/Gain/Desired Total Level", "/Audio/User/Gain/Total Error Flag"}) {
        const std::string loaded = DeviceValue(device, path);
        // An empty value is ruled out first, because two paths that cannot be read would compare
        // as equal.
        EXPECT_FALSE(loaded.empty()) << path;
        EXPECT_EQ(loaded, DeviceValue(twin, path)) << path;
        moved += loaded != DeviceValue(fresh, path) ? 1 : 0;
    }
    // The writes moved what the rules derive: a device without them holds other values.
    EXPECT_GE(moved, 6u);
}

TEST_F(SaveSupervisorTest, ASavedParameterMarksTheVenueOnlyAfterItsDeviceSettled)
{
    ASSERT_EQ(CreateGroup("G", 1).value("status"), 200);
    const QString speaker = SpeakerIds().at(0);
    std::int64_t now = 5000;
    VeyraSaveCoordinator coordinator(Server(), Capabilities::GetInstance());
    QSignalSpy raised(&coordinator, &VeyraSaveCoordinator::DirtyFlagUpdated);
    Run([&] {
        // The clock reads the local variable by reference, so assigning to it moves the
        // coordinator's time without waiting.
        coordinator.SetClock([&] { return now; });
        coordinator.DeviceCreated(speaker); // the first report of every value sets its stamp
    });
    struct Step {
        std::int64_t at;
        const char* value;
        int emitted;
    };
    // The device's values were stamped at 5000. At 6000, exactly 1000 later, a change still counts
    // as settling and sends nothing. At 6001 it marks the venue. At 9000 the venue is marked
    // already, so the count stays at 1. Each step sets a new value, so each is a real change.
    for (const Step& step : {Step{6000, "1", 0}, Step{6001, "2", 1}, Step{9000, "3", 1}}) {
        now = step.at;
        SetDeviceValue(speaker, "/configuration/device/label", step.value);
        EXPECT_EQ(raised.size(), step.emitted) << step.at;
    }
    // The first reset sends one false and the second sends nothing, which makes two signals in
    // total together with the earlier true.
    Run([&] {
        coordinator.ResetDirtyFlag();
        coordinator.ResetDirtyFlag(); // clean already: nothing
    });
    ASSERT_EQ(raised.size(), 2);
    EXPECT_FALSE(raised.at(1).at(0).toBool());
    // A clock that went back counts as late.
    now = 10;
    SetDeviceValue(speaker, "/configuration/device/label", "4");
    EXPECT_EQ(raised.size(), 3);
}

TEST_F(SaveSupervisorTest, TheEventLogExportWritesTheHeaderAndTheChosenRows)
{
    const std::shared_ptr<Veyra::LogStore> store = Server().GetLogStore();
    ASSERT_TRUE(store);
    // The texts include a comma, which has a meaning of its own in CSV, and a leading equals sign,
    // which spreadsheets read as the start of a formula.
    for (const char* text : {"first, with a comma", "second", "=third"})
        store->StoreOwnEntry(Veyra::LogEntry{2, "Test", text});
    const std::vector<Veyra::StoredLogItem> items = store->GetAll();
    // The store may hold entries from before this test, so the size is a lower bound and the
    // expected text is built from what the store returns.
    ASSERT_GE(items.size(), 3u);
    std::string all = std::string(Veyra::LogCsvHeader) + "\n";
    for (const Veyra::StoredLogItem& item : items)
        all += item.ToCsvRow() + "\n";
    // Counted from the end, since earlier entries would shift a position counted from the start.
    const Veyra::StoredLogItem& second = items.at(items.size() - 2);

    struct Case {
        const char* name;
        bool all;
        std::vector<Veyra::LogRecordKey> keys;
        std::string expected;
    };
    // With the flag for all rows set, the keys stay empty. A key that matches no row is not an
    // error: the file is written with the header alone and the code is 200.
    const Case cases[] = {
        {"All", true, {}, all},
        {"One",
         false,
         {{second.senderGuid, second.seqNumber}},
         std::string(Veyra::LogCsvHeader) + "\n" + second.ToCsvRow() + "\n"},
        {"None", false, {{"nobody", 1}}, std::string(Veyra::LogCsvHeader) + "\n"},
    };
    for (const Case& c : cases) {
        const std::filesystem::path target = folder.Path() / (std::string(c.name) + ".csv");
        // The queued path is the dialog's answer, and its name differs from the one proposed
        // below. Reading the export from this path shows that the answer decides where it goes.
        dialogs->queueAnswer(Q(target));
        FileSystemError error;
        Run([&] {
            FileInfo info;
            info.path = Q(documentsPath);
            info.name = "Malvent Event Log - now";
            info.extension = ".csv";
            supervisor->SaveEventLog(info, error, c.all, c.keys);
        });
        EXPECT_EQ(error.code, 200u) << c.name;
        EXPECT_EQ(TestSupport::ReadFile(target), c.expected) << c.name;
    }
    // The save dialog asks with its own title and filter.
    const std::vector<ScriptedFileDialogs::Call> calls = dialogs->calls();
    // Asserted, since calling back() on an empty list is undefined.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().caption, "Save Event Log");
    EXPECT_EQ(calls.back().filter, "CSV (*.csv)");

    FileSystemError cancelled;
    // Without a queued answer the dialog counts as cancelled. An export reports that as 304,
    // whereas the cancelled example load above gives 406.
    Run([&] {
        FileInfo info;
        info.path = Q(documentsPath);
        info.name = "Cancelled";
        info.extension = ".csv";
        supervisor->SaveEventLog(info, cancelled, true, {});
    });
    EXPECT_EQ(cancelled.code, 304u);
}

} // namespace
