// A user's program over the installed qlink: its version record, a driver made and released, and a
// protocol line split as the driver splits it.
#include "qlink/device/idevice.h"
#include "qlink/driver/iquenta_driver.h"

#include <iostream>
#include <string>

int main()
{
    Quenta::VersionInfo info;
    Quenta::GetVersionInfo(info);
    Quenta::IQuentaDriver* driver = Quenta::CreateDriver();
    if (!driver)
        return 1;
    std::string command, json;
    const bool request = driver->ParseRawCommand("@getparam {\"path\":\"/Audio/User/Gain\"}", command, json);
    std::cout << "qlink " << info.version << " " << command << " " << json << " " << request << "\n";
    Quenta::DestroyDriver();
    Quenta::DeleteDriver();
    return 0;
}
