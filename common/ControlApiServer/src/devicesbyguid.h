#pragma once

// Whether requests and pushes name devices by "deviceGuid" (true) or by "deviceName" (false).
// Written only by ControlApiServer::Start; read from any thread.
bool DevicesByGuid();
void SetDevicesByGuid(bool byGuid);
