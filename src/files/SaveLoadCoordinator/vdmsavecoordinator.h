#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <utility>

class VenueModelExecutor;

// Writes the venue data model as the project file's "venueDataModel" tree and reads it back,
// through the venue model executor in the string format. A member of the save supervisor.
// Threads: no lock; the thread of the save or load that calls it (the message-processing thread).
class VDMSaveCoordinator {
public:
    // `executor` outlives the coordinator.
    explicit VDMSaveCoordinator(VenueModelExecutor& executor) : executor(executor) {}

    // The root node "venue" and the device GUIDs its link nodes hold, in tree order (duplicates
    // kept). An empty object when the root is not saved.
    std::pair<QJsonObject, QStringList> SerializeVenueModel() const;
    // One node and its saved subtree; empty when the node is not saved.
    QJsonObject SerializeObject(const QString& name, const QString& path, QStringList& guids) const;

    // Rebuilds the tree depth first in file order; a node without "name" or "class" is skipped
    // with its subtree. The file's shape has been checked before (ProjectFileCheck).
    void DeserializeVenueModel(const QJsonObject& venueDataModel) const;
    void DeserializeObject(const QJsonObject& node, const QString& parentPath) const;

    // A map's value cut at every comma: pieces unchanged, "a,,b" gives an empty middle piece, a
    // trailing comma no extra piece, the empty text nothing.
    static QStringList SplitMapEntries(const QString& value);

private:
    VenueModelExecutor& executor;
};
