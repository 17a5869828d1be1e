/*
 * Runs one EQ command per call. Run compares the word, reads the band address or the group id from
 * the data, logs it and calls the coordinator for allocation or the copy-paste service for copy,
 * paste and reset. A false result becomes a 400, copies answer with their counts, and resets
 * report nothing back. Subscriptions go to a group's publisher, obtained from the manager, and are
 * filed under the connection id, which is also the key that takes them out again. They need both
 * SetManager and SetClients to have supplied a non-null pointer.
 */
#include "structureeqcommands.h"

#include "structurerequests.h"

#include "eq/eqactiongroupmanager.h"
#include "eq/eqbandallocationservice.h"
#include "eq/eqcopypasteservice.h"
#include "eq/eqinfo.h"
#include "eq/eqsystemcoordinator.h"
#include "venuestructure/Structure/venuejsonutil.h"

#include "controlapi/clientmanager.h"
#include "logging/HLogger.h"

#include <optional>
#include <string>

namespace {

using StructureRequests::Caller;

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

// The reset options the page's resets always take: enable back on, nothing else.
constexpr bool ResetEnable = true, ResetGroupEnable = false, ResetType = false, IsDeallocation = false;

// What it takes to name one band: its group, its type and its number within them. ReadBand fills
// the fields by position, so reordering the two strings here would compile and silently swap them.
struct BandAddress {
    QString groupId;
    QString bandType;
    int32_t virtualBandNumber = 0;
};

// The three values are passed on as VenueJsonUtil reads them. Nothing is checked here; the service
// that gets the address decides whether such a band exists.
BandAddress ReadBand(const QJsonObject& data)
{
    return BandAddress{VenueJsonUtil::ReadString(data, "groupID"), VenueJsonUtil::ReadString(data, "bandType"),
                       VenueJsonUtil::ReadInt(data, "virtualBandNumber")};
}

// Called before the operation itself, so the log shows which band was asked for even when the
// operation fails.
void LogBand(const QString& command, const BandAddress& band)
{
    TAVRIN_LOG(Debug, Caller,
               "VenueStructureHandler: " + Utf8(command) + " - groupID " + Utf8(band.groupId) + " bandType " +
                   Utf8(band.bandType) + " virtualBandNumber " + std::to_string(band.virtualBandNumber));
}

void LogGroup(const QString& command, const QString& groupId)
{
    TAVRIN_LOG(Debug, Caller, "VenueStructureHandler: " + Utf8(command) + " - groupID " + Utf8(groupId));
}

// The operation is written as the `succeeded` argument, so it has already run when this function
// starts. On success the response is left untouched; on failure it gets 400 and the text.
void FailWith(HandlerResponse& response, bool succeeded, const char* error)
{
    if (!succeeded) {
        response.status = 400;
        response.response.insert("error", error);
    }
}

// Shared by both copy commands so that their replies use the same three keys.
void InsertCounts(HandlerResponse& response, const CopyResult& result)
{
    response.response.insert("peqCount", result.peqCount);
    response.response.insert("hpfCount", result.hpfCount);
    response.response.insert("lpfCount", result.lpfCount);
}

// The level of a name, exactly as GroupLevelToString writes it; "" is the level without one.
std::optional<GroupLevel> StringToGroupLevel(const QString& text)
{
    // The names come from GroupLevelToString and not from a second table, so the two directions
    // cannot drift apart. A level added to the enum must be added to this list as well, or its
    // name is refused as invalid.
    for (GroupLevel level : {GroupLevel::Venue, GroupLevel::SystemGroup, GroupLevel::Position, GroupLevel::Section,
                             GroupLevel::Circuit, GroupLevel::UserGroup, GroupLevel::Unknown})
        if (GroupLevelToString(level) == text)
            return level;
    return std::nullopt;
}

// The answer is 500 and not 400 because the manager is absent on this side, whatever the request
// contains.
void NotInitialized(HandlerResponse& response)
{
    TAVRIN_LOG(Warning, Caller, "VenueStructureHandler: EQActionGroupManager not initialized");
    response.status = 500;
    response.response.insert("error", "EQ subscription not initialized");
}

} // namespace

// The words are compared as text, so they must be spelled as in StructureRequests::Words, where
// these eleven fill places 22 to 32. GET_EQ_BAND_AVAILABILITY at 33 has no branch here.
void StructureEQCommands::Run(const QString& command, HandlerResponse& response, const MessageInfo& info,
                              const QJsonObject& data)
{
    if (command == QLatin1String("ALLOCATE_EQ_BAND") || command == QLatin1String("DEALLOCATE_EQ_BAND")) {
        const BandAddress band = ReadBand(data);
        LogBand(command, band);
        if (command == QLatin1String("ALLOCATE_EQ_BAND"))
            FailWith(response, eq.HandleAllocateBand(band.groupId, band.bandType, band.virtualBandNumber),
                     "Failed to allocate EQ band");
        else
            FailWith(response, eq.HandleDeallocateBand(band.groupId, band.bandType, band.virtualBandNumber),
                     "Failed to deallocate EQ band");
    } else if (command == QLatin1String("EQ_COPY_BAND")) {
        const BandAddress band = ReadBand(data);
        LogBand(command, band);
        const CopyResult result = copyPaste.Copy(band.groupId, band.bandType, band.virtualBandNumber);
        InsertCounts(response, result);
        // Only the copy of a single band reports a type; the group copy below answers with counts
        // alone.
        response.response.insert("peqType", result.peqType);
    } else if (command == QLatin1String("EQ_COPY_GROUP")) {
        const QString groupId = VenueJsonUtil::ReadString(data, "groupID");
        LogGroup(command, groupId);
        // There is no failure branch for the copy: the three counts are the whole answer.
        InsertCounts(response, copyPaste.CopyAll(groupId));
    } else if (command == QLatin1String("EQ_PASTE_TO_EXISTING")) {
        const BandAddress band = ReadBand(data);
        LogBand(command, band);
        // Pasting onto an existing band needs the full address of the target, while the two pastes
        // that make new bands need only the group.
        FailWith(response, copyPaste.PasteValuesToExisting(band.groupId, band.bandType, band.virtualBandNumber),
                 "Failed to paste to existing band");
    } else if (command == QLatin1String("EQ_PASTE_AS_NEW")) {
        const QString groupId = VenueJsonUtil::ReadString(data, "groupID");
        LogGroup(command, groupId);
        FailWith(response, copyPaste.PasteAsNewBand(groupId), "Failed to paste as new band");
    } else if (command == QLatin1String("EQ_PASTE_ALL")) {
        const QString groupId = VenueJsonUtil::ReadString(data, "groupID");
        LogGroup(command, groupId);
        FailWith(response, copyPaste.PasteAllAsNewBands(groupId), "Failed to paste all bands");
    } else if (command == QLatin1String("EQ_RESET_BAND")) {
        const BandAddress band = ReadBand(data);
        LogBand(command, band);
        // The four flags are plain bools matched by position, so the compiler would accept them in
        // any order. The named constants keep the order readable: the first is true, the other
        // three false.
        copyPaste.ResetBand(band.groupId, band.bandType, band.virtualBandNumber, ResetEnable, ResetGroupEnable,
                            ResetType, IsDeallocation);
    } else if (command == QLatin1String("EQ_RESET_GROUP")) {
        const QString groupId = VenueJsonUtil::ReadString(data, "groupID");
        LogGroup(command, groupId);
        copyPaste.ResetGroup(groupId, ResetEnable, ResetGroupEnable, ResetType, IsDeallocation);
    } else if (command == QLatin1String("SUBSCRIBE_TO_EQ_STRUCTURE")) {
        Subscribe(response, info, data);
    } else if (command == QLatin1String("UNSUBSCRIBE_FROM_EQ_STRUCTURE")) {
        Unsubscribe(response, info, data);
    }
}

// The checks run from cheap to costly: the manager, then the level, then the client. The observer
// is registered only after all three have passed, and each failure returns with its own status and
// text.
void StructureEQCommands::Subscribe(HandlerResponse& response, const MessageInfo& info, const QJsonObject& data)
{
    if (!eqManager) {
        NotInitialized(response);
        return;
    }
    const QString groupId = VenueJsonUtil::ReadString(data, "groupID");
    const QString levelText = VenueJsonUtil::ReadString(data, "level");
    const std::optional<GroupLevel> level = StringToGroupLevel(levelText);
    // This has to come before GetOrCreateEQInfo, so that a misspelled level makes no publisher.
    if (!level) {
        TAVRIN_LOG(Warning, Caller, "VenueStructureHandler: Invalid group level: " + Utf8(levelText));
        response.status = 400;
        response.response.insert("error", "Invalid group level");
        return;
    }
    TAVRIN_LOG(Debug, Caller,
               "VenueStructureHandler: SUBSCRIBE_TO_EQ_STRUCTURE - groupID " + Utf8(groupId) + " level " +
                   Utf8(levelText));
    EQInfo* publisher = eqManager->GetOrCreateEQInfo(groupId, *level);
    // A missing connection list and an unknown connection both end as a null client, so one branch
    // below answers for both.
    std::shared_ptr<Client> client = clients ? clients->GetClient(info.connectionId) : nullptr;
    if (!client) {
        TAVRIN_LOG(Warning, Caller, "VenueStructureHandler: Failed to get client for connection " + info.connectionId);
        response.status = 500;
        response.response.insert("error", "Failed to register client");
        return;
    }
    // The connection id is the key under which Unsubscribe and ClientDisconnected later remove the
    // observer. The client pointer is moved from here and must not be used afterwards.
    publisher->RegisterObserver(info.connectionId, std::move(client));
    response.response.insert("message", "EQ structure subscription succeeded");
    TAVRIN_LOG(Debug, Caller,
               "VenueStructureHandler: Client " + info.connectionId + " subscribed to EQ structure for group " +
                   Utf8(groupId));
}

void StructureEQCommands::Unsubscribe(HandlerResponse& response, const MessageInfo& info, const QJsonObject& data)
{
    if (!eqManager) {
        NotInitialized(response);
        return;
    }
    const QString groupId = VenueJsonUtil::ReadString(data, "groupID");
    LogGroup(QStringLiteral("UNSUBSCRIBE_FROM_EQ_STRUCTURE"), groupId);
    // Asked first because GetOrCreateEQInfo would otherwise make a publisher merely to remove an
    // observer from it. A group without one is not an error: the status stays as it was and the
    // message says so.
    if (!eqManager->HasEQInfo(groupId)) {
        response.response.insert("message", "No active subscription found");
        return;
    }
    // This request's level is not read, so Venue merely fills the parameter; HasEQInfo has just
    // found an entry for this group.
    eqManager->GetOrCreateEQInfo(groupId, GroupLevel::Venue)->RemoveObserver(info.connectionId);
    response.response.insert("message", "EQ structure unsubscription succeeded");
    TAVRIN_LOG(Debug, Caller,
               "VenueStructureHandler: Client " + info.connectionId + " unsubscribed from EQ structure for group " +
                   Utf8(groupId));
}

// This class keeps no list of what a connection subscribed to, so the manager is asked to search
// all its publishers.
void StructureEQCommands::ClientDisconnected(const std::string& connectionId)
{
    if (eqManager)
        eqManager->RemoveObserverFromAllEQInfos(connectionId);
}

// No publisher pointer is kept here between calls, so clearing them leaves nothing dangling in
// this class.
void StructureEQCommands::Reset()
{
    if (eqManager)
        eqManager->ClearEQInfos();
}
