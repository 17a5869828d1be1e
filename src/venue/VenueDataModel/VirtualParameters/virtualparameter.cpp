/*
 * Implements the common part of every venue node: it ties a value container to a path in the model
 * and forwards value, attribute and subscription calls to that container. Writes, bumps and resets
 * go to the container first and then through the dirty rule, while reads and subscriptions leave
 * the dirty state alone. Construction registers the node; destruction deregisters it and then
 * publishes its deletion events.
 */
#include "VenueDataModel/VirtualParameters/virtualparameter.h"

#include "VenueDataModel/venuedatamodel.h"
#include "VenueDataModel/venuemodelid.h"

#include "controlapi/internaleventbus.h"
#include "modelcontract/formats/valueformats.h"

#include "logging/HLogger.h"

VirtualParameter::VirtualParameter(const VenueTree& tree, std::string name, std::unique_ptr<ParamContainer> container,
                                   bool save, bool skipdirty)
    : tree(tree),
      name(std::move(name)),
      save(save),
      skipdirty(skipdirty),
      container(std::move(container))
{
    // Needs the container member set, because GetPath reads the path from it. A derived node's own
    // members do not exist yet at this point, so the model receives the pointer to a node still
    // under construction.
    tree.model.RegisterParameter(GetPath(), this);
}

VirtualParameter::~VirtualParameter()
{
    // Deregistering comes before the events, so a receiver that looks the path up no longer finds
    // this node there. The container is a member and outlives this body, which keeps the path and
    // format names readable.
    tree.model.DeregisterParameter(GetPath(), this);
    // The subscription engine drops its records by key (device id ":" path ":" format name), so
    // every name ever subscribed here is announced, also one unsubscribed since.
    const QString venueId = QString::fromLatin1(VenueModelId);
    const QString path = QString::fromStdString(GetPath());
    for (const std::string& formatName : container->GetSubscribedFormats()) {
        const ParameterDeletedEvent event(
            ParameterIdentifier(venueId, venueId, path, QString::fromStdString(formatName), QString()));
        tree.events.Publish(event);
    }
}

// "a/b" and "c" give "a/b/c", reserved as 3 + 1 + 1 characters; an empty parent gives "c" without
// a leading slash.
std::string VirtualParameter::JoinPath(const std::string& parentPath, const std::string& childName)
{
    if (parentPath.empty())
        return childName;
    std::string path;
    path.reserve(parentPath.size() + 1 + childName.size());
    path.append(parentPath).append(1, '/').append(childName);
    return path;
}

void VirtualParameter::ApplyDirtyRule() const
{
    // With save true and skipdirty false the path is marked; the other three combinations do
    // nothing.
    if (save && !skipdirty)
        tree.model.MarkDirty(GetPath());
}

void VirtualParameter::PrintLine() const
{
    // Checked first so that the value text is not built for a line that would be dropped; a map
    // joins all its entry ids for it.
    if (!TavrinShared::HLogger::WillLog(TavrinShared::Severity::Debug))
        return;
    TAVRIN_LOG(Debug, "VirtualParameter::PrintTree", "VP: " + GetPath() + ", Value: " + GetValue(ValueFormat::String));
}

void VirtualParameter::PrintTree() const
{
    PrintLine();
}

std::vector<std::string> VirtualParameter::GetChildPaths() const
{
    return {};
}

std::vector<std::string> VirtualParameter::GetChildNames() const
{
    return {};
}

uint32_t VirtualParameter::GetChildCount() const
{
    return 0;
}

VirtualParameterDetails VirtualParameter::GetDetails(int32_t format) const
{
    return VirtualParameterDetails{GetValue(format), GetClassName(), save, GetChildNames()};
}

void VirtualParameter::ResetToDefaults()
{
    container->ResetToDefault();
    ApplyDirtyRule();
}

void VirtualParameter::SetValue(const std::string& value, int32_t format)
{
    container->SetValue(value, format);
    ApplyDirtyRule();
}

std::string VirtualParameter::GetValue(int32_t format) const
{
    return container->GetValue(format);
}

void VirtualParameter::BumpValue(int32_t steps)
{
    container->BumpValue(steps);
    ApplyDirtyRule();
}

void VirtualParameter::GetAttributeInfo(QJsonObject& out) const
{
    container->GetAttributeInfo(out);
}

bool VirtualParameter::Subscribe(int32_t format, const ValueCallback& callback)
{
    return container->Subscribe(format, callback);
}

bool VirtualParameter::Subscribe(const std::string& formatName, const ValueCallback& callback)
{
    return container->Subscribe(formatName, callback);
}

void VirtualParameter::Unsubscribe(int32_t format)
{
    container->Unsubscribe(format);
}

void VirtualParameter::Unsubscribe(const std::string& formatName)
{
    container->Unsubscribe(formatName);
}

void VirtualParameter::SubscribeAttributes(const ParamAttributeCallback& callback)
{
    container->SetAttributeCallback(callback);
}

void VirtualParameter::UnsubscribeAttributes()
{
    container->ClearAttributeCallback();
}
