/*
 * Holds the fixed tables that tie EQ parameter names to capability library keys and list the
 * action groups of each band type, with lookups over the keys.
 */
#include "eqbandparametertables.h"

#include <QString>

const std::vector<BandParameterKey> FilterBandParameterKeys = {
    {"Frequency", "frequency"},
    {"Enable", "enable"},
    {"Active", "active"},
    {"Filter_Status", "filterStatus"},
};

const std::vector<BandParameterKey> PeqBandParameterKeys = {
    {"Frequency", "frequency"}, {"Gain", "gain"},     {"Q", "q"},
    {"Octave", "octave"},       {"Type", "type"},     {"Slope", "slope"},
    {"Enable", "enable"},       {"Active", "active"}, {"Filter_Status", "filterStatus"},
};

namespace {

constexpr const char* AsString = "AG_Basic_Mode_String";
constexpr const char* AsNumber = "AG_Basic_Mode_Number";

// Six PEQ parameters get a String and a Number row and three a Number row only, 6 x 2 + 3 = 15
// rows. HPF and LPF have both kinds for Frequency alone, 2 + 3 = 5 rows each, so the table has 25
// rows.
std::vector<BandActionGroupDefinition> MakeBandActionGroupDefinitions()
{
    std::vector<BandActionGroupDefinition> rows;
    for (const char* parameter : {"Frequency", "Gain", "Q", "Octave", "Type", "Slope"}) {
        rows.push_back({"PEQ", parameter, "String", AsString});
        rows.push_back({"PEQ", parameter, "Number", AsNumber});
    }
    for (const char* parameter : {"Enable", "Active", "Filter_Status"})
        rows.push_back({"PEQ", parameter, "Number", AsNumber});
    for (const char* type : {"HPF", "LPF"}) {
        rows.push_back({type, "Frequency", "String", AsString});
        rows.push_back({type, "Frequency", "Number", AsNumber});
        for (const char* parameter : {"Enable", "Active", "Filter_Status"})
            rows.push_back({type, parameter, "Number", AsNumber});
    }
    return rows;
}

} // namespace

const std::vector<BandActionGroupDefinition> BandActionGroupDefinitions = MakeBandActionGroupDefinitions();

const std::vector<BandParameterKey>& BandParameterKeysFor(const QString& bandType)
{
    return bandType == QLatin1String("PEQ") ? PeqBandParameterKeys : FilterBandParameterKeys;
}

// Compares case-sensitively and searches only the band type's own table, so "Gain" gives "gain"
// for PEQ but nullptr for HPF. The result points to a string literal and must not be freed.
const char* FindBandParameterKey(const QString& bandType, const QString& parameterName)
{
    for (const BandParameterKey& row : BandParameterKeysFor(bandType))
        if (parameterName == QLatin1String(row.parameterName))
            return row.key;
    return nullptr;
}
