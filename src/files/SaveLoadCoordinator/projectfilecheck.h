#pragma once

#include <QJsonObject>
#include <QString>

// The shape a project file of version 1.2 or later must have before its devices and venue tree
// are restored: every section of the right type, counts and depth within bounds, every device
// GUID one the model client could store. A file past any of them is refused whole, so a refused
// load changes nothing. Plain functions; any thread.
namespace ProjectFileCheck {

// Nesting of venue nodes; the schema's tree is far shallower.
constexpr int MaxNodeDepth = 64;
// Venue nodes in the file, and map entries their values name (each builds a subtree).
constexpr qsizetype MaxNodes = 500000;
constexpr qsizetype MaxMapEntries = 200000;
// Devices, and their saved parameter values all together.
constexpr qsizetype MaxDevices = 10000;
constexpr qsizetype MaxParameters = 2000000;

// Of a file before 1.2: entries of any one list (arrays, speakers, groups, value lists), and
// every JSON value of the file together.
constexpr qsizetype MaxOlderListEntries = 100000;
constexpr qsizetype MaxOlderValues = 5000000;

// Empty when the root's "audioSettings" and "venueDataModel" may be restored; else the reason.
QString CheckCurrentVersion(const QJsonObject& root);
// Empty when a file before 1.2 may be converted: nesting within MaxNodeDepth, every list and the
// whole within their bounds, at most MaxDevices speakers. Types are the converter's matter (a
// value of another type reads as empty).
QString CheckOlderVersion(const QJsonObject& root);

} // namespace ProjectFileCheck
