/*
 * Builds a node whose value is a plain text container of class "link"; the behaviour beyond that
 * comes from VirtualParameter.
 */
#include "VenueDataModel/VirtualParameters/linkvirtualparameter.h"

#include "VenueDataModel/ParameterContainers/stringcontainer.h"

#include "logging/FormatLogMessage.h"
#include "logging/HLogger.h"

// parentName serves as both default value and parent name. It is copied twice because argument
// order is unspecified, and a move could empty it before the other use.
LinkVirtualParameter::LinkVirtualParameter(const VenueTree& tree, std::string name, std::string path,
                                           std::string parentName, std::string parentClassName, bool save,
                                           bool skipdirty)
    : VirtualParameter(tree, std::move(name),
                       std::make_unique<StringContainer>(std::move(path), parentName, parentName,
                                                         std::move(parentClassName), "link"),
                       save, skipdirty)
{}

LinkVirtualParameter::~LinkVirtualParameter()
{
    // Checked first so that no message is built when debug logging is off.
    if (TavrinShared::HLogger::WillLog(TavrinShared::Severity::Debug))
        TAVRIN_LOG(Debug, "LinkVirtualParameter::~LinkVirtualParameter", FormatLogMessage("Destructing {}", GetPath()));
}
