#pragma once
// A venue for the EQ benchmarks: point-source system groups "G<g>", each with positions "P<n>"
// (numbered across the groups) of speakers "S<n>", the speakers' simulated devices built in one
// batch. The layer gets the capability services and the EQ band allocation, nothing else.

#include "eq/eqbandallocationservice.h"
#include "venue/VenueDataModel/venuekeys.h"
#include "venue/VenueLogic/AbstractLayer/valposition.h"
#include "venue/VenueLogic/AbstractLayer/valsystemgroup.h"
#include "venue/VenueLogic/AbstractLayer/venueabstractlayer.h"
#include "venue/VenueLogic/Capabilities/capabilitylibraryservice.h"
#include "venue/VenueLogic/DeviceModel/devicemodelexecutor.h"

#include "controlapi/controlapiserver.h"

#include <QStringList>

namespace BenchSupport {

// Every position made, in order.
inline VALPositionList BuildPointSourceVenue(IDeviceCapabilities* capabilities, int groups, int positionsPerGroup,
                                             int speakersPerPosition)
{
    QStringList guids, qnids;
    for (int s = 0; s < groups * positionsPerGroup * speakersPerPosition; ++s) {
        guids.append("S" + QString::number(s));
        qnids.append("Speaker " + guids.back());
    }
    DeviceModelExecutor::GetInstance().CreateVeyraDevices(guids, qnids, "POINT-MODEL-A");
    AbstractLayerServices services;
    services.modelSlot = &ControlApiServer::GetInstance().GetModelInterface();
    services.deviceCapabilities = capabilities;
    services.capabilityLibrary = &CapabilityLibraryService::GetInstance();
    VenueAbstractLayer& layer = VenueAbstractLayer::GetInstance();
    layer.SetServices(services);
    InstallEQBandAllocation(EQBandAllocationService::GetInstance(), layer);
    VALPositionList made;
    int speaker = 0;
    for (int g = 0; g < groups; ++g) {
        NewSystemGroupData data;
        data.id = "G" + QString::number(g);
        data.name = "Group " + data.id;
        data.groupType = static_cast<int32_t>(SystemGroupType::POINT_SOURCE);
        const VALSystemGroupPtr group = layer.CreateSystemGroup(data);
        for (int p = 0; p < positionsPerGroup; ++p) {
            NewPositionData position;
            position.id = "P" + QString::number(g * positionsPerGroup + p);
            position.systemGroupId = data.id;
            position.name = "Position " + position.id;
            const VALPositionPtr added = group->AddPosition(position);
            for (int s = 0; s < speakersPerPosition; ++s, ++speaker)
                added->AddSpeaker(guids[speaker], SectionType::MAINS, "POINT-MODEL-A", "Speaker", false);
            made.append(added);
        }
    }
    return made;
}

} // namespace BenchSupport
