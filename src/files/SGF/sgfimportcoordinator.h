#pragma once

#include "SGF/sgfjsonutil.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QMap>
#include <QString>

class SGFInfo;

// The one holder of the loaded design and of its correlation with the venue's system groups
// (through their "importguid" and "importhash" parameters). No lock of its own: its callers run
// on the request-processing thread.
class SgfImportCoordinator {
public:
    static SgfImportCoordinator& GetInstance();

    SgfImportCoordinator() = default;
    SgfImportCoordinator(const SgfImportCoordinator&) = delete;
    SgfImportCoordinator& operator=(const SgfImportCoordinator&) = delete;

    void SetSGFInfo(SGFInfo* info);
    // Replaces the parsed groups by the document's; the file texts are set from the arguments.
    void ParseSgfFile(const QJsonDocument& document, const QString& fileName, const QString& folderPath);
    const SgfFileData& GetSgfData() const { return sgfData; }
    void RefreshWorkspaceImportGuids();
    void SetInWorkspaceFlags();
    void UpdateSgfInfo();
    void OnWorkspaceSystemGroupsChanged();
    bool IsGroupRefreshCompatible(const QString& groupId) const;
    void ClearSgfData();
    // The indexed copy of a parsed group, changeable in place; null when the id is unknown.
    SgfSystemGroup* GetParsedGroup(const QString& id);

    const QMap<QString, SgfSystemGroup>& ParsedGroups() const { return sgfGroups; }
    const QMap<QString, QString>& ImportHashes() const { return importHashes; }
    const QMap<QByteArray, QByteArray>& ImportGuidCache() const { return importGuidCache; }

private:
    SgfFileData sgfData;
    QMap<QString, SgfSystemGroup> sgfGroups;
    QMap<QString, QString> importHashes;
    QMap<QByteArray, QByteArray> importGuidCache;
    SGFInfo* publisher = nullptr;
};
