/*
 * Matches the groups of a loaded design file with the workspace groups imported from them, and
 * publishes the result. Parsing fills the group list and an id lookup; a refresh reads the import
 * guid and hash stored with each workspace group into two caches. The flags on the listed groups
 * are computed from those caches, so the caches must be current before the summary is republished.
 * Importing code can note new links directly instead of rereading the workspace.
 */
#include "SGF/sgfdesigncorrelation.h"

#include "SGF/sgf_info.h"

#include "controlapi/parameters/parameterservice.h"
#include "venue/VenueDataModel/vdmutils.h"
#include "venue/VenueDataModel/venuemodelid.h"
#include "venue/VenueLogic/AbstractLayer/valspeaker.h"
#include "venue/VenueLogic/AbstractLayer/valsystemgroup.h"
#include "venue/VenueLogic/AbstractLayer/venueabstractlayer.h"

#include "logging/HLogger.h"

#include <QSet>
#include <QStringList>
#include <QVersionNumber>

#include <algorithm>

namespace {

std::string S(const QString& text)
{
    return text.toStdString();
}

void Log(const char* caller, const std::string& text)
{
    TAVRIN_LOG(Debug, caller, text);
}

// QSet has no fixed order, so the same set may print differently from one run to the next; the
// text is meant for the log.
QString SetText(const QSet<QString>& set)
{
    return QStringLiteral("{") + QStringList(set.begin(), set.end()).join(QStringLiteral(", ")) + QStringLiteral("}");
}

} // namespace

void SgfDesignCorrelation::SetPublisher(SGFInfo* info)
{
    // With no publisher set, UpdateSgfInfo skips both the flags and the push.
    publisher = info;
    Log("SgfImportCoordinator::SetSGFInfo", "SGF: SGFInfo reference set in SgfImportCoordinator");
}

void SgfDesignCorrelation::ParseSgfFile(const QJsonDocument& document, const QString& fileName,
                                        const QString& folderPath)
{
    const char* caller = "SgfImportCoordinator::ParseSgfFile";
    const QJsonObject object = document.object(); // not an object: empty
    // A design past its bounds is refused whole: the one loaded before stays.
    QString refusal;
    if (!SgfJsonUtil::CheckDocumentBounds(object, refusal)) {
        TAVRIN_LOG(Warning, caller, S(refusal) + "; the loaded design stays");
        return;
    }
    Log(caller,
        "SGF: ParseSgfFile - Clearing previous data (had " + std::to_string(sgfData.groups.size()) + " groups)");
    sgfData.groups.clear();
    sgfGroups.clear();
    Log(caller, "SGF: ParseSgfFile - Calling ParseSgf with document " + S(fileName));
    Log(caller, "SGF: ParseSgfFile - Document keys: [" + S(object.keys().join(QStringLiteral(", "))) + "]");
    SgfJsonUtil::ParseSgf(object, sgfData, venue.library);
    sgfData.fileName = fileName;
    sgfData.filePath = folderPath;
    if (fileName.endsWith(QLatin1String(".resn")))
        sgfData.iconKey = QStringLiteral("resonelIcon");
    else if (fileName.endsWith(QLatin1String(".krt3")))
        sgfData.iconKey = QStringLiteral("krtIcon");
    Log(caller, "SGF: ParseSgfFile - After parsing, have " + std::to_string(sgfData.groups.size()) + " groups");
    // The lookup holds copies: flags set later on sgfData.groups do not reach them, and edits made
    // through ParsedGroup do not reach the published list. If two groups share an id, the later
    // one stays in the lookup.
    for (const SgfSystemGroup& group : sgfData.groups)
        sgfGroups.insert(group.id, group);
}

void SgfDesignCorrelation::RefreshWorkspaceImportGuids()
{
    // Both caches are rebuilt from nothing, so links to groups since removed from the workspace
    // disappear.
    importGuidCache.clear();
    importHashes.clear();
    ParameterService& parameters = venue.parameters;
    for (const auto& group : venue.layer.GetSystemGroups()) {
        if (!group)
            continue;
        const QString guid = group->GetGuid();
        const QString importGuid = QString::fromStdString(parameters.GetStringValue(
            VenueModelId, VDMUtils::GetSystemGroupParamPath(guid, QStringLiteral("importguid")).toStdString()));
        // Without an import guid there is nothing to match against a design, so the group stays
        // out of both caches.
        if (importGuid.isEmpty())
            continue;
        const QString importHash = QString::fromStdString(parameters.GetStringValue(
            VenueModelId, VDMUtils::GetSystemGroupParamPath(guid, QStringLiteral("importhash")).toStdString()));
        // Maps the design's group id to the workspace guid, both as UTF-8 bytes, so lookups must
        // encode the key the same way. If several workspace groups carry one import guid, the last
        // one visited wins.
        importGuidCache.insert(importGuid.toUtf8(), guid.toUtf8());
        importHashes.insert(importGuid, importHash);
        Log("SgfImportCoordinator::RefreshWorkspaceImportGuids",
            "SGF: Found workspace group with importguid: " + S(importGuid) + " -> workspace GUID: " + S(guid) +
                ", importhash: " + S(importHash));
    }
    Log("SgfImportCoordinator::RefreshWorkspaceImportGuids",
        "SGF: Refreshed workspace import GUID cache with " + std::to_string(importGuidCache.size()) + " entries");
}

void SgfDesignCorrelation::SetInWorkspaceFlags()
{
    const char* caller = "SgfImportCoordinator::SetInWorkspaceFlags";
    Log(caller, "SGF: Setting inWorkspace and refreshSupported flags based on workspace correlation");
    int inWorkspace = 0;
    int compatible = 0;
    for (SgfSystemGroup& group : sgfData.groups) {
        // Reads only the cache, so a workspace change shows up here after
        // RefreshWorkspaceImportGuids or NoteImportedGroup has run.
        group.inWorkspace = importGuidCache.contains(group.id.toUtf8());
        group.updateAvailable = false;
        const std::string label = "SGF: Group " + S(group.name) + " (importGuid: " + S(group.id) + ")";
        if (group.inWorkspace) {
            ++inWorkspace;
            group.refreshSupported = IsGroupRefreshCompatible(group.id);
            if (group.refreshSupported) {
                ++compatible;
                Log(caller, label + " is IN workspace and COMPATIBLE for refresh");
            } else {
                Log(caller, label + " is IN workspace but INCOMPATIBLE for refresh");
            }
            // An update means that the hash stored at import differs from the file's, for example
            // "a1" against "b2". A missing entry reads as an empty string, so it counts as an
            // update whenever the file's group has a hash. This is independent of whether a
            // refresh is supported.
            group.updateAvailable = importHashes.value(group.id) != group.md5hash;
        } else {
            group.refreshSupported = false;
            Log(caller, label + " is NOT in workspace");
        }
    }
    Log(caller, "SGF: Set flags: " + std::to_string(inWorkspace) + " of " + std::to_string(sgfData.groups.size()) +
                    " groups are in workspace, " + std::to_string(compatible) + " are compatible for refresh");
}

void SgfDesignCorrelation::UpdateSgfInfo()
{
    const char* caller = "SgfImportCoordinator::UpdateSgfInfo";
    // A design without groups is not pushed, so subscribers keep the last summary they received.
    if (publisher && !sgfData.groups.isEmpty()) {
        Log(caller, "SGF: Republishing SGF_INFO with updated inWorkspace flags");
        // Must come before the publish, which builds the summary from these same group records.
        SetInWorkspaceFlags();
        publisher->ProcessPublish(sgfData);
        Log(caller, "SGF: Republished SGF_INFO to all subscribers");
    } else {
        Log(caller, "SGF: Skipping republish (no SGF data loaded or no SGFInfo reference)");
    }
}

// Runs its checks from cheap to detailed and stops at the first that fails, logging the reason. A
// group passes when it is linked to the workspace, present in the parsed file and existing in the
// layer, and when its array type, hardware link and speaker types agree.
bool SgfDesignCorrelation::IsGroupRefreshCompatible(const QString& groupId) const
{
    const char* caller = "SgfImportCoordinator::IsGroupRefreshCompatible";
    Log(caller, "SGF: IsGroupRefreshCompatible called for groupId: " + S(groupId));
    const auto cached = importGuidCache.constFind(groupId.toUtf8());
    if (cached == importGuidCache.constEnd()) {
        Log(caller, "SGF: Group not in workspace, not compatible");
        return false;
    }
    const auto parsed = sgfGroups.constFind(groupId);
    if (parsed == sgfGroups.constEnd()) {
        Log(caller, "SGF: SGF group not found in parsed data");
        return false;
    }
    // The cache can be older than the workspace, so a cached guid may name a group that no longer
    // exists.
    const auto workspace = venue.layer.GetSystemGroup(QString::fromUtf8(cached.value()));
    if (!workspace) {
        Log(caller, "SGF: Workspace system group not found");
        return false;
    }
    const SgfSystemGroup& design = parsed.value();
    const int designType = SgfJsonUtil::GetSystemGroupTypeFromSgfType(design.type);
    const int workspaceType = workspace->GetGroupType();
    if (designType != workspaceType) {
        Log(caller, "SGF: IsGroupRefreshCompatible - array type mismatch (SGF: " + std::to_string(designType) +
                        " vs workspace: " + std::to_string(workspaceType) + ")");
        return false;
    }
    // The link setting is compared only for array types where it can be configured; for the rest a
    // difference does not block a refresh.
    if (VDMUtils::IsHardwareLinkedParamConfigurableForSystemGroupType(designType) &&
        design.linkHardwareConfiguration != workspace->IsHardwareLinked()) {
        Log(caller, "SGF: IsGroupRefreshCompatible - hardware link mismatch for DSA (SGF: " +
                        std::to_string(design.linkHardwareConfiguration ? 1 : 0) +
                        " vs workspace: " + std::to_string(workspace->IsHardwareLinked() ? 1 : 0) + ")");
        return false;
    }
    // Sets drop duplicates, so only which speaker types occur matters, not how many speakers there
    // are or where they sit.
    QSet<QString> designTypes;
    for (const SgfPosition& position : design.positions)
        for (const SgfSpeaker& speaker : position.speakers)
            designTypes.insert(speaker.type);
    QSet<QString> workspaceTypes;
    for (const auto& speaker : workspace->GetSpeakers())
        if (speaker)
            workspaceTypes.insert(speaker->GetSpeakerType());
    // Type 1 needs identical sets, while other types only need the design's types to occur in the
    // workspace. Design {A} against workspace {A, B} fails for type 1 and passes otherwise; design
    // {A, B} against workspace {A} fails for both. Outside type 1, a design group without speakers
    // passes.
    if (designType == 1) {
        if (designTypes != workspaceTypes) {
            Log(caller, "SGF: IsGroupRefreshCompatible - speaker types mismatch for DSA");
            Log(caller, "  SGF types: " + S(SetText(designTypes)));
            Log(caller, "  Workspace types: " + S(SetText(workspaceTypes)));
            return false;
        }
    } else {
        for (const QString& type : designTypes) {
            if (!workspaceTypes.contains(type)) {
                Log(caller, "SGF: IsGroupRefreshCompatible - SGF speaker type " + S(type) + " not found in workspace");
                return false;
            }
        }
    }
    Log(caller, "SGF: IsGroupRefreshCompatible - all compatibility checks passed for group: " + S(design.name));
    return true;
}

void SgfDesignCorrelation::Clear()
{
    // Drops the design and both caches together, so no link outlives the file it came from. The
    // publisher stays set, and nothing is pushed from here.
    sgfData = SgfFileData();
    sgfGroups.clear();
    importHashes.clear();
    importGuidCache.clear();
}

// Gives null when the import guid is not cached; the layer may also find no group for a stale
// guid, so callers need to check the result.
VALSystemGroupPtr SgfDesignCorrelation::WorkspaceGroupOf(const QString& importGuid) const
{
    const auto cached = importGuidCache.constFind(importGuid.toUtf8());
    if (cached == importGuidCache.constEnd())
        return nullptr;
    return venue.layer.GetSystemGroup(QString::fromUtf8(cached.value()));
}

SgfSystemGroup* SgfDesignCorrelation::ParsedGroup(const QString& id)
{
    const auto found = sgfGroups.find(id);
    // Points into the lookup itself, so the pointer must not be kept across the next parse or
    // Clear.
    return found == sgfGroups.end() ? nullptr : &found.value();
}

const SgfSystemGroup* SgfDesignCorrelation::ListedGroup(const QString& id) const
{
    // Searches the published list, whose records carry the workspace flags, rather than the copies
    // in the lookup. The pointer becomes invalid once that list is refilled or cleared.
    const auto found = std::find_if(sgfData.groups.cbegin(), sgfData.groups.cend(),
                                    [&](const SgfSystemGroup& each) { return each.id == id; });
    return found == sgfData.groups.cend() ? nullptr : &*found;
}

// Compares the numbers segment by segment, so "1.10" counts as at least "1.9", which a plain text
// comparison would deny.
bool SgfDesignCorrelation::IsFileVersionAtLeast(const QString& version) const
{
    // An empty or unreadable version is older than any real one.
    return QVersionNumber::fromString(sgfData.fileVersion) >= QVersionNumber::fromString(version);
}

void SgfDesignCorrelation::NoteImportedGroup(const QString& importGuid, const QString& groupGuid)
{
    // Makes a fresh import visible at once, without rereading the workspace. The next refresh
    // rebuilds the cache, so the link lasts only if the workspace group also stores its import
    // guid.
    importGuidCache.insert(importGuid.toUtf8(), groupGuid.toUtf8());
}

void SgfDesignCorrelation::NoteImportHash(const QString& importGuid, const QString& importHash)
{
    // Keyed by the design's group id, like the guid cache but as QString. The group's update flag
    // follows only when the flags are next computed.
    importHashes.insert(importGuid, importHash);
}
