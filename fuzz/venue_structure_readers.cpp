// The page's venue structure requests as the structure readers take them: the request's JSON
// object through every reader, and each element of its lists as the nested record it names. The
// readers' limits hold whatever the input: no list they return is longer than allowed.
#include "fuzztarget.h"

#include "venuestructure/Structure/venuejsonutil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace {

void ReadAll(const QJsonObject& object)
{
    using namespace VenueJsonUtil;
    NewSystemGroupData group;
    if (ParseSystemGroup(object, group))
        Fuzz::Expect(group.positions.size() <= MaxPositionsPerGroup, "a group of more positions than allowed");
    NewPositionData position;
    ParsePosition(object, position);
    SpeakerData speaker;
    parseSpeaker(object, speaker);
    SpeakerAdditionData addition;
    ParseSpeakerAddition(object, addition);
    SpeakerRefData ref;
    ParseSpeakerRef(object, ref);
    SymmetryChangeData symmetry;
    ParseSymmetryChange(object, symmetry);
    OrientationChangeData orientation;
    ParseOrientationChange(object, orientation);
    SectionReplacementData replacement;
    if (ParseSectionReplacement(object, replacement))
        Fuzz::Expect(static_cast<std::size_t>(replacement.positionIds.size()) <= MaxIdsPerList,
                     "too many position ids");
    UserGroupData userGroup;
    if (ParseUserGroup(object, userGroup))
        Fuzz::Expect(static_cast<std::size_t>(userGroup.speakerList.size()) <= MaxIdsPerList, "too many speaker ids");
    UserGroupEditData edit;
    if (ParseUserGroupEdit(object, edit))
        Fuzz::Expect(static_cast<std::size_t>(edit.speakersToAdd.size()) <= MaxIdsPerList &&
                         static_cast<std::size_t>(edit.speakersToRemove.size()) <= MaxIdsPerList,
                     "too many ids in a user group edit");
    QString id;
    ParsePositionId(object, id);
    ParseSystemGroupId(object, id);
    ParseUserGroupId(object, id);
    for (const char* key : {"name", "groupType", "hwLinked", "x", "section", "speakerCount"}) {
        ReadString(object, key);
        ReadInt(object, key);
        ReadDouble(object, key);
        ReadBool(object, key);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)), &error);
    if (!document.isObject())
        return 0;
    const QJsonObject request = document.object();
    ReadAll(request);
    // The requests carry their records under these keys, alone or in lists.
    for (const char* key : {"groupData", "positions", "speakerData", "speakers", "symmetryData", "orientationData",
                            "replacementData", "editData"}) {
        const QJsonValue value = request.value(QLatin1String(key));
        if (value.isObject())
            ReadAll(value.toObject());
        else if (value.isArray())
            for (const QJsonValue& element : value.toArray())
                ReadAll(element.toObject());
    }
    return 0;
}
