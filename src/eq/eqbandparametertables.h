#pragma once

#include <vector>

// A band parameter's name (as the band action groups name it) and its key in the band type's band
// pool of the capability library, which also stems the JSON keys of the published action groups.
struct BandParameterKey {
    const char* parameterName;
    const char* key;
};

// One per-band action group of a band type: the parameter, its value kind and the capability
// library's action-group definition.
struct BandActionGroupDefinition {
    const char* bandType;
    const char* parameterName;
    const char* valueKind;
    const char* definitionName;
};

// Constant for the life of the process; read only, walked from the first row.
extern const std::vector<BandParameterKey> PeqBandParameterKeys;
extern const std::vector<BandParameterKey> FilterBandParameterKeys;
extern const std::vector<BandActionGroupDefinition> BandActionGroupDefinitions;

class QString;

// `PeqBandParameterKeys` for exactly "PEQ", `FilterBandParameterKeys` for any other band type.
const std::vector<BandParameterKey>& BandParameterKeysFor(const QString& bandType);
// The first row's key for the parameter name; nullptr when the table has none.
const char* FindBandParameterKey(const QString& bandType, const QString& parameterName);
