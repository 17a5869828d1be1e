/*
 * Answers questions about one speaker by joining its position and group, the services the layer
 * names and its device in the device model. Questions about neighbours climb through the weak
 * pointer to the position and on to the group, which works out the linking. Parameter reads and
 * writes go to the device model under the speaker's own GUID, where a missing model, a refusal and
 * a standard exception all end as one logged failure. Venue paths need no living position, because
 * the GUIDs above the speaker are copied at construction.
 */
#include "VenueLogic/AbstractLayer/valspeaker.h"

#include "VenueDataModel/venuekeys.h"
#include "VenueLogic/AbstractLayer/abstractlayerservices.h"
#include "VenueLogic/AbstractLayer/valposition.h"
#include "VenueLogic/AbstractLayer/valsystemgroup.h"
#include "VenueLogic/AbstractLayer/valusergroup.h"
#include "VenueLogic/AbstractLayer/venueabstractlayer.h"

#include "modelcontract/interfaces/imodelinterface.h"

#include "logging/HLogger.h"

#include <exception>
#include <string>

namespace {

const std::string VariantFormat = "variant";

} // namespace

VALSpeaker::VALSpeaker(QString guid, SectionType sectionType, QString speakerType, const VALPositionPtr& position,
                       std::unique_ptr<IModelInterface>* modelSlot, VenueAbstractLayer& layer)
    : guid(std::move(guid)),
      sectionType(sectionType),
      speakerType(std::move(speakerType)),
      position(position),
      positionGuid(position ? position->GetGuid() : QString()),
      systemGroupGuid(position ? position->GetSystemGroupGuid() : QString()),
      modelSlot(modelSlot),
      layer(layer)
{
    // className stays empty without the capability service, and HasFeature then looks up that
    // empty name. The member is read through this-> because the parameter of the same name was
    // moved from in the initialiser list.
    if (IDeviceCapabilities* capabilities = layer.GetServices().deviceCapabilities)
        className = capabilities->GetDeviceClassName(this->speakerType);
}

VALSystemGroupPtr VALSpeaker::GetSystemGroup() const
{
    const VALPositionPtr owner = position.lock();
    return owner ? owner->GetSystemGroup() : nullptr;
}

QString VALSpeaker::GetParamPath(const QString& parameter) const
{
    return VDMUtils::GetSpeakerParamPath(systemGroupGuid, positionGuid, guid, parameter);
}

int32_t VALSpeaker::GetIndexInSection()
{
    const VALPositionPtr owner = position.lock();
    // The position searches by object identity, so a second object with the same GUID would not be
    // found. shared_from_this also needs the speaker to be owned by a shared pointer already.
    return owner ? owner->GetSpeakerIndexInSection(shared_from_this()) : -1;
}

VALSpeakerList VALSpeaker::GetHardwareLinkedSpeakers()
{
    const VALSystemGroupPtr group = GetSystemGroup();
    return group ? group->GetHardwareLinkedSpeakers(shared_from_this()) : VALSpeakerList{shared_from_this()};
}

VALSpeakerList VALSpeaker::GetSymmetryLinkedSpeakers()
{
    const VALSystemGroupPtr group = GetSystemGroup();
    return group ? group->GetSymmetryLinkedSpeakers(shared_from_this()) : VALSpeakerList{shared_from_this()};
}

VALUserGroupList VALSpeaker::GetUserGroups()
{
    const VALSpeakerPtr self = shared_from_this();
    VALUserGroupList groups;
    for (const VALUserGroupPtr& group : layer.GetUserGroups()) {
        if (group->HasSpeaker(self))
            groups.append(group);
    }
    return groups;
}

bool VALSpeaker::HasFeature(const QString& feature) const
{
    ICapabilityLibrary* library = layer.GetServices().capabilityLibrary;
    // A missing library and an unknown class name both end as null and share the warning below. A
    // known class that merely lacks the feature answers false without a log entry.
    const QSet<QString>* features = library ? library->GetSpeakerFeatures(className) : nullptr;
    if (!features) {
        TAVRIN_LOG(Warning, "VALSpeaker::HasFeature",
                   "HasFeature() failed: Could not find speaker entry for className:" + className.toStdString());
        return false;
    }
    return features->contains(feature);
}

QStringList VALSpeaker::GetPresetParameterPaths() const
{
    QStringList paths;
    switch (sectionType) {
    case SectionType::MAINS:
        paths.append(QLatin1String(VenueKeys::HighPassEnablePath));
        // With an unknown class name HasFeature is false, so a MAINS speaker still gets the
        // high-pass path, just without the mode path.
        if (HasFeature(QStringLiteral("Mode")))
            paths.append(QLatin1String(VenueKeys::SpeakerModePath));
        break;
    case SectionType::SUBS:
        paths.append(QLatin1String(VenueKeys::LowPassFrequencyPath));
        if (HasFeature(QStringLiteral("Orientation")))
            paths.append(QLatin1String(VenueKeys::PolarPatternPath));
        break;
    default:
        TAVRIN_LOG(Critical, "VALSpeaker::GetPresetParameterPaths", "GetPresetParameterPaths() failed");
        break;
    }
    return paths;
}

QString VALSpeaker::GetVeyraParameter(const QString& path) const
{
    std::string value;
    bool read = false;
    // The facade may throw from inside the model client; a speaker answers as for a failed read.
    try {
        // The slot is followed anew on each call, so a model put in or taken out after
        // construction is noticed. Slot, then model, then the read are tested in that order, so a
        // null is never dereferenced.
        IModelInterface* model = modelSlot ? modelSlot->get() : nullptr;
        read = model && model->GetParameter(guid.toStdString(), path.toStdString(), value, VariantFormat);
    } catch (const std::exception&) {
        read = false;
    }
    if (!read) {
        TAVRIN_LOG(Critical, "VALSpeaker::GetVeyraParameter", "GetVeyraParameter() failed for " + path.toStdString());
        return QString();
    }
    return QString::fromStdString(value);
}

QString VALSpeaker::GetDeviceName() const
{
    return GetVeyraParameter(QLatin1String(VenueKeys::DeviceNamePath));
}

bool VALSpeaker::SetVeyraParameter(const QString& path, const QString& value)
{
    bool set = false;
    try {
        IModelInterface* model = modelSlot ? modelSlot->get() : nullptr;
        set = model && model->SetParameter(guid.toStdString(), path.toStdString(), value.toStdString(), VariantFormat);
    } catch (const std::exception&) {
        set = false;
    }
    if (!set)
        TAVRIN_LOG(Critical, "VALSpeaker::SetVeyraParameter", "SetVeyraParameter() failed for " + path.toStdString());
    return set;
}
