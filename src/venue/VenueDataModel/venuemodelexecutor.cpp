/*
 * Serves the venue tree as a parameter source, and builds, edits and destroys that tree. The
 * contract methods ignore the source id and hand the path to the data model; typed access runs
 * through the same methods, with every value travelling as text. Creating an item means inserting
 * a map entry and then writing its values by path, so parents must exist before their children.
 * The executor owns the tree through `root`, while the data model only indexes it; until
 * LoadVenueDefinition has built a tree, and again after Shutdown, there is none to serve.
 */
#include "VenueDataModel/venuemodelexecutor.h"

#include "VenueDataModel/VirtualParameters/virtualparameterfactory.h"
#include "VenueDataModel/venuedatamodel.h"
#include "VenueDataModel/venuemodelid.h"

#include "venuekeys.h"

#include "controlapi/internaleventbus.h"
#include "controlapi/parameters/parametersourceregistry.h"
#include "controlapi/parameters/parametersubscriptionengine.h"
#include "modelcontract/formats/valueformats.h"

#include "logging/FormatLogMessage.h"
#include "logging/HLogger.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

// The schema keys are plain ASCII, for which Latin-1 is an exact and cheap conversion.
QString Latin1(const char* text)
{
    return QString::fromLatin1(text);
}

// These are the two texts that GetParameterBool accepts, in this exact spelling.
QString BoolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Position "p1" and speaker "s7" give "p1_s7". Creation and deletion both build the item here; if
// their forms differed, a deleted speaker would stay in the list.
QString SpeakerListItem(const QString& positionId, const QString& speakerId)
{
    return positionId + QLatin1Char('_') + speakerId;
}

// The lists belong to the system group and not to the position, one for each section: subwoofers
// of group "g1" are listed at "venue/systemgroups/g1/subdeviceids".
QString SpeakerListPath(const QString& systemGroupId, SectionType sectionType)
{
    return VDMUtils::GetSystemGroupParamPath(systemGroupId, VDMUtils::GetSpeakerIdsParamNameForSection(sectionType));
}

} // namespace

VenueModelExecutor& VenueModelExecutor::GetInstance()
{
    static VenueModelExecutor executor;
    return executor;
}

// Fetching the data model here completes it before the executor, so at exit it is destroyed later,
// and nodes that go with the executor still find the tables they must leave.
VenueModelExecutor::VenueModelExecutor() : model(VenueDataModel::GetInstance())
{
    // The tree's nodes announce their deletion to the subscription engine, also when the
    // executor goes at exit: the engine must be built first, so that it is destroyed after.
    ParameterSubscriptionEngine::GetInstance();
    RegisterParameterSource(VenueModelId, this);
}

VenueModelExecutor::~VenueModelExecutor() = default;

// The source contract

bool VenueModelExecutor::SetParameter(std::string, std::string path, int32_t format, std::string value)
{
    return model.SetParameter(path, format, value);
}

std::string VenueModelExecutor::GetParameter(std::string, std::string path, int32_t format)
{
    return model.GetParameter(path, format);
}

bool VenueModelExecutor::SubscribeParameter(std::string, std::string path, std::string formatName,
                                            const ValueCallback& callback)
{
    return model.SubscribeParameter(path, formatName, callback);
}

bool VenueModelExecutor::SubscribeParameter(std::string, std::string path, int32_t format,
                                            const ValueCallback& callback)
{
    return model.SubscribeParameter(path, format, callback);
}

bool VenueModelExecutor::UnsubscribeParameter(std::string, std::string path, std::string formatName)
{
    return model.UnsubscribeParameter(path, formatName);
}

bool VenueModelExecutor::UnsubscribeParameter(std::string, std::string path, int32_t format)
{
    return model.UnsubscribeParameter(path, format);
}

bool VenueModelExecutor::BumpParameter(std::string, std::string path, int32_t steps)
{
    return model.BumpParameter(path, steps);
}

bool VenueModelExecutor::GetAttributeInfo(std::string, std::string path, QJsonObject& info)
{
    return model.GetAttributeInfo(path, info);
}

bool VenueModelExecutor::SubscribeAttributes(std::string, std::string path, const AttributeCallback& callback)
{
    return model.SubscribeAttributes(path, callback);
}

bool VenueModelExecutor::UnsubscribeAttributes(std::string, std::string path)
{
    return model.UnsubscribeAttributes(path);
}

// Typed access

QString VenueModelExecutor::GetParameterString(const QString& path)
{
    return QString::fromStdString(GetParameter(VenueModelId, Utf8(path), ValueFormat::String));
}

// The conversion expects a decimal point whatever the system's language. An absent path yields the
// empty text, which fails to convert: the result is 0.0, with the model's warning and the error
// below both logged.
double VenueModelExecutor::GetParameterDouble(const QString& path)
{
    const QString text = GetParameterString(path);
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (ok)
        return value;
    TAVRIN_LOG(Error, "VenueModelExecutor::GetParameterDouble",
               FormatLogMessage("GetParameterAsDouble() failed with value: {} at path: {}", Utf8(text), Utf8(path)));
    return 0.0;
}

int32_t VenueModelExecutor::GetParameterInt(const QString& path)
{
    const double value = GetParameterDouble(path);
    // A double holds every 32-bit integer exactly, so neither bound is rounded and the cast at the
    // end stays in range.
    constexpr double lowest = std::numeric_limits<int32_t>::min();
    constexpr double highest = std::numeric_limits<int32_t>::max();
    // Converting NaN or a number outside the range to an integer is undefined.
    const double whole = std::isnan(value) ? 0.0 : std::trunc(std::clamp(value, lowest, highest));
    // 2.7 gives 2, -2.7 gives -2 and 3000000000 gives 2147483647, each with a warning. NaN is
    // unequal to every number, so it is reported here too, and gives 0.
    if (whole != value)
        TAVRIN_LOG(Warning, "VenueModelExecutor::GetParameterInt",
                   FormatLogMessage("GetParameterAsInt() detected non-integer value: {}", value));
    return static_cast<int32_t>(whole);
}

// Only the exact texts count: "1" or "True" is logged as an error and read as false, and so is the
// empty text of an absent path.
bool VenueModelExecutor::GetParameterBool(const QString& path)
{
    const QString text = GetParameterString(path);
    if (text == QLatin1String("true"))
        return true;
    if (text != QLatin1String("false"))
        TAVRIN_LOG(Error, "VenueModelExecutor::GetParameterBool",
                   FormatLogMessage("GetParameterAsBool() failed with value: {} at path: {}", Utf8(text), Utf8(path)));
    return false;
}

bool VenueModelExecutor::SetParameterString(const QString& path, const QString& value)
{
    return SetParameter(VenueModelId, Utf8(path), ValueFormat::String, Utf8(value));
}

// "%f" writes six digits after the point, so finer detail is lost: 0.1234567 is sent as
// "0.123457".
bool VenueModelExecutor::SetParameterDouble(const QString& path, double value)
{
    return SetParameterString(path, QString::asprintf("%f", value));
}

// Goes out in the form of a double, 5 as "5.000000", and loses nothing on the way. Code that reads
// such a text must parse it as a floating-point number, as GetParameterInt does.
bool VenueModelExecutor::SetParameterInt(const QString& path, int32_t value)
{
    return SetParameterDouble(path, static_cast<double>(value));
}

QStringList VenueModelExecutor::GetCommaSeparatedList(const QString& path)
{
    const QString text = GetParameterString(path);
    // Splitting an empty text would give a list with one empty item instead of an empty list.
    if (text.isEmpty())
        return QStringList();
    // Empty parts are kept, so "a,,b" gives three items and joining them restores the same text.
    // An item itself must hold no comma.
    return text.split(QLatin1Char(','), Qt::KeepEmptyParts, Qt::CaseSensitive);
}

void VenueModelExecutor::RemoveFromCommaSeparatedList(const QString& path, const QString& item)
{
    QStringList list = GetCommaSeparatedList(path);
    // Takes out the first match only: "p1_s1,p1_s2" without "p1_s1" becomes "p1_s2". If the item
    // is not there, the same text is written back.
    list.removeOne(item);
    SetParameterString(path, list.join(QLatin1Char(',')));
}

// Structure

void VenueModelExecutor::CreateSystemGroup(const NewSystemGroupData& group)
{
    // When the entry was not added, the writes below must not run: they would meet absent paths,
    // or change an entry that already stood under this id.
    if (!InsertMapEntry(VDMUtils::GetVenuePath(Latin1(VenueKeys::SystemGroups)), group.id))
        return;
    auto path = [&](const char* name) { return VDMUtils::GetSystemGroupParamPath(group.id, Latin1(name)); };
    SetParameterString(path(VenueKeys::SystemGroupName), group.name);
    SetParameterInt(path(VenueKeys::GroupType), group.groupType);
    SetParameterInt(path(VenueKeys::Symmetry), group.symmetry);
    SetParameterString(path(VenueKeys::HwLinked), BoolText(group.hwLinked));
    SetParameterInt(path(VenueKeys::GroupColor), group.color);
    const auto& displayNames = SystemGroupTypeDisplayNames();
    const auto displayName = displayNames.constFind(group.groupType);
    // A number without a display name, such as 2, is still stored as the group type, but the
    // system type keeps the value the new entry came with.
    if (displayName != displayNames.constEnd())
        SetParameterString(path(VenueKeys::SystemType), displayName.value());
}

void VenueModelExecutor::CreatePosition(const NewPositionData& position)
{
    // Logged ahead of the insertion, so the line shows an attempt and not a success.
    TAVRIN_LOG(Debug, "VenueModelExecutor::CreatePosition",
               Utf8(QStringLiteral("[POSIndexing] Backend creating position with ID:") + position.id +
                    QStringLiteral("name:") + position.name + QStringLiteral("in system group:") +
                    position.systemGroupId));
    // The system group must have been created before; otherwise its positions map is not found and
    // nothing is written.
    if (!InsertMapEntry(VDMUtils::GetSystemGroupParamPath(position.systemGroupId, Latin1(VenueKeys::Positions)),
                        position.id))
        return;
    auto path = [&](const char* name) {
        return VDMUtils::GetPositionParamPath(position.systemGroupId, position.id, Latin1(name));
    };
    SetParameterString(path(VenueKeys::PositionName), position.name);
    SetParameterInt(path(VenueKeys::Orientation), position.orientation);
    SetParameterDouble(path(VenueKeys::XPos), position.xpos);
    SetParameterDouble(path(VenueKeys::YPos), position.ypos);
}

void VenueModelExecutor::CreateSpeaker(const QString& speakerId, const QString& positionId,
                                       const QString& systemGroupId, SectionType sectionType,
                                       const QString& speakerType)
{
    const QString devicesPath = VDMUtils::GetPositionParamPath(systemGroupId, positionId, Latin1(VenueKeys::Devices));
    // Checked first, so that a refused speaker leaves the position's type and the list alone.
    if (!model.CanInsertMapEntry(Utf8(devicesPath), Utf8(speakerId)))
        return;
    // The type is stored once per position and section, not per speaker, so a further speaker of
    // the section overwrites it. It is written before the entry is added, so code that reacts to
    // the new entry can already read it.
    SetParameterString(VDMUtils::GetPositionParamPath(systemGroupId, positionId,
                                                      VDMUtils::GetSpeakerTypeParamNameForSection(sectionType)),
                       speakerType);
    // The list is extended only after the entry exists, so an item in it never comes ahead of its
    // speaker.
    if (!InsertMapEntry(devicesPath, speakerId))
        return;
    // Appending to the text is splitting, appending and joining again, without the split.
    const QString listPath = SpeakerListPath(systemGroupId, sectionType);
    QString list = GetParameterString(listPath);
    if (!list.isEmpty())
        list += QLatin1Char(',');
    // With the list "p1_s6", adding speaker "s7" at "p1" gives "p1_s6,p1_s7"; an empty list
    // becomes "p1_s7" with no leading comma.
    SetParameterString(listPath, list + SpeakerListItem(positionId, speakerId));
}

void VenueModelExecutor::CreateUserGroup(const QString& userGroupId)
{
    InsertMapEntry(VDMUtils::GetVenuePath(Latin1(VenueKeys::UserGroups)), userGroupId);
}

void VenueModelExecutor::DeleteSystemGroup(const QString& systemGroupId)
{
    RemoveMapEntry(VDMUtils::GetVenuePath(Latin1(VenueKeys::SystemGroups)), systemGroupId);
}

void VenueModelExecutor::DeletePosition(const QString& positionId, const QString& systemGroupId)
{
    RemoveMapEntry(VDMUtils::GetSystemGroupParamPath(systemGroupId, Latin1(VenueKeys::Positions)), positionId);
}

// The section must be the one given at creation, because it selects the list that is searched;
// with the other one the item would stay where it is. The entry goes first, so whoever sees the
// shortened list finds the speaker already gone.
void VenueModelExecutor::DeleteSpeaker(const QString& speakerId, const QString& positionId,
                                       const QString& systemGroupId, SectionType sectionType)
{
    RemoveMapEntry(VDMUtils::GetPositionParamPath(systemGroupId, positionId, Latin1(VenueKeys::Devices)), speakerId);
    RemoveFromCommaSeparatedList(SpeakerListPath(systemGroupId, sectionType), SpeakerListItem(positionId, speakerId));
}

void VenueModelExecutor::DeleteUserGroup(const QString& userGroupId)
{
    RemoveMapEntry(VDMUtils::GetVenuePath(Latin1(VenueKeys::UserGroups)), userGroupId);
}

// The venue data model's operations

bool VenueModelExecutor::HasParameter(const QString& path) const
{
    return model.HasParameter(Utf8(path));
}

bool VenueModelExecutor::InsertMapEntry(const QString& mapPath, const QString& entryName, std::string* refusal)
{
    return model.InsertMapEntry(Utf8(mapPath), Utf8(entryName), refusal);
}

void VenueModelExecutor::RemoveMapEntry(const QString& mapPath, const QString& entryName)
{
    model.RemoveMapEntry(Utf8(mapPath), Utf8(entryName));
}

uint32_t VenueModelExecutor::GetChildCount(const QString& path) const
{
    return model.GetChildCount(Utf8(path));
}

QStringList VenueModelExecutor::GetChildNames(const QString& path) const
{
    QStringList names;
    for (const std::string& name : model.GetChildNames(Utf8(path)))
        names.append(QString::fromStdString(name));
    return names;
}

VirtualParameterDetails VenueModelExecutor::GetDetails(const QString& path, int32_t format) const
{
    return model.GetDetails(Utf8(path), format);
}

// Life cycle

void VenueModelExecutor::LoadVenueDefinition(const QString& newDataFolder, const QString& newSchemaPath)
{
    // Both are stored before the file is tried, so they name the last attempt even when it fails
    // and the earlier tree stays.
    dataFolder = newDataFolder;
    schemaPath = newSchemaPath;

    QByteArray text;
    QFile file(schemaPath);
    // A file that is unreadable or too large leaves `text` empty and runs on to the check for
    // "venue", so such a failure logs two warnings.
    if (!file.open(QIODevice::ReadOnly)) {
        TAVRIN_LOG(Warning, "VenueModelExecutor::LoadVenueDefinition",
                   FormatLogMessage("Error Venue Model Executor unable to load venue model from provided path {}",
                                    Utf8(schemaPath)));
    } else if (file.size() > static_cast<qint64>(MaxSchemaBytes)) {
        TAVRIN_LOG(Warning, "VenueModelExecutor::LoadVenueDefinition",
                   FormatLogMessage("Error Venue Model Executor refused venue model {}: larger than {} bytes",
                                    Utf8(schemaPath), MaxSchemaBytes));
    } else {
        // A file of exactly the limit is taken. The read is bounded as well, in case the file
        // grows after its size was checked.
        text = file.read(static_cast<qint64>(MaxSchemaBytes));
    }
    file.close();

    // Text that is not valid JSON gives an empty object, so broken, empty and unread files all end
    // at the same test.
    const QJsonObject document = QJsonDocument::fromJson(text).object();
    const auto venue = document.constFind(QStringLiteral("venue"));
    if (venue == document.constEnd()) {
        TAVRIN_LOG(Warning, "VenueModelExecutor::LoadVenueDefinition",
                   "Error Venue ModelExecutor couldn't parse venue object");
        // Nothing of the tree has been touched yet: after a failed load, `root` and `schema` still
        // belong together and the old venue keeps working.
        return;
    }
    // The new tree registers its paths over the old one's; the old one then leaves only what
    // is still its own.
    std::unique_ptr<VirtualParameter> previous = std::move(root);
    // Kept beyond the build because the two counting methods below walk it instead of the live
    // tree.
    schema = venue->toObject();
    root = VirtualParameterFactory::GenerateVirtualParameter(VenueTree{model, InternalEventBus::GetInstance()}, "venue",
                                                             "venue", schema, "", "");
    previous.reset();
}

std::size_t VenueModelExecutor::EmptyVenueNodeCount() const
{
    // The schema outlives Shutdown, so `root` is what tells whether a tree stands. Entries added
    // to maps since loading do not change the number.
    return root ? VirtualParameterFactory::CountNodes(schema) : 0;
}

std::size_t VenueModelExecutor::MapEntryNodeCount(const QString& schemaPath) const
{
    const QStringList segments = schemaPath.split(QLatin1Char('/'));
    if (!root || segments.isEmpty() || segments.first() != QLatin1String("venue"))
        return 0;
    QJsonObject node = schema;
    for (qsizetype i = 1; i < segments.size(); ++i) {
        if (node.value(QLatin1String("class")).toString() == QLatin1String("map")) {
            // Below a map the schema knows only the blueprint, so the step must be "*"; the id of
            // a real entry gives 0.
            if (segments[i] != QLatin1String("*"))
                return 0;
            node = node.value(QLatin1String("blueprint")).toObject();
        } else {
            // A missing "entries" or an unknown name comes out as a value that is no object, so
            // both end in 0 without a separate check.
            const QJsonValue child = node.value(QLatin1String("entries")).toObject().value(segments[i]);
            if (!child.isObject())
                return 0;
            node = child.toObject();
        }
    }
    // The walk must end on a map itself, since other nodes have no blueprint to count.
    if (node.value(QLatin1String("class")).toString() != QLatin1String("map"))
        return 0;
    return VirtualParameterFactory::CountNodes(node.value(QLatin1String("blueprint")).toObject());
}

// Resets values through the root and neither locks nor clears the dirty flag; a caller that cares
// about the flag handles it on the data model.
void VenueModelExecutor::ResetToDefaults()
{
    if (!root) {
        TAVRIN_LOG(Warning, "VenueModelExecutor::ResetToDefaults",
                   "ResetToDefaults() skipped: no venue tree is loaded");
        return;
    }
    root->ResetToDefaults();
}

// Destroys the tree while the data model, the bus and the subscription engine are still alive to
// take the nodes' farewells. A second call does nothing more, and LoadVenueDefinition can build a
// new tree afterwards.
void VenueModelExecutor::Shutdown()
{
    TAVRIN_LOG(Debug, "VenueModelExecutor::Shutdown", "Destroying VDM");
    root.reset();
}
