#pragma once

#include "VenueDataModel/vdmutils.h"
#include "VenueLogic/AbstractLayer/valtypes.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class IModelInterface;
class VenueAbstractLayer;

// One loudspeaker (a circuit) of a position: joins its venue entry under the position's
// "devices", its device-model device (same GUID) and its model's entry in the capability library.
// Created only by its position; owned by shared pointers (its position, the layer's registry,
// user groups). It only points back to its position, which owns it: a speaker whose position has
// gone answers with its own GUIDs, and without neighbours. Fields never change after construction.
// One thread at a time (the layer's); the model interface locks itself.
class VALSpeaker : public std::enable_shared_from_this<VALSpeaker> {
public:
    // Takes its class name from the device capability tables (empty when they lack the type).
    // `modelSlot`: where its device's parameters are read and written (the layer's services name
    // it); null or empty, every read and write fails (logged).
    // `layer` is its position's, whose services and user groups it reads.
    VALSpeaker(QString guid, SectionType sectionType, QString speakerType, const VALPositionPtr& position,
               std::unique_ptr<IModelInterface>* modelSlot, VenueAbstractLayer& layer);

    QString GetGuid() const { return guid; }
    SectionType GetSectionType() const { return sectionType; }
    QString GetSpeakerType() const { return speakerType; }
    QString GetClassName() const { return className; }
    // Null once the position has gone.
    VALPositionPtr GetPosition() const { return position.lock(); }
    VALSystemGroupPtr GetSystemGroup() const;
    QString GetPositionGuid() const { return positionGuid; }
    QString GetSystemGroupGuid() const { return systemGroupGuid; }
    // The venue path of one of the speaker's own parameters.
    QString GetParamPath(const QString& parameter) const;
    // -1 when its position does not list it.
    int32_t GetIndexInSection();
    VALSpeakerList GetHardwareLinkedSpeakers();
    VALSpeakerList GetSymmetryLinkedSpeakers();
    // The user groups holding it, in the layer's order.
    VALUserGroupList GetUserGroups();
    // Whether the capability library lists the feature (exact name) for its class name; an
    // unknown class name is warned and answers false.
    bool HasFeature(const QString& feature) const;
    // The device parameters its presets carry, by section: the always-present path first.
    QStringList GetPresetParameterPaths() const;
    // A parameter of its device-model device in the "variant" format; empty (logged Critical)
    // when it cannot be read.
    QString GetVeyraParameter(const QString& path) const;
    QString GetDeviceName() const;
    // False (logged Critical) when the device did not take the value.
    bool SetVeyraParameter(const QString& path, const QString& value);

private:
    QString guid;
    SectionType sectionType;
    QString speakerType;
    std::weak_ptr<VALPosition> position;
    QString positionGuid;
    QString systemGroupGuid;
    QString className;
    std::unique_ptr<IModelInterface>* modelSlot;
    VenueAbstractLayer& layer;
};
