#pragma once

#include <cstdint>
#include <list>
#include <string>

namespace Veyra {

// The bits of a parameter's flags word, as definition files set them.
namespace ParameterFlags {
inline constexpr std::uint32_t Sensor = 0x2;
inline constexpr std::uint32_t Modified = 0x8;
inline constexpr std::uint32_t EventType = 0x10;
inline constexpr std::uint32_t ReadOnly = 0x20;
inline constexpr std::uint32_t WriteOnly = 0x40;
inline constexpr std::uint32_t Const = 0x80;
inline constexpr std::uint32_t Unique = 0x100;
inline constexpr std::uint32_t StoredInPresets = 0x10000;
inline constexpr std::uint32_t NoInitialSet = 0x20000;
inline constexpr std::uint32_t StoredInCurrent = 0x40000;
inline constexpr std::uint32_t NotSynchronized = 0x80000;
inline constexpr std::uint32_t NoValueOptimization = 0x100000;
inline constexpr std::uint32_t NoSubscribeAll = 0x200000;
inline constexpr std::uint32_t Provisioning = 0x400000;
inline constexpr std::uint32_t Resettable = 0x800000;
inline constexpr std::uint32_t RequiresMute = 0x1000000;
inline constexpr std::uint32_t InFaults = 0x2000000;
// What a definition made in code starts with: stored in presets, nothing else.
inline constexpr std::uint32_t Default = StoredInPresets;
} // namespace ParameterFlags

// The bits of a parameter's own state flags ("Instance_Flags").
namespace ParameterStateFlags {
inline constexpr std::uint16_t Enabled = 0x1;
inline constexpr std::uint16_t UseMinOut = 0x2;
inline constexpr std::uint16_t UseMaxOut = 0x4;
inline constexpr std::uint16_t Default = Enabled | UseMinOut | UseMaxOut;
} // namespace ParameterStateFlags

// The attribute kinds a parameter answers by number (and, where named, by name).
namespace ParameterAttribute {
inline constexpr std::uint16_t Type = 0;            // the value type code, unsigned char
inline constexpr std::uint16_t Name = 1;            // "Instance_Name", MString
inline constexpr std::uint16_t StepSize = 2;        // "StepSize", T
inline constexpr std::uint16_t Min = 3;             // "Min", T
inline constexpr std::uint16_t Max = 4;             // "Max", T
inline constexpr std::uint16_t ClassName = 5;       // MString, read only
inline constexpr std::uint16_t Flags = 6;           // "Flags": low 16 bits of the flags word, read only
inline constexpr std::uint16_t Default = 7;         // "Default", T
inline constexpr std::uint16_t StateFlags = 0xFFFF; // "Instance_Flags", unsigned short
} // namespace ParameterAttribute

// Appends the names of the set bits of a flags word and of a state-flags word, in listing
// order, long ("READONLY") or short ("ro"). Bit 16 is listed when clear, as
// "NOT_STORED_IN_PRESETS"/"nsip"; bits 22 to 25 are never listed. A pure function.
void appendParameterFlagNames(std::list<std::string>& out, bool shortForm, std::uint32_t flags,
                              std::uint16_t stateFlags);

} // namespace Veyra
