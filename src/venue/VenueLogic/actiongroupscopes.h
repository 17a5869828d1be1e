#pragma once

#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

// The vocabulary by which action groups, the group registry and EQ allocation relate the venue's
// entities: scope names, relationship-type keys ("from->to"), the types whose reverse follows them,
// the types that hang below other ones, and the keys that carry the venue's ambient temperature to
// a new speaker. Program-wide constants, read-only: any thread.
namespace ActionGroupScopes {

inline constexpr char VENUE[] = "venue";
inline constexpr char SYSTEM_GROUP[] = "system_group";
inline constexpr char POSITION[] = "position";
inline constexpr char SUBSECTION[] = "subsection";
inline constexpr char CIRCUIT[] = "circuit";
inline constexpr char SYMMETRIC_SET[] = "symmetric_set";
inline constexpr char SYMMETRIC_CIRCUIT[] = "symmetric_circuit";
inline constexpr char USER_GROUP[] = "user_group";

inline constexpr char RelationshipKeySeparator[] = "->";

// from + "->" + to, nothing between them.
std::string RelationshipKey(const std::string& fromScope, const std::string& toScope);

} // namespace ActionGroupScopes

// The 14 relationship types whose every change is repeated on the reverse type.
const std::set<std::string>& BidirectionalRelationships();
// Relationship type -> the types of the entities it connects that go when those entities leave it.
const std::unordered_map<std::string, std::unordered_set<std::string>>& RelationshipCascade();

namespace TemperatureKeys {

// Venue settings, in degrees Celsius and Fahrenheit.
inline constexpr char VenueAmbientCelsius[] = "venue/configsettings/ambienttemperaturecelsius";
inline constexpr char VenueAmbientFahrenheit[] = "venue/configsettings/ambienttemperaturefahrenheit";
// The speaker device's parameters that its delay reads.
inline constexpr char DeviceAmbientCelsius[] = "/Audio/User/Delay/Actual Ambient TempC";
inline constexpr char DeviceAmbientFahrenheit[] = "/Audio/User/Delay/Actual Ambient TempF";

} // namespace TemperatureKeys
