// EQ copy and paste (one band or a group's bands, pasted as new bands or onto an existing one)
// and the band resets, all as device parameter reads and writes through the parameter service.
#include "eqcopypasteservice.h"

#include "venue/VenueLogic/wiredinstance.h"

#include "eqbandallocationservice.h"
#include "eqbandpoolservice.h"
#include "eqsystemcoordinator.h"
#include "venue/VenueLogic/AbstractLayer/valspeaker.h"
#include "venue/VenueLogic/AbstractLayer/venueabstractlayer.h"
#include "venue/VenueLogic/Capabilities/capabilitylibraryservice.h"
#include "venue/VenueLogic/Capabilities/capabilitylibrarytypes.h"
#include "venue/VenueLogic/DeviceModel/devicewritebatch.h"
#include "virtualbandstore.h"

#include "controlapi/parameters/parameterservice.h"

#include "logging/HLogger.h"

#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace {

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

const char* Flag(bool value)
{
    return value ? "1" : "0";
}

// The parameter service's texts of the numbers a reset writes, made once: a user group's members
// reset a band each as they leave. Null for any other number.
const std::string* ResetNumberText(double value)
{
    // Covers every number ResetPhysicalEQBand queues. Comparing doubles for equality is exact
    // here, because both sides come from the same small whole-number literals and not from
    // arithmetic.
    static const std::vector<std::pair<double, std::string>> texts = [] {
        std::vector<std::pair<double, std::string>> made;
        for (const double number : {0.0, 1.0, 4.0, 6.0, 20.0, 1000.0, 20000.0})
            made.emplace_back(number, ParameterService::NumberText(number));
        return made;
    }();
    for (const auto& [known, text] : texts)
        if (known == value)
            return &text;
    return nullptr;
}

// One reset write: a number, or a text for the gain.
struct ResetWrite {
    // The path cache keeps this pointer beyond the reset that made it, so keys must be string
    // literals, which live as long as the program.
    const char* key;
    std::variant<double, const char*> value;
};

// The device paths a band's reset writes, by the pool's texts and the band's index: every member
// leaving a group resets the same band of the same class, and each made its paths anew from the
// library. Found by the texts, not the definition's address, so a library loaded again resets where
// it names its parameters now. Only found paths are kept: a key the pool lacks is looked up (and
// warned of) each time, as before. The processing thread's, like the resets.
class ResetPathCache {
public:
    // The paths known for the pool's texts and the index, made empty when first met.
    static std::vector<std::pair<const char*, std::string>>& For(const ContributionGroupDefinition& pool,
                                                                 std::optional<int32_t> index)
    {
        // Each thread has its own entries, so no lock is needed. The reference handed out points
        // into this vector and holds only until the next call on the same thread, which may grow
        // or clear it.
        thread_local std::vector<Entry> entries;
        // The index is part of the match because it is part of the path: PEQ bands 3 and 4 of one
        // pool are two entries, while a filter's entry has no index at all and matches only
        // another request without one.
        for (Entry& entry : entries)
            if (entry.index == index && entry.pool == pool)
                return entry.paths;
        // A class has 24 bands and two filters; more means texts no longer in use.
        if (entries.size() >= MaxEntries)
            entries.clear();
        // The definition is copied into the entry, so later comparisons do not depend on the
        // library's object still existing.
        entries.push_back({pool, index, {}});
        return entries.back().paths;
    }
    static const std::string* Find(const std::vector<std::pair<const char*, std::string>>& paths, const char* key)
    {
        // Compared by text, since two literals with the same letters need not share one address.
        for (const auto& [known, path] : paths)
            if (std::strcmp(known, key) == 0)
                return &path;
        return nullptr;
    }

private:
    static constexpr std::size_t MaxEntries = 64;
    struct Entry {
        ContributionGroupDefinition pool; // its texts, as they were when met
        std::optional<int32_t> index;
        std::vector<std::pair<const char*, std::string>> paths;
    };
};

// The device paths of one band's parameters on one circuit; none when the speaker is gone.
class BandPaths {
public:
    // Resolves everything a path depends on once, so that the reads and writes of one band need
    // only a key. An empty result is the callers' single sign that the circuit has no speaker in
    // the layer.
    static std::optional<BandPaths> For(const EQServices& services, const QString& circuitId, const QString& bandType,
                                        int32_t physicalIndex)
    {
        const VALSpeakerPtr speaker = services.layer.GetSpeaker(circuitId);
        if (!speaker)
            return std::nullopt;
        BandPaths paths(services);
        paths.className = speaker->GetClassName();
        // Anything but PEQ and HPF reads the LPF pool, as the band type would name no pool.
        const bool peq = bandType == QLatin1String("PEQ");
        paths.pool = peq                                ? QStringLiteral("peqBandPool")
                     : bandType == QLatin1String("HPF") ? QStringLiteral("hpfBandPool")
                                                        : QStringLiteral("lpfBandPool");
        // Left unset for the filters, whose paths carry no band number; the physical index their
        // callers pass is therefore ignored.
        if (peq)
            paths.index = physicalIndex;
        paths.device = circuitId.toStdString();
        return paths;
    }
    // Empty when the library gives no path for the key. The read and write helpers below treat
    // that as nothing to do, so a device class lacking a parameter skips it and the band's other
    // parameters still go through.
    std::string Path(const char* key) const
    {
        return EQBandPoolService::BuildParameterPath(library, className, pool, index, QString::fromLatin1(key))
            .toStdString();
    }
    // Truncated toward zero, as the page's integers are.
    void ReadInt(const char* key, int32_t& into) const
    {
        // Without a number the target is left as it was, so a copied band keeps the default of its
        // value struct for that parameter.
        if (const std::optional<double> value = Number(key))
            into = static_cast<int32_t>(*value);
    }
    void ReadDouble(const char* key, double& into) const
    {
        if (const std::optional<double> value = Number(key))
            into = *value;
    }
    void ReadText(const char* key, QString& into) const
    {
        const std::string path = Path(key);
        if (!path.empty())
            into = QString::fromStdString(parameters.GetStringValue(device, path));
    }
    void WriteNumber(const char* key, double value) const
    {
        const std::string path = Path(key);
        if (!path.empty())
            parameters.SetNumberValue(device, path, value);
    }
    void WriteText(const char* key, const std::string& value) const
    {
        const std::string path = Path(key);
        if (!path.empty())
            parameters.SetStringValue(device, path, value);
    }

private:
    // Holds references to the services and no copies, so an object of this class is meant for use
    // within one call and must not outlive them.
    explicit BandPaths(const EQServices& services) : parameters(services.parameters), library(services.library) {}

    // No value has two causes the callers need not tell apart: no path for the key, or a parameter
    // that yields no number.
    std::optional<double> Number(const char* key) const
    {
        const std::string path = Path(key);
        if (path.empty())
            return std::nullopt;
        return parameters.GetAsNumber(device, path);
    }

    ParameterService& parameters;
    const CapabilityLibraryService& library;
    QString className;
    QString pool;
    std::optional<int32_t> index;
    std::string device;
};

CopyResult ResultOf(const CopiedBands& buffer)
{
    CopyResult result;
    result.peqCount = static_cast<int32_t>(buffer.peqBands.size());
    result.hpfCount = static_cast<int32_t>(buffer.hpfBands.size());
    result.lpfCount = static_cast<int32_t>(buffer.lpfBands.size());
    return result;
}

// The zero for an unknown type matters to PasteValuesToExisting, which refuses such a type by this
// count before it touches a band.
std::size_t CopiedCount(const CopiedBands& copied, const QString& bandType)
{
    if (bandType == QLatin1String("PEQ"))
        return copied.peqBands.size();
    if (bandType == QLatin1String("HPF"))
        return copied.hpfBands.size();
    if (bandType == QLatin1String("LPF"))
        return copied.lpfBands.size();
    return 0;
}

} // namespace

// Emptying all three lists matters even when a single band is copied: a PEQ band copied after an
// HPF band would otherwise be pasted together with it.
void CopiedBands::Clear()
{
    peqBands.clear();
    hpfBands.clear();
    lpfBands.clear();
}

// Keeps only references, so the allocation service and the coordinator must outlive this object.
// The two copy buffers belong to it and keep their content from one paste to the next.
EQCopyPasteService::EQCopyPasteService(EQBandAllocationService& allocation, EQSystemCoordinator& coordinator)
    : allocation(allocation),
      coordinator(coordinator)
{
    TAVRIN_LOG(Debug, "EQCopyPasteService::EQCopyPasteService", "EQCopyPasteService: Constructor");
}

EQCopyPasteService& EQCopyPasteService::GetInstance()
{
    return WiredInstance<EQCopyPasteService>::Get("EQCopyPasteService");
}

// Registers the address of an object built elsewhere; it is not copied, so it has to stay alive
// while others reach it through GetInstance.
void EQCopyPasteService::Install(EQCopyPasteService& instance)
{
    WiredInstance<EQCopyPasteService>::Install(&instance);
}

// ---- reading and writing one band of one circuit

PEQBandValues EQCopyPasteService::CopyPEQBandParameters(const QString& circuitId, int32_t physicalIndex) const
{
    PEQBandValues values;
    const std::optional<BandPaths> paths =
        BandPaths::For(allocation.Services(), circuitId, QStringLiteral("PEQ"), physicalIndex);
    if (!paths) {
        TAVRIN_LOG(Warning, "EQCopyPasteService::CopyPEQBandParameters",
                   "EQCopyPasteService::CopyPEQBandParameters: Speaker not found");
        return values;
    }
    paths->ReadInt("enable", values.enable);
    paths->ReadDouble("frequency", values.frequency);
    paths->ReadText("gain", values.gain);
    paths->ReadDouble("q", values.q);
    paths->ReadInt("slope", values.slope);
    // The type is read twice from one parameter: the text is reported back by Copy as the type of
    // the band, the number is what a paste writes.
    paths->ReadText("type", values.typeText);
    paths->ReadInt("type", values.type);
    return values;
}

FilterBandValues EQCopyPasteService::CopyFilterBandParameters(const QString& circuitId, const QString& bandType) const
{
    FilterBandValues values;
    // The 0 is a placeholder for the index, which is not used for anything but PEQ.
    const std::optional<BandPaths> paths = BandPaths::For(allocation.Services(), circuitId, bandType, 0);
    if (!paths) {
        TAVRIN_LOG(Warning, "EQCopyPasteService::CopyFilterBandParameters",
                   "EQCopyPasteService::CopyFilterBandParameters: Speaker not found");
        return values;
    }
    paths->ReadInt("enable", values.enable);
    paths->ReadDouble("frequency", values.frequency);
    return values;
}

// Writes the fields CopyPEQBandParameters read, except the type's text. Gain goes out as the text
// it was read as, so no unit or formatting is lost on the way through a number.
void EQCopyPasteService::PastePEQBandParameters(const QString& circuitId, int32_t physicalIndex,
                                                const PEQBandValues& values) const
{
    const std::optional<BandPaths> paths =
        BandPaths::For(allocation.Services(), circuitId, QStringLiteral("PEQ"), physicalIndex);
    if (!paths) {
        TAVRIN_LOG(Warning, "EQCopyPasteService::PastePEQBandParameters",
                   "EQCopyPasteService::PastePEQBandParameters: Speaker not found");
        return;
    }
    paths->WriteNumber("enable", values.enable);
    paths->WriteNumber("frequency", values.frequency);
    paths->WriteText("gain", Utf8(values.gain));
    paths->WriteNumber("q", values.q);
    paths->WriteNumber("slope", values.slope);
    paths->WriteNumber("type", values.type);
}

void EQCopyPasteService::PasteFilterBandParameters(const QString& circuitId, const QString& bandType,
                                                   const FilterBandValues& values) const
{
    const std::optional<BandPaths> paths = BandPaths::For(allocation.Services(), circuitId, bandType, 0);
    if (!paths) {
        TAVRIN_LOG(Warning, "EQCopyPasteService::PasteFilterBandParameters",
                   "EQCopyPasteService::PasteFilterBandParameters: Speaker not found");
        return;
    }
    paths->WriteNumber("enable", values.enable);
    paths->WriteNumber("frequency", values.frequency);
}

// Gives every circuit of the virtual band the same copied values. The physical index comes from
// each assignment, since one virtual band may sit on physical band 3 of one circuit and on band 5
// of another.
void EQCopyPasteService::PasteIntoBand(const VirtualBand& band, const CopiedBands& copied, std::size_t entry) const
{
    for (const PBAssignment& assignment : band.assignments) {
        // The entry must exist in the list of the band's type: at() throws otherwise. Callers
        // check the counts first, PasteAsNewBandsInternal against what is needed and
        // PasteValuesToExisting against zero.
        if (band.bandType == QLatin1String("PEQ"))
            PastePEQBandParameters(assignment.circuitId, assignment.physicalIndex, copied.peqBands.at(entry));
        else if (band.bandType == QLatin1String("HPF"))
            PasteFilterBandParameters(assignment.circuitId, band.bandType, copied.hpfBands.at(entry));
        else if (band.bandType == QLatin1String("LPF"))
            PasteFilterBandParameters(assignment.circuitId, band.bandType, copied.lpfBands.at(entry));
    }
}

// Lets the first circuit speak for the whole virtual band; differing values on its other circuits
// are not noticed. The band must have an assignment, which both callers check, because front() on
// an empty list is undefined. False means only that the list for the type is full; an unknown type
// adds nothing and still returns true.
bool EQCopyPasteService::AppendFirstAssignment(const VirtualBand& band, CopiedBands& buffer) const
{
    const PBAssignment& first = band.assignments.front();
    if (band.bandType == QLatin1String("PEQ")) {
        if (buffer.peqBands.size() >= MaxCopiedPEQBands)
            return false;
        buffer.peqBands.push_back(CopyPEQBandParameters(first.circuitId, first.physicalIndex));
    } else if (band.bandType == QLatin1String("HPF") || band.bandType == QLatin1String("LPF")) {
        std::vector<FilterBandValues>& list = band.bandType == QLatin1String("HPF") ? buffer.hpfBands : buffer.lpfBands;
        if (list.size() >= MaxCopiedFilterBands)
            return false;
        list.push_back(CopyFilterBandParameters(first.circuitId, band.bandType));
    }
    return true;
}

// ---- copy

CopyResult EQCopyPasteService::Copy(const QString& groupId, const QString& bandType, int32_t virtualBandNumber)
{
    static const char* const caller = "EQCopyPasteService::Copy";
    TAVRIN_LOG(Debug, caller,
               "EQCopyPasteService::Copy -groupID" + Utf8(groupId) + "bandType" + Utf8(bandType) + "virtualBandNumber" +
                   std::to_string(virtualBandNumber));
    // Emptied before the lookup, so after a copy that fails there is nothing to paste, instead of
    // the band copied earlier. The buffer of CopyAll is a separate one and keeps its content.
    copiedBand.Clear();
    // The band is looked up in the named group alone. Copying does not widen to the scope as
    // pasting does, since one source is enough.
    const std::optional<VirtualBand> band =
        allocation.GetAllocatedBandStore().FindBand(groupId, bandType, virtualBandNumber);
    if (!band || band->assignments.empty()) {
        TAVRIN_LOG(Warning, caller, "EQCopyPasteService::Copy: Virtual band not found or has no assignments");
        return CopyResult();
    }
    AppendFirstAssignment(*band, copiedBand);
    CopyResult result = ResultOf(copiedBand);
    // Only a single copied PEQ band reports its type; for filters, and for CopyAll, the field
    // keeps its default.
    if (bandType == QLatin1String("PEQ") && !copiedBand.peqBands.empty())
        result.peqType = copiedBand.peqBands.front().typeText;
    TAVRIN_LOG(Debug, caller,
               "EQCopyPasteService::Copy - Complete. Copied PEQ:" + std::to_string(result.peqCount) +
                   "HPF:" + std::to_string(result.hpfCount) + "LPF:" + std::to_string(result.lpfCount) +
                   "Type:" + Utf8(result.peqType));
    return result;
}

CopyResult EQCopyPasteService::CopyAll(const QString& groupId)
{
    static const char* const caller = "EQCopyPasteService::CopyAll";
    TAVRIN_LOG(Debug, caller, "EQCopyPasteService::CopyAll -groupID" + Utf8(groupId));
    // Cleared even when the level turns out to be unknown below, so a failed copy cannot be
    // followed by a paste of the previous group.
    copiedGroup.Clear();
    if (allocation.GetGroupLevel(groupId) == GroupLevel::Unknown) {
        TAVRIN_LOG(Warning, caller, "EQCopyPasteService::CopyAll: Unknown group level for groupID" + Utf8(groupId));
        return CopyResult();
    }
    // The order in which the store returns the bands is the order in the buffer, and
    // PasteAsNewBandsInternal gives the first entry the lowest free number. Band numbers
    // themselves are not copied.
    for (const QString& bandType : EQCircuitRegistry::GetBandTypes())
        for (const VirtualBand& band : allocation.GetAllocatedBandStore().GetBands(groupId, bandType)) {
            // Read-only bands are copies that use the physical bands of a parent group, so only
            // the group's own bands are taken. A band without assignments has no circuit to read
            // from.
            if (band.isReadOnly || band.assignments.empty())
                continue;
            if (!AppendFirstAssignment(band, copiedGroup)) {
                TAVRIN_LOG(Warning, caller,
                           "EQCopyPasteService::CopyAll: more bands than a group holds, the rest not copied:" +
                               Utf8(bandType));
                // Leaves only the loop over this band type. A full PEQ list therefore does not
                // keep the filters from being copied, and what was copied so far remains usable.
                break;
            }
        }
    const CopyResult result = ResultOf(copiedGroup);
    TAVRIN_LOG(Debug, caller,
               "EQCopyPasteService::CopyAll - Complete. Copied PEQ:" + std::to_string(result.peqCount) +
                   "HPF:" + std::to_string(result.hpfCount) + "LPF:" + std::to_string(result.lpfCount));
    return result;
}

// ---- paste

bool EQCopyPasteService::PasteAsNewBand(const QString& groupId)
{
    TAVRIN_LOG(Debug, "EQCopyPasteService::PasteAsNewBand",
               "EQCopyPasteService::PasteAsNewBand -groupID" + Utf8(groupId));
    return PasteAsNewBandsInternal(groupId, copiedBand);
}

bool EQCopyPasteService::PasteAllAsNewBands(const QString& groupId)
{
    TAVRIN_LOG(Debug, "EQCopyPasteService::PasteAllAsNewBands",
               "EQCopyPasteService::PasteAllAsNewBands -groupID" + Utf8(groupId));
    return PasteAsNewBandsInternal(groupId, copiedGroup);
}

// Runs in two halves: first everything that can be checked for every group of the scope, with
// nothing changed on failure, then the allocation and the writing of values. With an empty buffer
// and a known level it allocates nothing, syncs and returns true.
bool EQCopyPasteService::PasteAsNewBandsInternal(const QString& groupId, const CopiedBands& copied)
{
    static const char* const caller = "EQCopyPasteService::PasteAsNewBandsInternal";
    const GroupLevel level = allocation.GetGroupLevel(groupId);
    if (level == GroupLevel::Unknown) {
        TAVRIN_LOG(Warning, caller, "EQCopyPasteService::PasteAsNewBandsInternal: Unknown group level");
        return false;
    }
    // The scope may hold more groups than the one asked for, and each of them gets the new bands.
    const QStringList groups = coordinator.ResolveScopeAndGroups(groupId, level).groupIds;
    AvailableVirtualBandStore& available = allocation.GetAvailableBandStore();
    // One band number per pasted band for the whole scope: the lowest numbers free in every group,
    // so that the members of a symmetric set keep one numbering and the set's action groups, which
    // join the members by number, reach every new band. Every group is checked, and every band
    // number chosen, before anything is allocated in any of them.
    std::map<QString, std::vector<int32_t>> numbers;
    for (const QString& bandType : EQCircuitRegistry::GetBandTypes()) {
        std::set<int32_t> common;
        // Intersects the numbers offered by the groups one after another; the first group has
        // nothing to be compared with and contributes all of its own. Example: the first offers 1,
        // 2, 5 and 7, the second 2, 5 and 6, which leaves 2 and 5. Two copied bands then become
        // bands 2 and 5 in both groups.
        for (qsizetype g = 0; g < groups.size(); ++g) {
            std::set<int32_t> offered;
            for (const VirtualBand& band : available.GetBands(groups[g], bandType))
                if (g == 0 || common.contains(band.vbNumber))
                    offered.insert(band.vbNumber);
            common = std::move(offered);
        }
        // A std::set is walked in ascending order, so the vector starts with the lowest number and
        // taking entries from the front is enough later.
        numbers[bandType].assign(common.begin(), common.end());
    }
    const auto need = [](const auto& list) { return static_cast<int32_t>(list.size()); };
    // Counts the numbers common to the scope, not the free bands of one group. Two groups offering
    // 1, 2 and 3, 4 have two bands each and still give zero here.
    const auto have = [&](const char* bandType) { return static_cast<int32_t>(numbers[bandType].size()); };
    if (have("PEQ") < need(copied.peqBands) || have("HPF") < need(copied.hpfBands) ||
        have("LPF") < need(copied.lpfBands)) {
        // The group named is the first of the scope short of bands of its own, else the scope's first.
        QString shortGroup = groups.isEmpty() ? groupId : groups.front();
        // Serves the warning alone. A group can pass this test although the paste was refused,
        // when its bands are enough but their numbers do not match those of the others; then the
        // scope's first group stays named. The "have" figures logged are the common counts in
        // either case.
        for (const QString& group : groups)
            if (available.GetBandCount(group, QStringLiteral("PEQ")) < need(copied.peqBands) ||
                available.GetBandCount(group, QStringLiteral("HPF")) < need(copied.hpfBands) ||
                available.GetBandCount(group, QStringLiteral("LPF")) < need(copied.lpfBands)) {
                shortGroup = group;
                break;
            }
        TAVRIN_LOG(Warning, caller,
                   "EQCopyPasteService::PasteAsNewBandsInternal: Not enough available bands in group" +
                       Utf8(shortGroup) + "- Need PEQ:" + std::to_string(need(copied.peqBands)) +
                       "have:" + std::to_string(have("PEQ")) + "Need HPF:" + std::to_string(need(copied.hpfBands)) +
                       "have:" + std::to_string(have("HPF")) + "Need LPF:" + std::to_string(need(copied.lpfBands)) +
                       "have:" + std::to_string(have("LPF")));
        return false;
    }
    // The conversion also refuses a group without a name: checked here, before any band moves.
    const bool pastesAny = !copied.peqBands.empty() || !copied.hpfBands.empty() || !copied.lpfBands.empty();
    // Names are needed only for a conversion, so an empty buffer is not refused for a nameless
    // group. Finding the gap in the third group during allocation would leave the first two
    // already changed.
    for (const QString& group : groups)
        if (pastesAny && allocation.GetGroupName(group, level).isEmpty()) {
            TAVRIN_LOG(Warning, caller,
                       "EQCopyPasteService::PasteAsNewBandsInternal: Failed to allocate band: group" + Utf8(group) +
                           "has no name");
            return false;
        }
    // A failure after a band was allocated still brings the action groups in line with it: the
    // bands allocated so far stay.
    bool allocatedAny = false;
    // Each failure in the loop below leaves through here. Without the sync, bands converted before
    // the failure would exist while the action groups still described the earlier state. If the
    // very first conversion fails, nothing has changed and no sync is made.
    const auto fail = [&](const std::string& message) {
        TAVRIN_LOG(Warning, caller, message);
        if (allocatedAny)
            coordinator.SyncAllEQState();
        return false;
    };
    for (const QString& group : groups)
        for (const QString& bandType : EQCircuitRegistry::GetBandTypes()) {
            // At most the number of common bands, as checked above, so indexing the chosen numbers
            // by i stays in range.
            const std::size_t count = CopiedCount(copied, bandType);
            const std::vector<int32_t>& chosen = numbers[bandType];
            for (std::size_t i = 0; i < count; ++i) {
                // Entry i goes to the i-th lowest common number in each group, so the same copied
                // values end up under the same number everywhere. With 2, 5 and 9 chosen, the
                // second copied band becomes band 5 in every group.
                const int32_t vb = chosen[i];
                if (!allocation.ConvertAvailableToAllocated(group, level, bandType, vb, true))
                    return fail("EQCopyPasteService::PasteAsNewBandsInternal: Failed to allocate" + Utf8(bandType) +
                                "band");
                // Set before the lookup that follows, so that a band converted but not found again
                // still triggers the sync in the failure path.
                allocatedAny = true;
                // Read back from the allocated store, because the assignments to write to are
                // those the band holds after the conversion.
                const std::optional<VirtualBand> band =
                    allocation.GetAllocatedBandStore().FindBand(group, bandType, vb);
                if (!band)
                    return fail(
                        "EQCopyPasteService::PasteAsNewBandsInternal: Allocated band not found after allocation");
                PasteIntoBand(*band, copied, i);
            }
        }
    // One sync after the last group, so the action groups are brought in line with the whole set
    // at once and not with a half-finished scope.
    coordinator.SyncAllEQState();
    TAVRIN_LOG(Debug, caller, "EQCopyPasteService::PasteAsNewBandsInternal - Complete");
    return true;
}

// Overwrites the values of a band that is already allocated; no band changes hands, so no sync
// follows. It draws on the buffer filled by Copy, never on the one filled by CopyAll, and the
// copied type must equal the target's: a copied HPF band cannot be pasted onto a PEQ band.
bool EQCopyPasteService::PasteValuesToExisting(const QString& groupId, const QString& bandType,
                                               int32_t virtualBandNumber)
{
    static const char* const caller = "EQCopyPasteService::PasteValuesToExisting";
    TAVRIN_LOG(Debug, caller,
               "EQCopyPasteService::PasteValuesToExisting -groupID" + Utf8(groupId) + "bandType" + Utf8(bandType) +
                   "virtualBandNumber" + std::to_string(virtualBandNumber));
    if (CopiedCount(copiedBand, bandType) == 0) {
        TAVRIN_LOG(Warning, caller,
                   "EQCopyPasteService::PasteValuesToExisting: No copied individual band data for band type" +
                       Utf8(bandType));
        return false;
    }
    const GroupLevel level = allocation.GetGroupLevel(groupId);
    if (level == GroupLevel::Unknown) {
        TAVRIN_LOG(Warning, caller, "EQCopyPasteService::PasteValuesToExisting: Unknown group level");
        return false;
    }
    for (const QString& group : coordinator.ResolveScopeAndGroups(groupId, level).groupIds) {
        const std::optional<VirtualBand> band =
            allocation.GetAllocatedBandStore().FindBand(group, bandType, virtualBandNumber);
        // A group of the scope without this band is skipped and the others still get the values.
        // The result stays true in that case; false is kept for missing copied data and an unknown
        // level.
        if (!band) {
            TAVRIN_LOG(Warning, caller,
                       "EQCopyPasteService::PasteValuesToExisting: Virtual band not found in group" + Utf8(group));
            continue;
        }
        // Copy stores a single band, so its values are always entry 0.
        PasteIntoBand(*band, copiedBand, 0);
    }
    TAVRIN_LOG(Debug, caller, "EQCopyPasteService::PasteValuesToExisting - Complete");
    return true;
}

// ---- resets

void EQCopyPasteService::ResetPhysicalBand(const QString& circuitId, const QString& bandType, int32_t physicalIndex,
                                           bool resetEnable, bool resetGroupEnable, bool resetType, bool isDeallocation)
{
    ResetPhysicalEQBand(allocation.Services(), circuitId, bandType, physicalIndex, resetEnable, resetGroupEnable,
                        resetType, isDeallocation);
}

// Collects the writes for the band type first, then resolves a path for each and queues them in
// one batch. Parameters without a path are skipped one by one. Neither the registry nor the
// virtual band stores are touched: a reset changes values, not the ownership of the band.
void ResetPhysicalEQBand(const EQServices& services, const QString& circuitId, const QString& bandType,
                         int32_t physicalIndex, bool resetEnable, bool resetGroupEnable, bool resetType,
                         bool isDeallocation)
{
    const VALSpeakerPtr speaker = services.layer.GetSpeaker(circuitId);
    if (!speaker) {
        TAVRIN_LOG(Warning, "EQCopyPasteService::ResetPhysicalBand",
                   "EQCopyPasteService::ResetPhysicalBand: Speaker not found for circuit" + circuitId.toStdString());
        return;
    }
    // The order of this list is the order on the device: the two enable flags, if asked for, come
    // before the values of the band.
    std::vector<ResetWrite> writes;
    if (resetEnable)
        writes.push_back({"enable", 1.0});
    if (resetGroupEnable)
        writes.push_back({"groupEnable", 1.0});
    std::optional<int32_t> index;
    // The deallocation flag matters only here. A band given back goes to 1000 Hz and slope 1, one
    // reset in place to 20 Hz and slope 6, with gain and q alike in both cases. The filters below
    // have one reset frequency whatever the flag says.
    if (bandType == QLatin1String("PEQ")) {
        index = physicalIndex;
        writes.push_back({"frequency", isDeallocation ? 1000.0 : 20.0});
        writes.push_back({"gain", "0dB"});
        writes.push_back({"q", 4.0});
        writes.push_back({"slope", isDeallocation ? 1.0 : 6.0});
        if (resetType)
            writes.push_back({"type", 0.0});
    } else if (bandType == QLatin1String("HPF")) {
        // Each filter is parked at its end of the range, 20 Hz for the high-pass and 20000 Hz for
        // the low-pass, where it takes least from the signal. Of the optional resets only the
        // enable flags apply; resetType is ignored for filters.
        writes.push_back({"frequency", 20.0});
    } else if (bandType == QLatin1String("LPF")) {
        writes.push_back({"frequency", 20000.0});
    } else {
        // An unknown type ends here with the enable writes merely collected, so nothing at all
        // reaches the device.
        return;
    }
    const QString className = speaker->GetClassName();
    const QString poolName = EQBandPoolService::GetBandPoolName(bandType);
    // May be null when the device class has no such pool; the cache is then bypassed.
    const ContributionGroupDefinition* pool =
        services.library.GetContributionGroupDefinitionByDevice(className, poolName);
    // Without a pool, or an index and no band path, the paths below warn and write nothing.
    std::vector<std::pair<const char*, std::string>>* known =
        pool && (!index || !pool->indexedPath.isEmpty()) ? &ResetPathCache::For(*pool, index) : nullptr;
    // Built only when a key is missing from the cache. Once a band's keys have all been met, a
    // reset of the same band on another circuit of that class never constructs it.
    std::optional<EQBandPoolService::BandParameterPaths> paths;
    const std::string device = circuitId.toStdString();
    // The band's writes reach the device as one list, in this order: one hold of the model and
    // one look-up of the device instead of one a write.
    DeviceWriteBatch batch(services.parameters);
    for (const ResetWrite& write : writes) {
        const std::string* found = known ? ResetPathCache::Find(*known, write.key) : nullptr;
        // A copy of the cached text, because the batch call below moves the path away and the
        // cache entry has to survive for the next circuit.
        std::string path = found ? *found : std::string();
        if (!found) {
            if (!paths)
                paths.emplace(services.library, className, poolName, index);
            path = paths->Path(QString::fromLatin1(write.key)).toStdString();
            // Storing the path may move the cached list in memory, which would leave an earlier
            // pointer from Find dangling. That is harmless here: this branch runs only when
            // nothing was found, and the next turn looks up afresh.
            if (known && !path.empty())
                known->emplace_back(write.key, path);
        }
        // The device class does not know this parameter. The rest of the band is still reset.
        if (path.empty())
            continue;
        // As SetNumberValue writes it.
        if (const double* number = std::get_if<double>(&write.value)) {
            // The prepared text spares formatting the same number for every member. A number
            // absent from the prepared list takes the general call instead, so adding a new reset
            // value needs no change there to work.
            if (const std::string* text = ResetNumberText(*number))
                batch.SetNumberText(device, std::move(path), *text);
            else
                batch.SetNumber(device, std::move(path), *number);
        } else
            batch.SetString(device, std::move(path), std::get<const char*>(write.value));
    }
}

// Resets the virtual band on each of its circuits, using the physical index that the circuit
// contributes. Every circuit becomes a batch of its own, and one whose speaker is gone is logged
// and skipped without stopping the rest.
void EQCopyPasteService::ResetAssignments(const VirtualBand& band, bool resetEnable, bool resetGroupEnable,
                                          bool resetType, bool isDeallocation)
{
    for (const PBAssignment& assignment : band.assignments)
        ResetPhysicalBand(assignment.circuitId, band.bandType, assignment.physicalIndex, resetEnable, resetGroupEnable,
                          resetType, isDeallocation);
}

// Resets one band number across the whole scope of the group, so that the members of a set sharing
// that numbering stay alike. The band stays allocated, also with isDeallocation set: the flag
// merely selects the values written.
void EQCopyPasteService::ResetBand(const QString& groupId, const QString& bandType, int32_t virtualBandNumber,
                                   bool resetEnable, bool resetGroupEnable, bool resetType, bool isDeallocation)
{
    static const char* const caller = "EQCopyPasteService::ResetBand";
    const std::string number = std::to_string(virtualBandNumber);
    TAVRIN_LOG(Debug, caller,
               "EQCopyPasteService::ResetBand -groupID" + Utf8(groupId) + "bandType" + Utf8(bandType) +
                   "virtualBandNumber" + number + "resetEnable" + Flag(resetEnable) + "resetGroupEnable" +
                   Flag(resetGroupEnable) + "resetType" + Flag(resetType) + "isDeallocation" + Flag(isDeallocation));
    const GroupLevel level = allocation.GetGroupLevel(groupId);
    if (level == GroupLevel::Unknown) {
        TAVRIN_LOG(Warning, caller, "EQCopyPasteService::ResetBand: Unknown group level for groupID" + Utf8(groupId));
        return;
    }
    const QStringList groups = coordinator.ResolveScopeAndGroups(groupId, level).groupIds;
    TAVRIN_LOG(Debug, caller,
               "EQCopyPasteService::ResetBand - Resetting VB#" + number + "on" + std::to_string(groups.size()) +
                   "group(s)");
    for (const QString& group : groups) {
        // The read-only flag is not asked: a copy's physical bands are reset too.
        const std::optional<VirtualBand> band =
            allocation.GetAllocatedBandStore().FindBand(group, bandType, virtualBandNumber);
        // A missing band in one group does not end the loop, so the remaining groups of the scope
        // are still reset.
        if (!band) {
            TAVRIN_LOG(Warning, caller,
                       "EQCopyPasteService::ResetBand: Virtual band not found -groupID" + Utf8(group) + "bandType" +
                           Utf8(bandType) + "VB#" + number);
            continue;
        }
        TAVRIN_LOG(Debug, caller,
                   "EQCopyPasteService::ResetBand - Resetting VB#" + number + "in group" + Utf8(group) + "with" +
                       std::to_string(band->assignments.size()) + "assignments");
        ResetAssignments(*band, resetEnable, resetGroupEnable, resetType, isDeallocation);
    }
    TAVRIN_LOG(Debug, caller, "EQCopyPasteService::ResetBand - Complete");
}

// Applies the same reset as ResetBand to every allocated band of every type in the scope. The
// difference lies in the read-only bands, which are left out here but not there.
void EQCopyPasteService::ResetGroup(const QString& groupId, bool resetEnable, bool resetGroupEnable, bool resetType,
                                    bool isDeallocation)
{
    static const char* const caller = "EQCopyPasteService::ResetGroup";
    TAVRIN_LOG(Debug, caller,
               "EQCopyPasteService::ResetGroup -groupID" + Utf8(groupId) + "resetEnable" + Flag(resetEnable) +
                   "resetGroupEnable" + Flag(resetGroupEnable) + "resetType" + Flag(resetType) + "isDeallocation" +
                   Flag(isDeallocation));
    const GroupLevel level = allocation.GetGroupLevel(groupId);
    if (level == GroupLevel::Unknown) {
        TAVRIN_LOG(Warning, caller, "EQCopyPasteService::ResetGroup: Unknown group level for groupID" + Utf8(groupId));
        return;
    }
    const QStringList groups = coordinator.ResolveScopeAndGroups(groupId, level).groupIds;
    TAVRIN_LOG(Debug, caller,
               "EQCopyPasteService::ResetGroup - Resetting" + std::to_string(groups.size()) + "group(s)");
    for (const QString& group : groups)
        for (const QString& bandType : EQCircuitRegistry::GetBandTypes()) {
            // Fetched anew for each group and type. An empty list is normal and only means that
            // the inner loop does nothing.
            const std::vector<VirtualBand> bands = allocation.GetAllocatedBandStore().GetBands(group, bandType);
            TAVRIN_LOG(Debug, caller,
                       "EQCopyPasteService::ResetGroup - Found" + std::to_string(bands.size()) + "allocated bands for" +
                           Utf8(bandType) + "in group" + Utf8(group));
            for (const VirtualBand& band : bands) {
                const std::string number = std::to_string(band.vbNumber);
                // A read-only band uses its parent group's physical bands, so resetting it along
                // with this group would wipe values that belong to the parent.
                if (band.isReadOnly) {
                    TAVRIN_LOG(Debug, caller, "EQCopyPasteService::ResetGroup - Skipping read-only VB#" + number);
                    continue;
                }
                TAVRIN_LOG(Debug, caller,
                           "EQCopyPasteService::ResetGroup - Resetting VB#" + number + "with" +
                               std::to_string(band.assignments.size()) + "assignments");
                ResetAssignments(band, resetEnable, resetGroupEnable, resetType, isDeallocation);
            }
        }
    TAVRIN_LOG(Debug, caller, "EQCopyPasteService::ResetGroup - Complete");
}
