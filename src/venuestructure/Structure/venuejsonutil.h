#pragma once

#include "venue/VenueDataModel/newstructuredata.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

// The records of the venue structure requests besides the new group and position, which are the
// venue model's own `NewSystemGroupData` and `NewPositionData`. Plain values.
struct SpeakerData {
    QString speakerGuid;
    QString positionId;
    QString systemGroupGuid;
    QString speakerType;
    QString qnid; // the speaker's protocol device id
    int32_t section = 0;
};

struct SpeakerAdditionData {
    QString positionId;
    QString systemGroupGuid;
    QString speakerType;
    int32_t section = 0;
    int32_t speakerCount = 0;
};

struct SpeakerRefData {
    QString speakerGuid;
    QString positionId;
    QString systemGroupGuid;
};

struct SymmetryChangeData {
    QString systemGroupGuid;
    int32_t symmetry = 0;
};

struct OrientationChangeData {
    QString positionId;
    int32_t orientation = 0;
};

struct SectionReplacementData {
    int32_t section = 0;
    QString speakerType;
    QStringList positionIds;
};

struct UserGroupData {
    QString userGroupGuid;
    QString name;
    QStringList speakerList;
};

struct UserGroupEditData {
    QString userGroupGuid;
    QStringList speakersToAdd;
    QStringList speakersToRemove;
};

// Static readers that turn the page's structure request objects into records. A missing key, null
// or a value of another JSON type reads as the field's default; the three validating readers fail
// when a required key is absent. Lists longer than their limit are refused before any element is
// read. Stateless; callable from any thread.
namespace VenueJsonUtil {

// Limits on what one request may ask for; far above any real venue.
inline constexpr std::size_t MaxPositionsPerGroup = 1024;
inline constexpr std::size_t MaxIdsPerList = 10000;

// Required "name", "groupType", "hwLinked", "symmetry". A nested position that fails is logged and
// skipped; a "positions" list over the limit fails the group.
bool ParseSystemGroup(const QJsonObject& object, NewSystemGroupData& group);
// Required "x", "y", "name", "orientation" (present is enough, null included).
bool ParsePosition(const QJsonObject& object, NewPositionData& position);
// Required "speakerGuid", "qnid".
bool parseSpeaker(const QJsonObject& object, SpeakerData& speaker);

// These take whatever the object holds; they fail only when an id list is over its limit.
bool ParseSpeakerAddition(const QJsonObject& object, SpeakerAdditionData& addition);
bool ParseSpeakerRef(const QJsonObject& object, SpeakerRefData& ref);
bool ParseSymmetryChange(const QJsonObject& object, SymmetryChangeData& change);
bool ParseOrientationChange(const QJsonObject& object, OrientationChangeData& change);
bool ParseSectionReplacement(const QJsonObject& object, SectionReplacementData& replacement);
bool ParseUserGroup(const QJsonObject& object, UserGroupData& userGroup);
bool ParseUserGroupEdit(const QJsonObject& object, UserGroupEditData& edit);
bool ParsePositionId(const QJsonObject& object, QString& positionId);
bool ParseSystemGroupId(const QJsonObject& object, QString& systemGroupId);
bool ParseUserGroupId(const QJsonObject& object, QString& userGroupId);

// The value conversions every reader uses.
QString ReadString(const QJsonObject& object, const char* key);
// A whole number within 32 bits, else 0 (1.5, "1" and 3000000000 read 0).
int32_t ReadInt(const QJsonObject& object, const char* key);
double ReadDouble(const QJsonObject& object, const char* key);
// Only true reads true; 1 reads false.
bool ReadBool(const QJsonObject& object, const char* key);

} // namespace VenueJsonUtil
