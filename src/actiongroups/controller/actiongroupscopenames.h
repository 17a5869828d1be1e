#pragma once

#include "venue/VenueDataModel/venuekeys.h"
#include "venue/VenueLogic/actiongroupscopes.h"

#include "logging/HLogger.h"

#include <QString>

#include <string>

// The action-group controller's vocabulary as its parts use it: the scope names of the group
// registry's relations and the device-class path, as texts made once. Program-wide constants,
// read-only: any thread, once main has begun.
namespace ActionGroupScopeNames {

inline const QString Venue = QString::fromLatin1(ActionGroupScopes::VENUE);
inline const QString SystemGroup = QString::fromLatin1(ActionGroupScopes::SYSTEM_GROUP);
inline const QString Position = QString::fromLatin1(ActionGroupScopes::POSITION);
inline const QString Subsection = QString::fromLatin1(ActionGroupScopes::SUBSECTION);
inline const QString Circuit = QString::fromLatin1(ActionGroupScopes::CIRCUIT);
inline const QString SymmetricSet = QString::fromLatin1(ActionGroupScopes::SYMMETRIC_SET);
inline const QString SymmetricCircuit = QString::fromLatin1(ActionGroupScopes::SYMMETRIC_CIRCUIT);
inline const QString UserGroup = QString::fromLatin1(ActionGroupScopes::USER_GROUP);
inline const QString DeviceClassPath = QString::fromLatin1(VenueKeys::DeviceClassNamePath);

inline std::string Utf8(const QString& text)
{
    return text.toStdString();
}

} // namespace ActionGroupScopeNames

// The controller's parts log without an area, under the calling function's name; the message is
// built only when its level is logged.
#define AGC_LOG(Level, message)                                                                                        \
    do {                                                                                                               \
        if (::TavrinShared::HLogger::WillLog(::TavrinShared::Severity::Level))                                         \
            ::TavrinShared::HLogger::Level((message), "", std::string(), __func__, __LINE__, __FILE__);                \
    } while (false)
