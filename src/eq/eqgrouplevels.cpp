/*
 * Keeps a map from group id to level that other EQ code fills and clears, with Get as the
 * forgiving lookup that warns and Find as the strict one that reports a miss to the caller.
 */
#include "eqgrouplevels.h"

#include "logging/HLogger.h"

namespace {

const QString Venue = QStringLiteral("VENUE_GUID");

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

} // namespace

GroupLevel EQGroupLevels::Get(const QString& groupId) const
{
    // The cache is asked before the venue's fixed id, so a level stored for that id would win over
    // the built-in answer.
    const auto found = levels.find(groupId);
    if (found != levels.end())
        return found->second;
    if (groupId == Venue)
        return GroupLevel::Venue;
    TAVRIN_LOG(Warning, "EQBandAllocationService::GetGroupLevel",
               "EQBandAllocationService: Group level not found in cache for" + Utf8(groupId) +
                   "- group may not have virtual bands created yet");
    return GroupLevel::Unknown;
}

void EQGroupLevels::Set(const QString& groupId, GroupLevel level)
{
    // A second Set for the same group replaces its level.
    levels.insert_or_assign(groupId, level);
}

bool EQGroupLevels::Has(const QString& groupId) const
{
    return levels.count(groupId) != 0;
}

std::optional<GroupLevel> EQGroupLevels::Find(const QString& groupId) const
{
    const auto found = levels.find(groupId);
    if (found == levels.end())
        return std::nullopt;
    return found->second;
}

void EQGroupLevels::Erase(const QString& groupId)
{
    levels.erase(groupId);
}

void EQGroupLevels::Clear()
{
    levels.clear();
}
