#pragma once

#include "VenueLogic/AbstractLayer/valtypes.h"

#include "VenueDataModel/newstructuredata.h"

#include <QMap>
#include <QString>

#include <cstdint>
#include <memory>

class VenueAbstractLayer;
class VenueModelExecutor;

// One system group: its positions in group order, and the answers to which positions and
// speakers move together (hardware linking, symmetry: off, inside-out, all-same). Its settings
// live in the venue model and are read on every call. Created and removed by the abstract layer,
// owned by shared pointers; its positions keep it alive until they are removed. One thread at a
// time (the layer's).
class VALSystemGroup : public std::enable_shared_from_this<VALSystemGroup> {
public:
    // `layer` is the one that made it, where its positions are registered; `executor` holds its
    // model entries.
    VALSystemGroup(QString guid, VenueAbstractLayer& layer, VenueModelExecutor& executor);

    QString GetGuid() const { return guid; }
    QString GetParamPath(const QString& parameter) const;
    QString GetName() const;
    // "grouptype": a SystemGroupType number.
    int32_t GetGroupType() const;
    // "symmetry": 0 off, 1 inside-out, 2 all-same.
    int32_t GetSymmetryType() const;
    void SetSymmetryType(int32_t symmetry);
    VALPositionList GetPositions() const { return positions; }
    int32_t GetPositionCount() const;
    // By object identity; -1 when absent.
    int32_t GetPositionIndex(const VALPositionPtr& position) const;
    // Position by position, each as VALPosition::GetSpeakers gives them.
    VALSpeakerList GetSpeakers() const;
    int32_t GetTotalSpeakerCount() const;

    // Always for a repeating array, never for a point source, "hwlinked" for a distributed
    // subwoofer array; another kind is logged and counts as linked.
    bool IsHardwareLinked() const;
    // The position mirrored about the middle of the group; the position itself (logged) when the
    // group does not list it.
    VALPositionPtr GetInsideOutPosition(const VALPositionPtr& position) const;
    VALPositionList GetSymmetryLinkedPositions(const VALPositionPtr& position) const;
    // Every position when hardware linked, else the symmetry-linked ones.
    VALPositionList GetLinkedPositions(const VALPositionPtr& position) const;
    // The speaker at the same section index in every linked position long enough.
    VALSpeakerList GetHardwareLinkedSpeakers(const VALSpeakerPtr& speaker) const;
    // As the symmetry says; rows mirror speaker order end for end.
    VALSpeakerList GetSymmetryLinkedSpeakers(const VALSpeakerPtr& speaker) const;

    // The position's model entry, then its object, registered with the layer; "arraycount" updated.
    VALPositionPtr AddPosition(const NewPositionData& data);
    // The object of a position the model already holds; no model write.
    VALPositionPtr AddExistingPosition(const QString& positionGuid);
    // Its speakers first (leaving their model entries), then the position. `updateModel`: the
    // model entry goes and "arraycount" is rewritten. `layerOnly` as for VALPosition::RemoveSpeakers.
    void RemovePosition(const VALPositionPtr& position, bool updateModel, bool layerOnly);
    void UpdateArrayCount();

private:
    friend class VenueAbstractLayer;
    // Drops every position without telling anyone: the layer's last resort at exit.
    void ForgetPositions();
    // GetSymmetryLinkedPositions for a symmetry read already.
    VALPositionList SymmetryLinkedPositions(const VALPositionPtr& position, int32_t symmetry) const;

    QString guid;
    VALPositionList positions;
    QMap<QString, VALPositionPtr> positionsByGuid;
    VenueAbstractLayer& layer;
    VenueModelExecutor& executor;
};
