/*
 * Turns the JSON objects of structure requests into plain data records. The Read helpers never
 * fail: a missing key or a value of the wrong type becomes an empty string, zero or false. The
 * Parse functions build on them and return false only where a required key is absent or a list is
 * too long. Whether an id names anything, or a number makes sense, is left for the caller to
 * check.
 */
#include "venuejsonutil.h"

#include "logging/FormatLogMessage.h"
#include "logging/HLogger.h"

#include <QJsonArray>
#include <QJsonValue>

#include <cmath>
#include <initializer_list>
#include <limits>

namespace {

// Tests presence alone. A key holding null or a value of another type passes here and gets its
// default from the Read helpers.
bool HasAll(const QJsonObject& object, std::initializer_list<const char*> keys)
{
    for (const char* key : keys)
        if (!object.contains(QLatin1String(key)))
            return false;
    return true;
}

// Non-text elements read as the empty string; a list over the limit is refused unread.
bool ReadIdList(const QJsonObject& object, const char* key, QStringList& out, const char* caller)
{
    // Cleared first, so that neither a refused nor an absent list leaves old ids in the output.
    out.clear();
    const QJsonValue value = object.value(QLatin1String(key));
    // A missing key or a value that is not an array counts as an empty list, not as an error.
    if (!value.isArray())
        return true;
    const QJsonArray array = value.toArray();
    if (static_cast<std::size_t>(array.size()) > VenueJsonUtil::MaxIdsPerList) {
        TAVRIN_LOG(Warning, caller,
                   FormatLogMessage("List \"{}\" refused: {} ids, at most {}", key, array.size(),
                                    VenueJsonUtil::MaxIdsPerList));
        return false;
    }
    out.reserve(array.size());
    // Each element keeps its place, so the output has as many entries as the array, some of them
    // possibly empty.
    for (const QJsonValue& element : array)
        out.append(element.isString() ? element.toString() : QString());
    return true;
}

} // namespace

namespace VenueJsonUtil {

QString ReadString(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

int32_t ReadInt(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    // The range is checked before the cast, because converting a double that int32_t cannot hold
    // is undefined in C++. 3.0 gives 3, while 2.5 and 2147483648 both give 0. Callers cannot tell
    // such a 0 from one that was sent.
    if (!std::isfinite(number) || std::trunc(number) != number ||
        number < static_cast<double>(std::numeric_limits<int32_t>::min()) ||
        number > static_cast<double>(std::numeric_limits<int32_t>::max()))
        return 0;
    return static_cast<int32_t>(number);
}

double ReadDouble(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isDouble() ? value.toDouble() : 0.0;
}

bool ReadBool(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isBool() && value.toBool();
}

bool ParsePosition(const QJsonObject& object, NewPositionData& position)
{
    // Only these four must be present. The two ids read below may be missing and then come out
    // empty.
    if (!HasAll(object, {"x", "y", "name", "orientation"})) {
        TAVRIN_LOG(Warning, "VenueJsonUtil::ParsePosition", "Position parse failed: missing required fields");
        return false;
    }
    position.id = ReadString(object, "positionId");
    position.systemGroupId = ReadString(object, "systemGroupGuid");
    position.xpos = ReadDouble(object, "x");
    position.ypos = ReadDouble(object, "y");
    position.name = ReadString(object, "name");
    position.orientation = ReadInt(object, "orientation");
    return true;
}

// Fills a local record and moves it into `group` at the end, so an object that is refused leaves
// the caller's group as it was.
bool ParseSystemGroup(const QJsonObject& object, NewSystemGroupData& group)
{
    const char* caller = "VenueJsonUtil::ParseSystemGroup";
    if (!HasAll(object, {"name", "groupType", "hwLinked", "symmetry"})) {
        TAVRIN_LOG(Warning, caller, "SystemGroup parse failed: missing required fields");
        return false;
    }
    QJsonArray positions;
    if (object.contains(QLatin1String("positions"))) {
        // A value that is not an array becomes an empty one here, which gives a group without
        // positions.
        positions = object.value(QLatin1String("positions")).toArray();
        // Checked before a single record is built.
        if (static_cast<std::size_t>(positions.size()) > MaxPositionsPerGroup) {
            TAVRIN_LOG(Warning, caller,
                       FormatLogMessage("SystemGroup parse failed: {} positions, at most {}", positions.size(),
                                        MaxPositionsPerGroup));
            return false;
        }
    }

    NewSystemGroupData read;
    read.id = ReadString(object, "systemGroupGuid");
    read.name = ReadString(object, "name");
    read.groupType = ReadInt(object, "groupType");
    read.hwLinked = ReadBool(object, "hwLinked");
    read.color = ReadInt(object, "color");
    read.symmetry = ReadInt(object, "symmetry");
    read.positions.reserve(positions.size());
    // A bad position is logged and left out, and the group still parses: ten entries with one bad
    // give nine positions and true. An element that is not an object becomes an empty object and
    // fails on its missing keys.
    for (const QJsonValue& element : positions) {
        NewPositionData position;
        if (ParsePosition(element.toObject(), position))
            read.positions.push_back(std::move(position));
        else
            TAVRIN_LOG(Warning, caller, "SystemGroup parse failed: invalid position in PositionList");
    }
    // Without a count no speakers are asked for, whatever section and type say.
    read.sectionType = static_cast<SectionType>(0);
    // Section and type are read only along with a count. A count that is present but unreadable
    // gives 0.
    if (object.contains(QLatin1String("speakerCount"))) {
        read.speakerCount = ReadInt(object, "speakerCount");
        read.sectionType = static_cast<SectionType>(ReadInt(object, "section"));
        read.speakerType = ReadString(object, "speakerType");
    }
    group = std::move(read);
    return true;
}

bool parseSpeaker(const QJsonObject& object, SpeakerData& speaker)
{
    // Only the speaker's own id and its qnid are required. The other texts may come out empty and
    // the section 0.
    if (!HasAll(object, {"speakerGuid", "qnid"})) {
        TAVRIN_LOG(Warning, "VenueJsonUtil::parseSpeaker", "Speaker parse failed: missing required fields");
        return false;
    }
    speaker.speakerGuid = ReadString(object, "speakerGuid");
    speaker.positionId = ReadString(object, "positionId");
    speaker.systemGroupGuid = ReadString(object, "systemGroupGuid");
    speaker.speakerType = ReadString(object, "speakerType");
    speaker.qnid = ReadString(object, "qnid");
    speaker.section = ReadInt(object, "section");
    return true;
}

// Requires no key and returns true in every case. A missing count or section reads as 0, so the
// caller has to judge the values.
bool ParseSpeakerAddition(const QJsonObject& object, SpeakerAdditionData& addition)
{
    addition.positionId = ReadString(object, "positionId");
    addition.systemGroupGuid = ReadString(object, "systemGroupGuid");
    addition.speakerType = ReadString(object, "speakerType");
    addition.section = ReadInt(object, "section");
    addition.speakerCount = ReadInt(object, "speakerCount");
    return true;
}

bool ParseSpeakerRef(const QJsonObject& object, SpeakerRefData& ref)
{
    ref.speakerGuid = ReadString(object, "speakerGuid");
    ref.positionId = ReadString(object, "positionId");
    ref.systemGroupGuid = ReadString(object, "systemGroupGuid");
    return true;
}

// A missing symmetry reads as 0, just like one sent as 0, and the result is true either way.
bool ParseSymmetryChange(const QJsonObject& object, SymmetryChangeData& change)
{
    change.systemGroupGuid = ReadString(object, "systemGroupGuid");
    change.symmetry = ReadInt(object, "symmetry");
    return true;
}

bool ParseOrientationChange(const QJsonObject& object, OrientationChangeData& change)
{
    change.positionId = ReadString(object, "positionId");
    change.orientation = ReadInt(object, "orientation");
    return true;
}

// The section and type are already written when an overlong id list makes this return false, so
// the record is not to be used then.
bool ParseSectionReplacement(const QJsonObject& object, SectionReplacementData& replacement)
{
    replacement.section = ReadInt(object, "section");
    replacement.speakerType = ReadString(object, "speakerType");
    return ReadIdList(object, "positionIds", replacement.positionIds, "VenueJsonUtil::ParseSectionReplacement");
}

bool ParseUserGroup(const QJsonObject& object, UserGroupData& userGroup)
{
    userGroup.userGroupGuid = ReadString(object, "userGroupGuid");
    userGroup.name = ReadString(object, "name");
    return ReadIdList(object, "speakerList", userGroup.speakerList, "VenueJsonUtil::ParseUserGroup");
}

bool ParseUserGroupEdit(const QJsonObject& object, UserGroupEditData& edit)
{
    edit.userGroupGuid = ReadString(object, "userGroupGuid");
    // Both lists are read before the results are combined. Joining the calls with && would skip
    // the second list when the first is refused, losing its warning and leaving speakersToRemove
    // uncleared.
    const bool added = ReadIdList(object, "speakersToAdd", edit.speakersToAdd, "VenueJsonUtil::ParseUserGroupEdit");
    const bool removed =
        ReadIdList(object, "speakersToRemove", edit.speakersToRemove, "VenueJsonUtil::ParseUserGroupEdit");
    return added && removed;
}

// A missing or non-text id still gives true, with an empty string as the only sign. The two id
// parsers below behave the same way.
bool ParsePositionId(const QJsonObject& object, QString& positionId)
{
    positionId = ReadString(object, "positionId");
    return true;
}

bool ParseSystemGroupId(const QJsonObject& object, QString& systemGroupId)
{
    systemGroupId = ReadString(object, "systemGroupGuid");
    return true;
}

bool ParseUserGroupId(const QJsonObject& object, QString& userGroupId)
{
    userGroupId = ReadString(object, "userGroupGuid");
    return true;
}

} // namespace VenueJsonUtil
