// The contribution-group service's rebuild on 200 real simulated loudspeakers (built from the
// project's files, 10 positions x 20 speakers, each with its venue, system-group, position and
// circuit slots and one or two user groups written): BM_InitializeFromVenue times
// ContributionGroupService::InitializeFromVenue, which reads every gain slot's active flag and the
// id of each active one singly through the parameter service (about 11,000 reads), against the
// same slots' active flags and ids (20,000 values) read as one batch read per device by the
// model client implementation, in the same run. Reports the time per speaker of each side, their
// ratio and the reads.
// Run: build/bench/venue/contributiongroups_bench
#include "venue/VenueDataModel/venuedatamodel.h"
#include "venue/VenueDataModel/venuekeys.h"
#include "venue/VenueDataModel/venuemodelexecutor.h"
#include "venue/VenueLogic/AbstractLayer/valposition.h"
#include "venue/VenueLogic/AbstractLayer/valspeaker.h"
#include "venue/VenueLogic/AbstractLayer/valsystemgroup.h"
#include "venue/VenueLogic/AbstractLayer/valusergroup.h"
#include "venue/VenueLogic/AbstractLayer/venueabstractlayer.h"
#include "venue/VenueLogic/Capabilities/capabilitylibraryservice.h"
#include "venue/VenueLogic/ContributionGroups/contributiongroupservice.h"
#include "venue/VenueLogic/DeviceModel/devicemodelexecutor.h"

#include "controlapi/controlapiserver.h"

#include "modelclient_testsupport/veyradevicemodel.h"
#include "venue_testsupport/amptables.h"

#include "support/venuemodelrig.h"

#include <benchmark/benchmark.h>

#include <QStringList>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using VenueServicesTest::AmpTables;
using VenueServicesTest::VeyraDeviceModel;
constexpr int Positions = 10, SpeakersPerPosition = 20;
constexpr double Speakers = Positions * SpeakersPerPosition;
// The gain slots the batch side reads on each device: 200 devices x 50 slots x 2 values gives its
// 20,000 values per pass.
constexpr int Slots = 50;

double Seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// The venue, its devices and its slots; torn down in reverse at the end.
struct Venue {
    // Owns the device model and the tables that the layer's services point to, so it has to stay
    // up until the layer has been shut down.
    BenchSupport::VenueModelRig rig;
    // Borrowed from the rig and set by Make. It stays null when the rig itself cannot be built.
    VeyraDeviceModel* model = nullptr;
    // Kept as std::string, the form in which the batch loop passes ids to the model, so no
    // conversion falls inside its timed span.
    std::vector<std::string> speakers;

    // Can stop halfway and return false, leaving a partly built venue behind. The caller therefore
    // calls End in that case too.
    bool Make()
    {
        if (!rig.Make("cg-bench"))
            return false;
        model = rig.model;
        const std::unique_ptr<AmpTables>& tables = rig.tables;
        AbstractLayerServices services;
        // The address of the slot that holds the model, not of the model itself.
        services.modelSlot = &ControlApiServer::GetInstance().GetModelInterface();
        services.deviceCapabilities = tables.get();
        services.capabilityLibrary = &CapabilityLibraryService::GetInstance();
        services.deviceModelExecutor = &DeviceModelExecutor::GetInstance();
        services.contributionGroups = &ContributionGroupService::GetInstance();
        VenueAbstractLayer& layer = VenueAbstractLayer::GetInstance();
        // Set before the first group is created, so the venue is built with the contribution-group
        // service and the devices already connected.
        layer.SetServices(services);

        NewSystemGroupData group;
        group.id = "G";
        group.name = "Mains";
        group.groupType = static_cast<int32_t>(SystemGroupType::POINT_SOURCE);
        const VALSystemGroupPtr systemGroup = layer.CreateSystemGroup(group);
        // Two user groups give the speakers different numbers of active slots. One holds all 200,
        // the other the odd-numbered speakers of each position, 100 in total.
        const VALUserGroupPtr odd = layer.CreateUserGroup("U-odd");
        const VALUserGroupPtr all = layer.CreateUserGroup("U-all");
        for (int p = 0; p < Positions; ++p) {
            NewPositionData data;
            data.id = "P" + QString::number(p);
            data.systemGroupId = "G";
            data.name = "Position " + QString::number(p);
            const VALPositionPtr position = systemGroup->AddPosition(data);
            QStringList guids, qnids;
            for (int s = 0; s < SpeakersPerPosition; ++s) {
                guids.append(data.id + "-S" + QString::number(s));
                qnids.append("Speaker " + guids.back());
            }
            // A position's devices are made in one call, before its speakers are added, so each
            // AddSpeaker below finds its device in place.
            DeviceModelExecutor::GetInstance().CreateVeyraDevices(guids, qnids, "POINT-MODEL-A");
            for (int s = 0; s < SpeakersPerPosition; ++s) {
                const VALSpeakerPtr speaker =
                    position->AddSpeaker(guids[s], SectionType::MAINS, "POINT-MODEL-A", qnids[s], false);
                // A missing device would leave a speaker without slots to read and make the
                // timings meaningless, so the build stops here.
                if (!speaker || !model->HasDevice(guids[s].toStdString()))
                    return false;
                all->AddSpeaker(speaker, true, false);
                // An odd speaker thus has six active slots (venue, system group, position, circuit
                // and two user groups) and an even one five. With 50 flags read for each, that is
                // 5.5 + 50 = 55.5 single reads on average, or about 11,100 for 200 speakers.
                if (s % 2)
                    odd->AddSpeaker(speaker, true, false);
                speakers.push_back(guids[s].toStdString());
            }
        }
        return true;
    }
    // The order matters: the layer goes first, then the service rebuilds from the venue that is
    // now shut down, so it does not carry this venue's speakers on, and the rig with the devices
    // goes last.
    void End()
    {
        VenueAbstractLayer::GetInstance().Shutdown();
        ContributionGroupService::GetInstance().InitializeFromVenue();
        rig.End();
    }
};

void BM_InitializeFromVenue(benchmark::State& state)
{
    Venue venue;
    if (!venue.Make()) {
        state.SkipWithError("the venue or its devices could not be built");
        venue.End();
        return;
    }
    ContributionGroupService& service = ContributionGroupService::GetInstance();
    // The batch side's requests: every slot's active flag and id, per device.
    Veyra::ParameterRequests requests;
    // Slot names count from 1, so the paths run from "Group 1" to "Group 50".
    for (int index = 1; index <= Slots; ++index) {
        const std::string slot = "/Audio/User/Gain/Group " + std::to_string(index);
        // The flag goes in at an even index and its id right after it. The counting loop below
        // steps by two and relies on this pairing.
        requests.push_back({"number", {}, slot + "/Active"});
        requests.push_back({"string", {}, slot + "/ID"});
    }
    Clock::duration serviceTime{}, batchTime{};
    long singleReads = 0, batchValues = 0;
    std::size_t found = 0, batchFound = 0;
    for (auto _ : state) {
        // The counter is sampled here and again after t2, outside both timed spans.
        const long readsBefore = venue.model->reads;
        const auto t0 = Clock::now();
        service.InitializeFromVenue();
        const auto t1 = Clock::now();
        for (const std::string& guid : venue.speakers) {
            // The call fills in the values in place, so each device gets a fresh copy of the
            // requests. The copy is part of the batch side's time.
            Veyra::ParameterRequests batch = requests;
            venue.model->GetParameterValues(guid, batch);
            // The empty test has to come before std::stod, which throws on an empty string. A slot
            // counts when its flag is not zero and its id is not empty.
            for (std::size_t i = 0; i < batch.size(); i += 2)
                if (!batch[i].value.empty() && std::stod(batch[i].value) != 0 && !batch[i + 1].value.empty())
                    ++batchFound;
            batchValues += static_cast<long>(batch.size());
        }
        const auto t2 = Clock::now();
        singleReads += venue.model->reads - readsBefore;
        // Asked after t2, so untimed. A complete rebuild adds 200 each pass, one for each speaker
        // in "U-all".
        found += service.GetGroupAssignments("U-all").size();
        serviceTime += t1 - t0;
        batchTime += t2 - t1;
        state.SetIterationTime(Seconds(t1 - t0));
    }
    const double runs = static_cast<double>(state.iterations());
    // Three passes must have found exactly 600 assignments. For the batch side it is enough that
    // some active slot was seen, which shows that its reads returned real values.
    if (found != static_cast<std::size_t>(Speakers) * state.iterations() || batchFound == 0)
        state.SkipWithError("the rebuild did not find every speaker's slots");
    state.counters["service_us_per_speaker"] = Seconds(serviceTime) * 1e6 / (runs * Speakers);
    state.counters["batch_us_per_speaker"] = Seconds(batchTime) * 1e6 / (runs * Speakers);
    state.counters["ratio"] = Seconds(batchTime) > 0 ? Seconds(serviceTime) / Seconds(batchTime) : 0;
    // Per pass, not per speaker, unlike the two times above.
    state.counters["single_reads"] = static_cast<double>(singleReads) / runs;
    state.counters["batch_values"] = static_cast<double>(batchValues) / runs;
    venue.End();
}
// The service's span alone is the reported time, and the library also uses it to choose the number
// of passes, so the untimed and batch work makes the real run longer.
BENCHMARK(BM_InitializeFromVenue)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
