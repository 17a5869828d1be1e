#pragma once

#include "controlapi/messagehandler.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

struct SpeakerData;

// The words of the topic "VENUE_STRUCTURE" and how its requests are read: the lists a request may
// carry are bounded, and an edit's record must be there and of its type, before anything is made.
// Stateless; the message-processing thread.
namespace StructureRequests {

// The most entries a list of one request may hold; far above any real venue.
inline constexpr int MaxListEntries = 10000;

// The log lines of the topic's parts name the one function the page reaches.
inline constexpr const char* Caller = "VenueStructureHandler::ProcessMessage";

// The number of each word, its place in Words.
enum Command : int {
    CheckCreateSysGroup = 0,
    CreateSysGroups,
    DeleteSysGroups,
    CheckChangePositionCount,
    AddPositions,
    RemovePositions,
    CheckDeletePositions,
    AddDevices,
    RemoveDevices,
    CheckAddSpeakers,
    AddSpeakersLinked,
    RemoveDevicesLinked,
    CheckChangeSymmetry,
    ChangeSymmetry,
    CheckChangeOrientation,
    ChangeOrientation,
    CheckChangeSpeakerCount,
    CheckReplaceSectionSpeakers,
    ReplaceSectionSpeakers,
    CreateUserGroup,
    DeleteUserGroup,
    EditUserGroup,
    FirstEQCommand,
    GetEQBandAvailability = 33,
    CheckAddCircuitToUserGroup = 34,
    CheckRemoveCircuitFromUserGroup,
    CheckDeleteUserGroup,
    CommandCount,
};

// The topic's words, in the order of Command.
extern const char* const Words[CommandCount];

// The reply 400 with its error text.
void Refuse(HandlerResponse& response, const QString& error);
// The key's array, or nothing (the reply set to 400) when it holds more than MaxListEntries.
std::optional<QJsonArray> BoundedArray(const QJsonObject& object, const char* key, HandlerResponse& response);
// The key's object; nothing (the reply set to 400) when it is absent or of another type: an edit
// without its record would do nothing.
std::optional<QJsonObject> RequiredObject(const QJsonObject& object, const char* key, HandlerResponse& response);
// The key's array, within its limit; nothing (the reply set to 400) when it is absent, of another
// type or too long.
std::optional<QJsonArray> RequiredArray(const QJsonObject& object, const char* key, HandlerResponse& response);
// The elements as texts; an element of another type reads "".
QStringList Texts(const QJsonArray& array);
// The parsable speakers of data "speakers", in request order; the others are logged.
std::vector<SpeakerData> SpeakerList(const QJsonObject& data);

} // namespace StructureRequests
