#include "discovery/disco_messages.h"

#include "messages/message_factory.h"

namespace Quenta {

Goodbye::Goodbye()
{
    DeclareParameters({PARAM_REASON, PARAM_ERROR}, false);
}

QLINK_REGISTER_MESSAGE("goodbye", Goodbye);

Reboot::Reboot()
{
    DeclareParameters({PARAM_MAC, PARAM_ERROR}, false);
}

QLINK_REGISTER_MESSAGE("reboot", Reboot);

Disco::Disco()
{
    DeclareParameters({PARAM_CLASSNAME,
                       PARAM_CONTAINER,
                       PARAM_DESCRIPTORVERSION,
                       PARAM_DEVICELISTTIME,
                       PARAM_DEVICESTATE,
                       PARAM_DHCP,
                       PARAM_ERROR,
                       PARAM_EXCLUSIONS,
                       PARAM_FAMILY,
                       PARAM_FINGERPRINT,
                       PARAM_GATEWAY,
                       PARAM_GUID,
                       PARAM_IP,
                       PARAM_INCLUSIONS,
                       PARAM_LABEL,
                       PARAM_LOCATING,
                       PARAM_LOCATION,
                       PARAM_MAC,
                       PARAM_MANUFACTURER,
                       PARAM_MODE,
                       PARAM_MODEL,
                       PARAM_NAME,
                       PARAM_PORT,
                       PARAM_PROTOCOLVERSION,
                       PARAM_REPLYPORT,
                       PARAM_SERIALNUMBER,
                       PARAM_SUBNETMASK,
                       PARAM_VERSION},
                      false);
}

const std::vector<Param>& Disco::RequestParameterNames()
{
    static const std::vector<Param> names = {PARAM_CLASSNAME,
                                             PARAM_CONTAINER,
                                             PARAM_DESCRIPTORVERSION,
                                             PARAM_DEVICELISTTIME,
                                             PARAM_DEVICESTATE,
                                             PARAM_DHCP,
                                             PARAM_EXCLUSIONS,
                                             PARAM_FAMILY,
                                             PARAM_FINGERPRINT,
                                             PARAM_GATEWAY,
                                             PARAM_GUID,
                                             PARAM_INCLUSIONS,
                                             PARAM_IP,
                                             PARAM_LABEL,
                                             PARAM_LOCATING,
                                             PARAM_LOCATION,
                                             PARAM_MAC,
                                             PARAM_MANUFACTURER,
                                             PARAM_MODE,
                                             PARAM_MODEL,
                                             PARAM_NAME,
                                             PARAM_PORT,
                                             PARAM_PROTOCOLVERSION,
                                             PARAM_SERIALNUMBER,
                                             PARAM_SUBNETMASK,
                                             PARAM_VERSION};
    return names;
}

} // namespace Quenta
