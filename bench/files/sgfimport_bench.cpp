// A whole design dropped on the canvas through the "SGF_IMPORT" handler, on real simulated
// loudspeakers built from the project's files: BM_ImportVenue times IMPORT_VENUE of 10 groups x 8
// arrays x 12 ARRAY-MODEL-A speakers (range checks, placement, each group made with its positions,
// speakers, import ids, configuration and relations, and 13 design values written to every
// speaker) against, in the same run, CREATE_SYS_GROUPS of the same groups through the structure
// topic's handler followed by one PARAMETER SET_PARAMETER request per value the import writes.
// Reports both times per speaker and their ratio.
// Run: build/bench/files/sgfimport_bench
#include "files/SGF/sgfimportcoordinator.h"
#include "files/SGF/sgfimporthandler.h"

#include "eq/eqbandallocationservice.h"
#include "topichandlers/param_handler.h"
#include "topichandlers/venuestructurehandler.h"
#include "venue/VenueDataModel/venuemodelid.h"
#include "venue/VenueLogic/AbstractLayer/valposition.h"
#include "venue/VenueLogic/AbstractLayer/valspeaker.h"
#include "venue/VenueLogic/AbstractLayer/valsystemgroup.h"
#include "venue/VenueLogic/AbstractLayer/venueabstractlayer.h"
#include "venue/VenueLogic/Capabilities/capabilitylibraryservice.h"
#include "venue/VenueLogic/ContributionGroups/contributiongroupservice.h"
#include "venuestructure/GroupRelations/grouprelationbuilder.h"
#include "venuestructure/GroupRelations/grouprelationservice.h"
#include "venuestructure/Structure/venuestructurecoordinator.h"

#include "venue_testsupport/venueservices.h"

#include "controlapi/controlapiserver.h"
#include "controlapi/parameters/parameterservice.h"
#include "support/qtbenchmain.h"
#include "support/venuemodelrig.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <chrono>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// Both sides of the comparison take their shape from these three counts, so a change here resizes
// the design and the baseline requests together.
constexpr int Groups = 10, Arrays = 8, SpeakersPerArray = 12;
// 10 x 8 x 12 = 960. It is a double so the per-speaker divisions stay in floating point, and it is
// cast back to int where it is compared with a speaker count.
constexpr double Speakers = Groups * Arrays * SpeakersPerArray;
const char* const SpeakerType = "ARRAY-MODEL-A";

// No duration_cast is needed, because a conversion to a floating-point duration loses no whole
// ticks: 1500 ms gives 1.5.
double Seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// Builds the design in memory, with ids made from the loop indices so that none repeats: the last
// speaker of the last array is "s9-7-11". The gains, delays and filter values here are repeated by
// hand in SpeakerSets, so an edit to one needs the same edit in the other.
QJsonObject Design()
{
    QJsonArray groups;
    for (int g = 0; g < Groups; ++g) {
        QJsonArray arrays;
        for (int a = 0; a < Arrays; ++a) {
            QJsonArray speakers;
            // Gain cycles over four values and delay over three, so neighbouring speakers differ.
            // Speaker 7 gets gain -0.5 * 3 = -1.5 and delay 0.25 * 1 = 0.25.
            for (int s = 0; s < SpeakersPerArray; ++s)
                speakers.append(QJsonObject{{"id", QString("s%1-%2-%3").arg(g).arg(a).arg(s)},
                                            {"type", SpeakerType},
                                            {"className", "tavrin.odalin.t4"},
                                            {"gain", -0.5 * (s % 4)},
                                            {"delay", 0.25 * (s % 3)},
                                            {"preset", QJsonObject{{"crossover", "80"}, {"type", "Array"}}},
                                            {"cgroup", 1}});
            // The "cg" entry has id 1, the same number each speaker carries in "cgroup", which
            // ties its "tdc" gain of -2.0 to all of them.
            const QJsonObject filters{
                {"asc", QJsonObject{{"systemGroupArrayId", "a"}, {"isEnabled", true}, {"dbValue", -1.5}}},
                {"aac", QJsonObject{{"type", "HighShelf"}, {"frequency", 8000}, {"gain", 1.0}, {"qOrSlope", 0.7}}},
                {"cg", QJsonArray{QJsonObject{
                           {"id", 1}, {"name", "Top"}, {"tdc", QJsonObject{{"isEnabled", true}, {"gain", -2.0}}}}}}};
            // Arrays step by 2.0 along X and groups by 3.0 along Y. CreateRequests uses steps of
            // 100 and 150, which is 50 times as much on both axes: array 3 of group 2 is at 6.0,
            // 6.0 here and at 300, 300 there.
            arrays.append(QJsonObject{{"id", QString("a%1-%2").arg(g).arg(a)},
                                      {"name", QString("Array %1").arg(a)},
                                      {"topPosX", a * 2.0},
                                      {"topPosY", g * 3.0},
                                      {"rAngle", 0},
                                      {"gain", -1.0},
                                      {"delay", 0.5},
                                      {"temperature", 20.5},
                                      {"filters", filters},
                                      {"speakers", speakers}});
        }
        // Gain and delay are set on three levels, here for the group, above for the array and for
        // the speaker. They stay separate values, which SpeakerSets writes to the "Group 2",
        // "Group 3" and "Group 4" paths in that order.
        groups.append(QJsonObject{{"id", QString("G%1").arg(g)},
                                  {"name", QString("Group %1").arg(g)},
                                  {"type", "SuspendedArray"},
                                  {"symmetry", "Off"},
                                  {"linkHardwareConfiguration", true},
                                  {"color", "#336699"},
                                  {"gain", -2.0},
                                  {"delay", 1.0},
                                  {"arrays", arrays}});
    }
    return QJsonObject{{"fileinfo", QJsonObject{{"version", "2.1"}}}, {"groups", groups}};
}

// CREATE_SYS_GROUPS of the design's groups as the page would send them after its own placement.
std::vector<QJsonObject> CreateRequests(int round)
{
    std::vector<QJsonObject> requests;
    for (int g = 0; g < Groups; ++g) {
        // The round number is part of the id, so groups made in a later round never reuse an
        // earlier GUID. Round 2, group 5 is "B2-5", and its array 3 gets the position id "B2-5-3".
        const QString id = QString("B%1-%2").arg(round).arg(g);
        QJsonArray positions;
        for (int a = 0; a < Arrays; ++a)
            positions.append(QJsonObject{{"positionId", id + "-" + QString::number(a)},
                                         {"systemGroupGuid", id},
                                         {"x", a * 100},
                                         {"y", g * 150},
                                         {"name", QString("Array %1").arg(a)},
                                         {"orientation", 0}});
        // One request makes one whole group, so a round sends ten. "speakerCount" has to apply to
        // each position rather than to the group, since the benchmark accepts a round only when 8
        // x 12 speakers exist per group. The colour is the design's "#336699" written as a number.
        requests.push_back(QJsonObject{{"command", "CREATE_SYS_GROUPS"},
                                       {"groupData", QJsonObject{{"systemGroupGuid", id},
                                                                 {"name", QString("Group %1").arg(g)},
                                                                 {"groupType", 0},
                                                                 {"symmetry", 0},
                                                                 {"hwLinked", true},
                                                                 {"color", 0x336699},
                                                                 {"positions", positions},
                                                                 {"speakerType", SpeakerType},
                                                                 {"section", 1},
                                                                 {"speakerCount", SpeakersPerArray}}}});
    }
    return requests;
}

// The guid is a speaker's for the design values and VenueModelId for values kept on a group. The
// format names the JSON type of the value, so the two must be changed together; switches are sent
// as the string "true", not as a JSON boolean.
QJsonObject Set(const QString& guid, const QString& path, const char* format, const QJsonValue& value)
{
    return QJsonObject{{"command", "SET_PARAMETER"},
                       {"idInfo", QJsonObject{{"deviceGuid", guid}, {"path", path}}},
                       {"format", format},
                       {"value", value}};
}

// The values the import writes to one speaker, as PARAMETER requests.
void SpeakerSets(const QString& guid, int s, std::vector<QJsonObject>& sets)
{
    // Thirteen requests per speaker make 13 x 960 = 12480 in a round. Here s is the speaker's
    // index within its own position, not a running number over the venue.
    sets.push_back(Set(guid, "/Audio/User/Delay/Actual Ambient TempC", "number", 20.5));
    sets.push_back(Set(guid, "/Audio/User/Gain/Group 2/Actual Level", "number", -2.0));
    sets.push_back(Set(guid, "/Audio/User/Gain/Group 3/Actual Level", "number", -1.0));
    // Same formulas as in Design for gain, and below for delay; if they drift apart, the two sides
    // write different values.
    sets.push_back(Set(guid, "/Audio/User/Gain/Group 4/Actual Level", "number", -0.5 * (s % 4)));
    sets.push_back(Set(guid, "/Audio/User/Delay/Group 2/Actual ms", "number", 1.0));
    sets.push_back(Set(guid, "/Audio/User/Delay/Group 3/Actual ms", "number", 0.5));
    sets.push_back(Set(guid, "/Audio/User/Delay/Group 4/Actual ms", "number", 0.25 * (s % 3)));
    // The design holds the crossover as "80", while the parameter is written with its unit.
    sets.push_back(Set(guid, "/Speaker/High Pass Enable", "string", "80Hz"));
    sets.push_back(Set(guid, "/Speaker/Mode", "string", "Array"));
    sets.push_back(Set(guid, "/Audio/User/ASC/Enable", "string", "true"));
    sets.push_back(Set(guid, "/Audio/User/ASC/Level", "number", -1.5));
    sets.push_back(Set(guid, "/Audio/User/TDC/Enable", "string", "true"));
    sets.push_back(Set(guid, "/Audio/User/TDC/Level", "number", -2.0));
}

// Calls the handler directly on this thread, so neither socket traffic nor JSON text parsing is
// part of the measured time. The result is the status that the handler left in the response.
int Ask(MessageHandler& handler, const char* topic, const QJsonObject& data)
{
    HandlerResponse response;
    handler.ProcessMessage(response, MessageInfo{"bench", topic}, data);
    return response.status;
}

// Sends one delete request per group and ignores the statuses. Groups that stayed behind would
// still be noticed, because the next speaker count would exceed 960 and end the run.
void DeleteAll()
{
    for (const VALSystemGroupPtr& group : VenueAbstractLayer::GetInstance().GetSystemGroups())
        Ask(VenueStructureHandler::GetInstance(), "VENUE_STRUCTURE",
            QJsonObject{{"command", "DELETE_SYS_GROUPS"},
                        {"groupData", QJsonObject{{"systemGroupGuid", group->GetGuid()}}}});
}

int SpeakerCount()
{
    return static_cast<int>(VenueAbstractLayer::GetInstance().GetAllSpeakers().size());
}

// Each round imports, counts, deletes, builds the same venue through single requests, counts and
// deletes again. Only the import is reported as the iteration's time; the baseline appears in the
// counters.
void BM_ImportVenue(benchmark::State& state)
{
    BenchSupport::VenueModelRig rig;
    if (!rig.Make("sgfimport-bench")) {
        state.SkipWithError("the venue could not be built");
        rig.End();
        return;
    }
    // The services are built on the rig's tables, so the rig has to last until the venue has been
    // shut down at the end of this function.
    VenueAbstractLayer::GetInstance().SetServices(VenueServicesTest::AllVenueServices(rig.tables.get()));
    ContributionGroupService::GetInstance().InitializeFromVenue();
    SgfImportCoordinator coordinator(SgfVenue{VenueAbstractLayer::GetInstance(), ParameterService::GetInstance(),
                                              VenueStructureCoordinator::GetInstance(),
                                              GroupRelationBuilder::GetInstance(), GroupRelationService::GetInstance(),
                                              CapabilityLibraryService::GetInstance()});
    SgfImportHandler handler(ControlApiServer::GetInstance(), coordinator, QString(), nullptr);
    // Parsed once, ahead of the loop, so the measured time covers the drop alone and each round
    // imports the same parsed design.
    coordinator.ParseSgfFile(QJsonDocument(Design()), "bench.resn", "/bench");
    const QJsonObject drop{{"command", "IMPORT_VENUE"}, {"dropPointX", 100}, {"dropPointY", 200}};

    Clock::duration importTime{}, baselineTime{};
    int round = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const int status = Ask(handler, "SGF_IMPORT", drop);
        const auto t1 = Clock::now();
        // Counted after the clock has stopped and before the delete, which would otherwise leave
        // nothing to count.
        const int imported = SpeakerCount();
        DeleteAll();

        // The baseline interval runs to t3 and includes building the request objects as well as
        // handling them.
        const auto t2 = Clock::now();
        for (const QJsonObject& create : CreateRequests(round))
            Ask(VenueStructureHandler::GetInstance(), "VENUE_STRUCTURE", create);
        std::vector<QJsonObject> sets;
        for (const VALSystemGroupPtr& group : VenueAbstractLayer::GetInstance().GetSystemGroups()) {
            // Two more requests per group, 20 in a round, bring the total to 12500. The group's
            // own GUID serves as the value for both keys.
            for (const char* key : {"importguid", "importhash"})
                sets.push_back(Set(VenueModelId, "venue/systemgroups/" + group->GetGuid() + "/" + key, "string",
                                   group->GetGuid()));
            for (const VALPositionPtr& position : group->GetPositions()) {
                // Restarts at zero for each position, so the modulo patterns fall on the same
                // places in an array as in the design.
                int s = 0;
                for (const VALSpeakerPtr& speaker : position->GetSpeakers())
                    SpeakerSets(speaker->GetGuid(), s++, sets);
            }
        }
        // Adds one for each reply other than 200. Failures are only reported through a counter and
        // do not stop the run, so a ratio should be read together with "failed_sets".
        int failedSets = 0;
        for (const QJsonObject& set : sets)
            failedSets += Ask(ParamHandler::GetInstance(), "PARAMETER", set) != 200;
        const auto t3 = Clock::now();
        const int created = SpeakerCount();
        DeleteAll();
        ++round;
        // Checked before the times are added, so an incomplete round never enters the sums. Both
        // counts must be exactly 960: too many speakers fails just as too few does.
        if (status != 200 || imported != static_cast<int>(Speakers) || created != static_cast<int>(Speakers)) {
            state.SkipWithError("a run did not build every speaker");
            break;
        }
        // Assigned rather than summed, so the counter shows the last accepted round.
        state.counters["failed_sets"] = failedSets;
        importTime += t1 - t0;
        baselineTime += t3 - t2;
        // Required by UseManualTime: the library takes the iteration's time from this call and not
        // from its own clock.
        state.SetIterationTime(Seconds(t1 - t0));
    }
    // At least 1, so the divisions below stay defined even if no round was counted. As an example,
    // 0.288 s of import over 3 rounds is 288000 us / (3 x 960) = 100 us per speaker.
    const double runs = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    state.counters["sgf_us_per_speaker"] = Seconds(importTime) * 1e6 / (runs * Speakers);
    state.counters["baseline_us_per_speaker"] = Seconds(baselineTime) * 1e6 / (runs * Speakers);
    // Below 1 the import is the faster side. It is 0 when no baseline time was collected, which
    // avoids dividing by zero.
    state.counters["ratio"] = Seconds(baselineTime) > 0 ? Seconds(importTime) / Seconds(baselineTime) : 0;
    // These singletons outlive the benchmark, so the venue is shut down first and the services
    // that follow it are then brought in line with what is left. The rig ends last because the
    // venue's services used its tables.
    VenueAbstractLayer::GetInstance().Shutdown();
    GroupRelationBuilder::GetInstance().RebuildAllRelations();
    ContributionGroupService::GetInstance().InitializeFromVenue();
    EQBandAllocationService::GetInstance().ClearAllState();
    rig.End();
}

// The count is fixed at three because each round also runs the much longer untimed baseline and
// two deletions, which the library would not consider when choosing a count itself.
BENCHMARK(BM_ImportVenue)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

// The handler's file watcher wants an application object.
MALVENT_QT_BENCHMARK_MAIN()
