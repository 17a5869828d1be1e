#pragma once

#include "modelcontract/interfaces/deviceinfo.h"
#include "modelcontract/interfaces/networkrecords.h"
#include "modelcontract/interfaces/parameterproperties.h"
#include "records/presetinfo.h"

#include <string>

namespace Veyra {

// The text forms in which the developer console shows records. Each appends to `out`, adds no
// separator after what it writes and copies values unescaped (a quote in a value stays a quote).
void DumpPresetInfo(const PresetInfo& preset, std::string& out);
void DumpInterfaceAdapter(const InterfaceAdapterInfo& adapter, std::string& out);
void DumpDiscoveredDevice(const CNetDeviceInfo& device, std::string& out);
void DumpSimulatedDevice(const CSimDeviceInfo& device, std::string& out);
void DumpParameterProperties(const ParameterProperties& properties, std::string& out);

} // namespace Veyra
