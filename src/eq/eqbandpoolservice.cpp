/*
 * Builds the text that addresses EQ bands: device paths from the capability library's pools, and
 * action group paths from scope, type, number and name alone. For device paths the constructor
 * resolves the pool and builds the band's stem, and each later call adds one parameter's leaf.
 * Band action group paths are split into stem and leaf in the same way. The one-shot band builders
 * go through these same halves, so both routes give identical text.
 */
#include "eqbandpoolservice.h"

#include "venue/VenueLogic/Capabilities/capabilitylibraryservice.h"
#include "venue/VenueLogic/Capabilities/capabilitylibrarytypes.h"

#include "logging/HLogger.h"

namespace {

const QString IndexPlaceholder = QStringLiteral("[INDEX]");

void AppendSuffix(QString& path, const QString& suffix)
{
    if (!suffix.isEmpty())
        path += QLatin1Char('_') + suffix;
}

} // namespace

namespace EQBandPoolService {

QString GetBandPoolName(const QString& bandType)
{
    if (bandType == QLatin1String("PEQ"))
        return QStringLiteral("peqBandPool");
    if (bandType == QLatin1String("HPF"))
        return QStringLiteral("hpfBandPool");
    if (bandType == QLatin1String("LPF"))
        return QStringLiteral("lpfBandPool");
    TAVRIN_LOG(Critical, "EQBandPoolService::GetBandPoolName",
               "EQBandPoolService::GetBandPoolName: Invalid band type" + bandType.toStdString());
    return QString();
}

QString BuildParameterPath(const CapabilityLibraryService& library, const QString& deviceClass, const QString& poolName,
                           std::optional<int32_t> bandIndex, const QString& parameterKey)
{
    return BandParameterPaths(library, deviceClass, poolName, bandIndex).Path(parameterKey);
}

BandParameterPaths::BandParameterPaths(const CapabilityLibraryService& library, const QString& deviceClass,
                                       const QString& poolName, std::optional<int32_t> bandIndex)
    : pool(library.GetContributionGroupDefinitionByDevice(deviceClass, poolName)),
      poolName(poolName)
{
    if (!pool) {
        TAVRIN_LOG(Warning, "EQBandPoolService::BuildParameterPath",
                   "EQBandPoolService: Band pool" + poolName.toStdString() + "not found for device" +
                       deviceClass.toStdString());
        return;
    }
    if (!bandIndex) {
        stem = pool->basePath;
        return;
    }
    if (pool->indexedPath.isEmpty()) {
        TAVRIN_LOG(Warning, "EQBandPoolService::BuildParameterPath",
                   "EQBandPoolService: Band index provided but band pool" + poolName.toStdString() +
                       "has no indexedPath");
        // Marks the band as having no path, so that each later lookup gives an empty string
        // instead of a path built on an empty stem.
        pool = nullptr;
        return;
    }
    QString band = pool->indexedPath;
    // Only the first placeholder is filled in: with base "Eq", indexed path "Band [INDEX]" and
    // index 3 the stem is "Eq/Band 3". An indexed path without the placeholder is used as it
    // stands, the same for every index.
    const qsizetype at = band.indexOf(IndexPlaceholder);
    if (at >= 0)
        band.replace(at, IndexPlaceholder.size(), QString::number(*bandIndex));
    stem = pool->basePath + QLatin1Char('/') + band;
}

QString BandParameterPaths::Path(const QString& parameterKey) const
{
    // The constructor has already logged the reason, so there is no second warning here.
    if (!pool)
        return QString();
    const auto leaf = pool->parameters.find(parameterKey);
    if (leaf == pool->parameters.end()) {
        TAVRIN_LOG(Warning, "EQBandPoolService::BuildParameterPath",
                   "EQBandPoolService: Parameter" + parameterKey.toStdString() + "not found in band pool" +
                       poolName.toStdString());
        return QString();
    }
    QString path;
    path.reserve(stem.size() + 1 + leaf->second.size());
    path.append(stem).append(QLatin1Char('/')).append(leaf->second);
    return path;
}

QString MakeAGPath(const QString& scopeId, const QString& name, const QString& suffix)
{
    QString path = QStringLiteral("AG/") + scopeId + QLatin1Char('/') + name;
    AppendSuffix(path, suffix);
    return path;
}

QString MakeBandAGPath(const QString& scopeId, const QString& bandType, int32_t virtualBandNumber, const QString& name,
                       const QString& suffix)
{
    return AppendBandAGPathLeaf(MakeBandAGPathStem(scopeId, bandType, virtualBandNumber), name, suffix);
}

// Only PEQ paths carry the number: scope "G1" and number 3 give "AG/G1/PEQ/Band 3/" for PEQ but
// "AG/G1/HPF/" for HPF, whatever the number.
QString MakeBandAGPathStem(const QString& scopeId, const QString& bandType, int32_t virtualBandNumber)
{
    QString stem;
    // The fixed parts need at most 22 characters: 3 for "AG/", 2 for the single slashes, 6 for
    // "/Band " and 11 for the longest int32_t. Reserving 24 therefore avoids a second allocation.
    stem.reserve(scopeId.size() + bandType.size() + 24);
    stem.append(QLatin1String("AG/")).append(scopeId).append(QLatin1Char('/')).append(bandType);
    if (bandType == QLatin1String("PEQ"))
        stem.append(QLatin1String("/Band ")).append(QString::number(virtualBandNumber));
    stem.append(QLatin1Char('/'));
    return stem;
}

QString AppendBandAGPathLeaf(const QString& stem, const QString& name, const QString& suffix)
{
    // Built in one buffer: a rescan makes one per band and table row.
    QString path;
    // The extra character is for the underscore before the suffix.
    path.reserve(stem.size() + name.size() + suffix.size() + 1);
    path.append(stem).append(name);
    if (!suffix.isEmpty())
        path.append(QLatin1Char('_')).append(suffix);
    return path;
}

} // namespace EQBandPoolService
