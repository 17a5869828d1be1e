#pragma once

#include <QJsonObject>
#include <QSet>
#include <QString>

#include <cstddef>
#include <functional>

// The shape a project file must have before its devices and venue tree are restored: every
// section of the right type, counts and depth within bounds, what the venue tree will build within
// the venue model's own cap, every device GUID, link and map entry one the model client could
// hold, and no more devices than the one cap on simulated devices allows. A file past any of them
// is refused whole, so a refused load changes nothing; what loads saves, and what it saves loads
// back. Plain functions; any thread.
namespace ProjectFileCheck {

// Nesting of venue nodes; the schema's tree is far shallower.
constexpr int MaxNodeDepth = 64;
// Venue nodes in the file, and map entries their values name (each builds a subtree).
constexpr qsizetype MaxNodes = 500000;
constexpr qsizetype MaxMapEntries = 200000;
// Saved parameter values of all devices together.
constexpr qsizetype MaxParameters = 2000000;
// Devices of a file, and speakers of a file before 1.2: each becomes a simulated device, so the
// one cap on them (SimulatedDeviceCap) holds.
qsizetype MaxDevices();

// Of a file before 1.2: entries of any one list (arrays, speakers, groups, value lists), and
// every JSON value of the file together.
constexpr qsizetype MaxOlderListEntries = 100000;
constexpr qsizetype MaxOlderValues = 5000000;

// What building the venue tree costs, read off the venue model's schema: the nodes of a venue
// whose maps are empty, the nodes one entry of a map builds (by the map's schema path, entries
// written as "*": "venue/systemgroups/*/positions"), and how many nodes the venue may hold.
struct VenueCost {
    std::size_t emptyVenueNodes = 0;
    std::function<std::size_t(const QString& mapSchemaPath)> entryNodes;
    std::size_t maxNodes = 0;
};

// Empty when the root's "audioSettings" and "venueDataModel" may be restored; else the reason.
// With a cost, the venue the entries build is checked against its cap too. `linkedDevices`, when
// given, receives the GUIDs the venue's links name: the devices a load makes.
QString CheckCurrentVersion(const QJsonObject& root, const VenueCost* cost = nullptr,
                            QSet<QString>* linkedDevices = nullptr);
// Empty when a file before 1.2 may be converted: nesting within MaxNodeDepth, every list and the
// whole within their bounds, at most MaxDevices() speakers. Types are the converter's matter (a
// value of another type reads as empty).
QString CheckOlderVersion(const QJsonObject& root);

} // namespace ProjectFileCheck
