/*
 * Writes a text dump of the tracked EQ action groups to the log, one Trace line at a time. Print
 * walks three sources in turn: the per-band action groups, the group action groups and the EQ
 * managed ones. For each action group it asks the executor for a binding count, and it adds up
 * totals for the closing summary. ScopeKind labels each scope id by trying one lookup after
 * another. The walks hold references and pointers into the parts' own containers, so those must
 * not change while a dump is running.
 */
#include "eqagdebugdump.h"

#include "actiongroups/actiongroupexecutor.h"

#include "eqbindingsupport.h"
#include "eqperbandags.h"
#include "eqscopebindings.h"

#include "venue/VenueDataModel/vdmutils.h"
#include "venue/VenueDataModel/venuekeys.h"
#include "venue/VenueLogic/AbstractLayer/venueabstractlayer.h"
#include "venue/VenueLogic/actiongroupscopes.h"
#include "venuestructure/GroupRelations/groupregistry.h"

#include "logging/HLogger.h"

#include <algorithm>
#include <string>

namespace {

void Line(const std::string& text)
{
    // The logged source name is fixed, so each dump line appears under this one name whichever
    // function built it.
    TAVRIN_LOG(Trace, "EQActionGroupManager::DebugPrintAllEQAGs", text);
}

const std::string Separator = "========================================";

// HPF, LPF, PEQ; other types by their text.
int TypeRank(const QString& bandType)
{
    // The rank sets the print order of the band types. Types outside these three share rank 3, and
    // the sort in Print then orders them by name.
    if (bandType == QLatin1String("HPF"))
        return 0;
    if (bandType == QLatin1String("LPF"))
        return 1;
    if (bandType == QLatin1String("PEQ"))
        return 2;
    return 3;
}

} // namespace

EQAGDebugDump::EQAGDebugDump(ActionGroupExecutor& executor, const EQBindingSupport& support,
                             const EQScopeBindings& scopes, const EQPerBandAGs& perBand)
    : executor(executor),
      support(support),
      scopes(scopes),
      perBand(perBand)
{}

QString EQAGDebugDump::ScopeKind(const QString& scopeId) const
{
    // The first match wins, so the order of the tests decides the label. The venue is recognised
    // by its fixed id alone, before the layer is asked for anything.
    if (scopeId == QLatin1String(VENUE_GUID))
        return QStringLiteral("VENUE");
    const VenueAbstractLayer& layer = support.Services().layer;
    if (layer.GetSystemGroup(scopeId))
        return QStringLiteral("SYSTEM_GROUP");
    if (layer.GetPosition(scopeId))
        return QStringLiteral("POSITION");
    if (layer.GetUserGroup(scopeId))
        return QStringLiteral("USER_GROUP");
    // A symmetric set is recognised by its relations: the id counts as one when at least one
    // position is related to it. A set without positions falls through to the tests below.
    if (!support.Services()
             .groups
             .GetRelated(QString::fromLatin1(ActionGroupScopes::SYMMETRIC_SET), scopeId,
                         QString::fromLatin1(ActionGroupScopes::POSITION))
             .empty())
        return QStringLiteral("SYMMETRIC_SET");
    // Only the success of the parse matters here; the two outputs are needed for the call and then
    // dropped.
    QString positionId;
    SectionType section{};
    if (VDMUtils::ParsePositionSectionId(scopeId, positionId, section))
        return QStringLiteral("SECTION");
    return QStringLiteral("UNKNOWN");
}

void EQAGDebugDump::Print(bool printBindings, int maxBandsPerGroup, int maxAGsPerBand) const
{
    // A full dump per resync: only built when someone reads it.
    if (!::TavrinShared::HLogger::WillLog(::TavrinShared::Severity::Trace))
        return;
    const auto scopeLine = [this](const QString& scopeId) {
        Line("Scope ID:" + scopeId.toStdString() + "(" + ScopeKind(scopeId).toStdString() + ")");
    };
    // Binding count and, when asked and there are any, the bound parameters.
    const auto bindingLines = [&](const QString& key, const char* indent) {
        const int count = executor.GetBindingCount(key);
        Line(std::string(indent) + "Bindings:" + std::to_string(count));
        if (printBindings && count >= 1) {
            Line(std::string(indent) + "Bound Parameters:");
            executor.PrintAGBindings(key);
        }
        return count;
    };

    Line(Separator);
    Line("EQ ACTION GROUP DUMP");
    Line(Separator);
    // The header figures are the parts' own counts, while the summary at the end adds up what the
    // walks below come across.
    Line("Total Per-Band AGs:" + std::to_string(perBand.PerBandAGCount()));
    Line("Total Group AGs:" + std::to_string(scopes.GroupEnableAGs().size()));
    // The EQ structure publishers are not kept by this manager.
    Line("Total EQInfo Subjects:" + std::to_string(0));
    Line("Cached Device Classes:" + std::to_string(support.DeviceClassCache().size()));
    if (maxBandsPerGroup > 0)
        Line("Max Bands Per Group:" + std::to_string(maxBandsPerGroup));
    if (maxAGsPerBand > 0)
        Line("Max AGs Per Band:" + std::to_string(maxAGsPerBand));
    Line("");

    long long perBandTotal = 0;
    long long bindingTotal = 0;
    Line(Separator);
    Line("PER-BAND ACTION GROUPS:");
    Line(Separator);
    for (const auto& [scopeId, bands] : perBand.PerBandAGsByScope()) {
        scopeLine(scopeId);
        // Counted over all bands before a limit cuts the list, so this line and the summary's
        // per-band total include action groups that are not printed.
        std::size_t listed = 0;
        for (const auto& [key, paths] : bands)
            listed += paths.size();
        perBandTotal += static_cast<long long>(listed);
        Line("  Number of Per-Band AGs:" + std::to_string(listed));
        // Sorts pointers to the map's entries rather than copies, which spares copying the path
        // lists. They stay valid because nothing here changes the map.
        std::vector<const std::pair<const EQBandKey, std::vector<QString>>*> ordered;
        for (const auto& band : bands)
            ordered.push_back(&band);
        // Orders by type rank, then type name, then VB number. For example PEQ 2, LPF 1, PEQ 1,
        // HPF 1 comes out as HPF 1, LPF 1, PEQ 1, PEQ 2.
        std::stable_sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) {
            const int rankA = TypeRank(a->first.bandType), rankB = TypeRank(b->first.bandType);
            if (rankA != rankB)
                return rankA < rankB;
            if (a->first.bandType != b->first.bandType)
                return a->first.bandType < b->first.bandType;
            return a->first.vbNumber < b->first.vbNumber;
        });
        for (std::size_t b = 0; b < ordered.size(); ++b) {
            // With a limit of 2 and 5 bands, b reaches 2 after two bands are printed, the line
            // reports 5 - 2 = 3 omitted, and the loop ends.
            if (maxBandsPerGroup > 0 && b == static_cast<std::size_t>(maxBandsPerGroup)) {
                Line("  ... (" + std::to_string(ordered.size() - b) + " more bands omitted)");
                break;
            }
            const EQBandKey& key = ordered[b]->first;
            const std::vector<QString>& paths = ordered[b]->second;
            for (std::size_t a = 0; a < paths.size(); ++a) {
                // Ends the list of this band only; the outer loop goes on with the next band.
                if (maxAGsPerBand > 0 && a == static_cast<std::size_t>(maxAGsPerBand)) {
                    Line("      ... (" + std::to_string(paths.size() - a) + " more AGs for" +
                         key.bandType.toStdString() + "VB" + std::to_string(key.vbNumber) + " omitted)");
                    break;
                }
                Line("    AG Path:" + paths[a].toStdString());
                Line("      Band Type:" + key.bandType.toStdString());
                Line("      VB Number:" + std::to_string(key.vbNumber));
                // Reached only for action groups that are printed, so with a limit set the binding
                // total covers just those, unlike the action-group total.
                bindingTotal += bindingLines(EQBindingSupport::AGInfoKey(paths[a]), "      ");
            }
        }
        Line("");
    }

    long long groupTotal = 0;
    Line(Separator);
    Line("GROUP ACTION GROUPS:");
    Line(Separator);
    for (const auto& [scopeId, info] : scopes.GroupEnableAGs()) {
        scopeLine(scopeId);
        Line("  AG Path:" + info.agPath.toStdString());
        bindingTotal += bindingLines(EQBindingSupport::AGInfoKey(info.agPath), "  ");
        Line("");
        ++groupTotal;
    }

    long long managedTotal = 0;
    Line(Separator);
    Line("EQ MANAGED ACTION GROUPS:");
    Line(Separator);
    for (const auto& [scopeId, info] : scopes.EQManagedAGs()) {
        // The keys here are already action group info keys and go to the executor as they are,
        // whereas the paths in the two sections above pass through AGInfoKey first. The scope line
        // is repeated for each action group, and a scope without any prints nothing.
        for (const auto& [key, parameters] : info.ags) {
            scopeLine(scopeId);
            Line("  AG info key:" + key.toStdString());
            bindingTotal += bindingLines(key, "  ");
            Line("");
            ++managedTotal;
        }
    }

    Line(Separator);
    Line("SUMMARY:");
    Line("  Total Per-Band AGs:" + std::to_string(perBandTotal));
    Line("  Total Group AGs:" + std::to_string(groupTotal));
    Line("  Total EQ managed AGs:" + std::to_string(managedTotal));
    Line("  Total AGs:" + std::to_string(perBandTotal + groupTotal + managedTotal));
    Line("  Total Bindings:" + std::to_string(bindingTotal));
    Line(Separator);
}
