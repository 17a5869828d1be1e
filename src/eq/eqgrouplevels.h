#pragma once

#include "venue/VenueLogic/AbstractLayer/abstractlayerservices.h"

#include <QString>

#include <optional>
#include <unordered_map>

// The level of every group holding EQ bands, cached when its first bands are made and dropped with
// them. Owned by the band allocation service. Threads: the message-processing thread only; no lock.
class EQGroupLevels {
public:
    // Cached level; the venue's id is Venue even uncached; else Unknown with a warning.
    GroupLevel Get(const QString& groupId) const;
    void Set(const QString& groupId, GroupLevel level);
    // Only the cache: the venue's id is no exception.
    bool Has(const QString& groupId) const;
    // Only the cache, without a warning.
    std::optional<GroupLevel> Find(const QString& groupId) const;
    void Erase(const QString& groupId);
    void Clear();

private:
    std::unordered_map<QString, GroupLevel> levels;
};
