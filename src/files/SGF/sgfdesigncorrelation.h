#pragma once

#include "SGF/sgfjsonutil.h"
#include "SGF/sgfvenue.h"

#include "venue/VenueLogic/AbstractLayer/valtypes.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QMap>
#include <QString>

class SGFInfo;

// The loaded design and its correlation with the venue's system groups, through the "importguid"
// and "importhash" parameters that an import leaves on a group: the design data, an index of its
// groups by id, the import hashes and import GUIDs of the workspace, and the publisher of the
// design summary. Owned by the SGF import coordinator; its import and refresh read and note
// through it. No lock: every caller runs on the message-processing thread (the file watcher
// posts its work there).
class SgfDesignCorrelation {
public:
    explicit SgfDesignCorrelation(const SgfVenue& venue) : venue(venue) {}

    // Not owned; null until set.
    void SetPublisher(SGFInfo* info);
    // Replaces the parsed groups by the document's; the file texts are set from the arguments. A
    // document past the design bounds is refused whole and the loaded design stays.
    void ParseSgfFile(const QJsonDocument& document, const QString& fileName, const QString& folderPath);
    const SgfFileData& Data() const { return sgfData; }
    // Rebuilds the import GUIDs and hashes from the venue's system groups.
    void RefreshWorkspaceImportGuids();
    // The three flags of every design group: in the workspace, refresh supported, update available.
    void SetInWorkspaceFlags();
    // The flags set and the summary published; nothing without a publisher or without groups.
    void UpdateSgfInfo();
    // The design group and the workspace group it was imported into agree in type, hardware link
    // and speaker types.
    bool IsGroupRefreshCompatible(const QString& groupId) const;
    // Empties the design and the correlation; the publisher stays.
    void Clear();

    bool IsFileVersionAtLeast(const QString& version) const;
    // The indexed copy of a parsed group, changeable in place; null when the id is unknown.
    SgfSystemGroup* ParsedGroup(const QString& id);
    const QMap<QString, SgfSystemGroup>& ParsedGroups() const { return sgfGroups; }
    // The group of the design's own list (the published one), or null.
    const SgfSystemGroup* ListedGroup(const QString& id) const;
    // The workspace group that carries the import GUID, or null.
    VALSystemGroupPtr WorkspaceGroupOf(const QString& importGuid) const;
    bool InWorkspace(const QString& importGuid) const { return importGuidCache.contains(importGuid.toUtf8()); }
    // An import or refresh noted between two rebuilds.
    void NoteImportedGroup(const QString& importGuid, const QString& groupGuid);
    void NoteImportHash(const QString& importGuid, const QString& importHash);

    const QMap<QString, QString>& ImportHashes() const { return importHashes; }
    const QMap<QByteArray, QByteArray>& ImportGuidCache() const { return importGuidCache; }

private:
    SgfFileData sgfData;
    QMap<QString, SgfSystemGroup> sgfGroups;
    QMap<QString, QString> importHashes;
    QMap<QByteArray, QByteArray> importGuidCache;
    SGFInfo* publisher = nullptr;
    const SgfVenue& venue;
};
