// The capability library against the project's other resources: its two copies, the speaker and
// amp entries against the definition and design files they name, and every device path the
// library gives against the device those files build.
#include "VenueDataModel/vdmutils.h"
#include "VenueLogic/Capabilities/capabilitylibraryservice.h"

#include "testsupport/hloggeroutput.h"
#include "testsupport/tempfolder.h"
#include "venue_testsupport/capabilitytestsupport.h"

#include "veyra/definitions/memberinfo.h"
#include "veyra/definitions/objectclassregistry.h"
#include "veyra/objects/configobjectinstance.h"
#include "veyra/objects/device.h"
#include "veyra/objects/modelobject.h"
#include "veyra/parameters/parameterbase.h"
#include "veyra/parsers/designparser.h"
#include "veyra/parsers/poparser.h"
#include "veyra/runtime/libcontext.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace CapabilityTest;

namespace {

// Paths in the library are relative to this folder, so each designFile and objectFiles entry is
// joined to it with a "/" before use.
const QString ResourcesDir = QString::fromUtf8(MALVENT_RESOURCES_DIR);

// The identity values a design gives its device.
struct DesignIdentity {
    QString mainClass;
    // Text of the design's "classname" parameter, compared with the key of the amp entry. It is
    // read separately from the ClassName attribute of the device element.
    QString className;
    QString model;
};

// Makes one pass over the XML without stopping early, so if a parameter name occurs twice the
// later text wins. A file that can't be opened gives three empty strings, and a parse error ends
// the loop with what was read so far; the caller then sees the problem as a mismatch with the
// library.
DesignIdentity ReadDesignIdentity(const QString& path)
{
    DesignIdentity identity;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return identity;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("QuentaDevice"))
            identity.mainClass = xml.attributes().value("ClassName").toString();
        else if (xml.name() == QLatin1String("ParameterValue")) {
            // Taken before readElementText(), which moves the reader on to the element's end tag,
            // where these attributes are no longer available.
            const QString name = xml.attributes().value("Name").toString();
            if (name == QLatin1String("model"))
                identity.model = xml.readElementText();
            else if (name == QLatin1String("classname"))
                identity.className = xml.readElementText();
        }
    }
    return identity;
}

// A save-parameter path expanded as the device capability store does: the first "#N" gives N
// copies, each with every occurrence of that "#N" replaced by 1 ... N.
QStringList ExpandSaveParameter(const QString& path)
{
    static const QRegularExpression count(QStringLiteral("#(\\d+)"));
    // One match is taken, so a different count later in the path stays as text: "a#2/b#3" becomes
    // "a1/b#3" and "a2/b#3".
    const QRegularExpressionMatch match = count.match(path);
    if (!match.hasMatch())
        return {path};
    QStringList expanded;
    const int copies = match.captured(1).toInt();
    // Numbering starts at 1 and includes the count. A "#0" would give an empty list, not the path
    // itself. The path is copied for each number because replace() edits in place.
    for (int i = 1; i <= copies; ++i)
        expanded.append(QString(path).replace(match.captured(0), QString::number(i)));
    return expanded;
}

class CapabilityResourcesTest : public TestSupport::WorkingFolderTest {
protected:
    void SetUp() override
    {
        WorkingFolderTest::SetUp();
        HLoggerOutput::Get();
        std::string error;
        // The raw JSON is kept beside the parsed library so that tests can compare the two. A
        // fatal failure here keeps the test body from running on empty data.
        root = LoadLibraryRoot(ShippedLibraryPath(), &error);
        ASSERT_FALSE(root.isEmpty()) << error;
        ASSERT_TRUE(library.LoadCapabilityLibrary(root));
        amps = root.value("amps").toObject();
        speakers = root.value("speakers").toObject();
    }

    QJsonObject root;
    QJsonObject amps;
    QJsonObject speakers;
    CapabilityLibraryService library;
};

TEST_F(CapabilityResourcesTest, TheTwoCopiesAreByteIdentical)
{
    // Both files are compared as whole strings, so a difference in white space or line ends counts
    // too. The check for empty content stops two empty results from passing as equal.
    const std::string shipped = TestSupport::ReadFile(ShippedLibraryPath().toStdString());
    const std::string copy = TestSupport::ReadFile((ResourcesDir + "/capability-library.json").toStdString());
    ASSERT_FALSE(shipped.empty());
    // Comparing inside EXPECT_TRUE keeps the text of both files out of the failure output, which
    // EXPECT_EQ would print.
    EXPECT_TRUE(shipped == copy) << "resources/capability-library.json differs from the device-definitions copy";
}

TEST_F(CapabilityResourcesTest, SpeakersAndAmpsNameTheSameClassesAndTheirDesigns)
{
    // QJsonObject returns its keys sorted, so the order of entries in the file doesn't matter. The
    // fixed size below also fails when both sections are missing, since two empty key lists would
    // be equal.
    EXPECT_EQ(speakers.keys(), amps.keys());
    EXPECT_EQ(amps.size(), 9);
    QStringList deviceNames;
    for (const QString& className : amps.keys()) {
        SCOPED_TRACE(className.toStdString());
        const QJsonObject amp = amps.value(className).toObject();
        const QJsonObject speaker = speakers.value(className).toObject();
        const QString deviceName = amp.value("deviceName").toString();
        deviceNames.append(deviceName);
        EXPECT_EQ(speaker.value("deviceName").toString(), deviceName);
        EXPECT_EQ(speaker.value("ampClassName").toString(), className);
        EXPECT_EQ(speaker.value("family").toString(), "Odalin");

        // Every file the entry names exists; the design describes this class and model.
        const QString design = ResourcesDir + "/" + amp.value("designFile").toString();
        // isFile() also rejects a missing designFile value: the path would then be the resources
        // folder itself, which exists but is no file. This assertion is fatal and ends the test
        // for the remaining classes as well.
        ASSERT_TRUE(QFileInfo(design).isFile()) << design.toStdString();
        const DesignIdentity identity = ReadDesignIdentity(design);
        EXPECT_EQ(identity.model, deviceName);
        EXPECT_EQ(identity.className, className);
        const QJsonArray objectFiles = amp.value("objectFiles").toArray();
        EXPECT_EQ(objectFiles.size(), 9);
        for (const QJsonValue& file : objectFiles)
            EXPECT_TRUE(QFileInfo(ResourcesDir + "/" + file.toString()).isFile()) << file.toString().toStdString();
        // A missing key reads as an empty array through toArray(), and the path test would then
        // loop over nothing. Here a missing key fails, while a list that is present but empty
        // passes.
        for (const char* key : {"meterList", "sensorList", "saveParameters"})
            EXPECT_TRUE(amp.value(key).isArray()) << key;

        // The speaker's system groups are exactly those whose lists hold it.
        QStringList listedBy;
        // Group names come from the parsed library and their device lists from the raw JSON. A
        // group without such a list there counts as not holding the speaker.
        for (const auto& [type, systemGroup] : library.SystemGroups()) {
            const QJsonArray supported = root.value("systemgroups")
                                             .toObject()
                                             .value(systemGroup.className)
                                             .toObject()
                                             .value("supportedDevices")
                                             .toArray();
            if (supported.contains(className))
                listedBy.append(systemGroup.className);
        }
        // Sorting a copy leaves the library's own list as it was. Order is ignored on both sides,
        // but a duplicate on one side still fails.
        QStringList own = library.GetSpeakerDefinition(className)->supportedSystemGroups;
        own.sort();
        listedBy.sort();
        EXPECT_EQ(own, listedBy);
    }
    // The venue's speaker-type table names the same nine models.
    QStringList table;
    for (const SpeakerTypeSection& row : VDMUtils::SpeakerTypeSections())
        table.append(QString::fromUtf8(row.speakerType));
    table.sort();
    deviceNames.sort();
    EXPECT_EQ(table, deviceNames);
}

// Each amp entry's files build its device as the model client builds a simulated one (class files
// in list order, then the design's first device as "Node" under the client's skip mask); every
// device path the library names must be a parameter of it.
TEST_F(CapabilityResourcesTest, EveryPathTheLibraryNamesExistsOnItsDevice)
{
    // One context serves all classes and is declared outside the loop, so it outlives each parser
    // and device built on it.
    Veyra::LibContext context;
    context.initialise();
    for (const QString& className : amps.keys()) {
        SCOPED_TRACE(className.toStdString());
        const QJsonObject amp = amps.value(className).toObject();
        Veyra::CPOParser classes(&context);
        for (const QJsonValue& file : amp.value("objectFiles").toArray())
            classes.parseFile((ResourcesDir + "/" + file.toString()).toStdString());
        Veyra::DesignDevices devices;
        Veyra::CDesignParser(classes).parseFile((ResourcesDir + "/" + amp.value("designFile").toString()).toStdString(),
                                                devices);
        ASSERT_FALSE(devices.empty());
        Veyra::ConfigObjectInstance& design = devices.front().instance;
        // Walks the instance tree with an explicit stack. The number must be set on nested
        // instances too, and before initialise() receives the settings further down.
        std::vector<Veyra::ConfigObjectInstance*> pending{&design};
        while (!pending.empty()) {
            Veyra::ConfigObjectInstance* instance = pending.back();
            pending.pop_back();
            instance->getSettings().setNumber(294);
            for (Veyra::ConfigObjectInstance& child : instance->getChildren())
                pending.push_back(&child);
        }
        auto device = std::make_unique<Veyra::Device>(&context, 1, "QuentaRoot", "DefaultClient");
        Veyra::ModelObject* node = device->setMainObject(
            context.getClassRegistry()->createObject(1, design.getClassName(), "Node", "", "QuentaRoot", false));
        Veyra::MemberInfo info;
        node->initialise({}, info, &design.getSettings());

        // The parameter at a path, or null.
        auto parameterAt = [&](const QString& path) -> Veyra::ParameterBase* {
            // Empty parts are dropped, so a leading slash makes no difference; "" and "/" have no
            // parts and give null.
            const QStringList parts = path.split('/', Qt::SkipEmptyParts);
            if (parts.isEmpty())
                return nullptr;
            Veyra::ModelObject* object = node;
            // The last part names the parameter and those before it name nested objects: "/a/b/c"
            // steps into a, then b, and looks up c there. Asking hasObject() first turns a wrong
            // path into null, which the callers report with the path.
            for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
                if (!object->hasObject(parts[i].toStdString(), Veyra::internalCaller))
                    return nullptr;
                object = object->getObject(parts[i].toStdString(), Veyra::internalCaller);
            }
            if (!object->hasParameter(parts.last().toStdString(), Veyra::internalCaller))
                return nullptr;
            return object->getParameter(parts.last().toStdString(), Veyra::internalCaller);
        };

        // Meters and sensors are sensor parameters, or the client would drop them.
        for (const char* list : {"meterList", "sensorList"})
            for (const QJsonValue& path : amp.value(list).toArray()) {
                Veyra::ParameterBase* parameter = parameterAt(path.toString());
                // Fatal because the next line dereferences the pointer. The later checks only
                // compare with null and can carry on to report further paths.
                ASSERT_NE(parameter, nullptr) << list << " " << path.toString().toStdString();
                EXPECT_TRUE(parameter->isSensor()) << path.toString().toStdString();
            }
        // Every expanded save parameter exists.
        int saved = 0;
        for (const QJsonValue& path : amp.value("saveParameters").toArray())
            for (const QString& expanded : ExpandSaveParameter(path.toString())) {
                ++saved;
                EXPECT_NE(parameterAt(expanded), nullptr) << "saveParameters " << expanded.toStdString();
            }
        // Counts paths after expansion, so a "#24" path adds 24 and a plain one adds 1. The lower
        // bound catches an empty list or a count that no longer expands, which the loop alone
        // would let through.
        EXPECT_GE(saved, 770); // the 50 gain and delay groups and the 24 bands, expanded
        // The composed capabilities' paths, and every role of every contribution group, first slot.
        const ComposedTraits& traits = library.ComposedTraitTable().at(className);
        for (const auto& [name, capability] : traits.capabilities)
            for (const QString& path : capability.paths)
                EXPECT_NE(parameterAt(path), nullptr) << name.toStdString() << " " << path.toStdString();
        for (const auto& [name, group] : traits.contributionGroups) {
            QString folder = group.basePath;
            // With base "/Audio/User/Gain" and "Group [INDEX]", the folder is
            // "/Audio/User/Gain/Group 1", and a parameter "ID" is looked up as
            // "/Audio/User/Gain/Group 1/ID". A group without an indexed path has its parameters
            // directly under the base.
            if (!group.indexedPath.isEmpty())
                folder += "/" + QString(group.indexedPath).replace("[INDEX]", "1");
            for (const auto& [role, parameter] : group.parameters)
                EXPECT_NE(parameterAt(folder + "/" + parameter), nullptr)
                    << name.toStdString() << " " << role.toStdString() << " "
                    << (folder + "/" + parameter).toStdString();
        }
        // Ends the device while the design, class parser and context it was built from still
        // exist; node must not be used after this. When an assertion returns early, the reverse
        // destruction of locals gives the same order.
        device.reset();
    }
}

} // namespace
