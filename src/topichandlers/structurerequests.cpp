/*
 * Holds the topic's table of words and the readers that check a request's JSON before an edit uses
 * it. The checking readers share one convention: an empty optional means that Refuse has already
 * written the 400 and its text, so the caller just returns. RequiredArray checks the type and
 * leaves the length to BoundedArray. Texts and SpeakerList turn arrays into values and refuse
 * nothing.
 */
#include "structurerequests.h"

#include "venuestructure/Structure/venuejsonutil.h"

#include "logging/HLogger.h"

#include <QJsonValue>
#include <QLatin1String>

#include <string>

namespace StructureRequests {

// The order must follow Command entry by entry: place 22 is FirstEQCommand, and
// GET_EQ_BAND_AVAILABILITY falls on its explicit 33. One word too many does not compile, but one
// too few leaves a null pointer at the end.
const char* const Words[CommandCount] = {
    "CHECK_ALLOWED_TO_CREATE_SYS_GROUP",
    "CREATE_SYS_GROUPS",
    "DELETE_SYS_GROUPS",
    "CHECK_ALLOWED_TO_CHANGE_POSITION_COUNT",
    "ADD_POSITIONS",
    "REMOVE_POSITIONS",
    "CHECK_ALLOWED_TO_DELETE_POSITIONS",
    "ADD_DEVICES",
    "REMOVE_DEVICES",
    "CHECK_ALLOWED_TO_ADD_SPEAKERS",
    "ADD_SPEAKERS_LINKED",
    "REMOVE_DEVICES_LINKED",
    "CHECK_ALLOWED_TO_CHANGE_SYS_GROUP_SYMMETRY",
    "CHANGE_SYS_GROUP_SYMMETRY",
    "CHECK_ALLOWED_TO_CHANGE_POSITION_ORIENTATION",
    "CHANGE_POSITION_ORIENTATION",
    "CHECK_ALLOWED_TO_CHANGE_SPEAKER_COUNT",
    "CHECK_ALLOWED_TO_REPLACE_POSITION_SECTION_SPEAKERS",
    "REPLACE_POSITION_SECTION_SPEAKERS",
    "CREATE_USER_GROUP",
    "DELETE_USER_GROUP",
    "EDIT_USER_GROUP",
    "ALLOCATE_EQ_BAND",
    "DEALLOCATE_EQ_BAND",
    "EQ_COPY_BAND",
    "EQ_COPY_GROUP",
    "EQ_PASTE_TO_EXISTING",
    "EQ_PASTE_AS_NEW",
    "EQ_PASTE_ALL",
    "EQ_RESET_BAND",
    "EQ_RESET_GROUP",
    "SUBSCRIBE_TO_EQ_STRUCTURE",
    "UNSUBSCRIBE_FROM_EQ_STRUCTURE",
    "GET_EQ_BAND_AVAILABILITY",
    "CHECK_ALLOWED_TO_ADD_CIRCUIT_TO_USER_GROUP",
    "CHECK_ALLOWED_TO_REMOVE_CIRCUIT_FROM_USER_GROUP",
    "CHECK_ALLOWED_TO_DELETE_USER_GROUP",
};

void Refuse(HandlerResponse& response, const QString& error)
{
    response.status = 400;
    response.response.insert("error", error);
}

std::optional<QJsonArray> BoundedArray(const QJsonObject& object, const char* key, HandlerResponse& response)
{
    // A missing key or a value of another type reads as an empty list and passes; only length is
    // refused here, with 10000 entries accepted and 10001 not.
    const QJsonArray array = object.value(QLatin1String(key)).toArray();
    if (array.size() > MaxListEntries) {
        TAVRIN_LOG(Warning, Caller,
                   "List \"" + std::string(key) + "\" refused: " + std::to_string(array.size()) + " entries, at most " +
                       std::to_string(MaxListEntries));
        Refuse(response, QStringLiteral("Too many entries in \"%1\"").arg(QLatin1String(key)));
        return std::nullopt;
    }
    return array;
}

std::optional<QJsonObject> RequiredObject(const QJsonObject& object, const char* key, HandlerResponse& response)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isObject()) {
        Refuse(response, QStringLiteral("\"%1\" must be an object").arg(QLatin1String(key)));
        return std::nullopt;
    }
    return value.toObject();
}

std::optional<QJsonArray> RequiredArray(const QJsonObject& object, const char* key, HandlerResponse& response)
{
    // The type is checked first because BoundedArray would take a text or a missing key for an
    // empty list.
    if (!object.value(QLatin1String(key)).isArray()) {
        Refuse(response, QStringLiteral("\"%1\" must be a list").arg(QLatin1String(key)));
        return std::nullopt;
    }
    return BoundedArray(object, key, response);
}

QStringList Texts(const QJsonArray& array)
{
    QStringList texts;
    // A value of another type still takes its place, so the indexes match the request's.
    for (const QJsonValue& value : array)
        texts.append(value.isString() ? value.toString() : QString());
    return texts;
}

std::vector<SpeakerData> SpeakerList(const QJsonObject& data)
{
    std::vector<SpeakerData> speakers;
    for (const QJsonValue& element : data.value("speakers").toArray()) {
        SpeakerData speaker;
        if (VenueJsonUtil::parseSpeaker(element.toObject(), speaker))
            speakers.push_back(speaker);
        else
            TAVRIN_LOG(Warning, Caller, "Device parse failed: invalid speaker in list");
    }
    return speakers;
}

} // namespace StructureRequests
