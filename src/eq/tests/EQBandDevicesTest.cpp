// EQ bands on real simulated loudspeakers built from the project's files, with the shipped
// capability library: band parameter paths from the library's band pools, the circuit registry's
// counts and its assignment writes, and the reset of one physical band, each value read back from
// the device. Each case runs twice in a process of its own (see venueservicesfixture.h).
#include "eqbandpoolservice.h"
#include "eqcircuitregistry.h"
#include "eqcopypasteservice.h"
#include "eqtestservices.h"

#include "venue_testsupport/venueservicesfixture.h"

#include "controlapi/parameters/parameterservice.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace VenueServicesTest;
using VenueTest::LogDelta;

namespace {

// Fixture for tests that compare what the code under test believes with what the simulated device
// holds. The registry is not a member: a test that needs one builds its own, so assignments
// recorded in one test never show in the next. Speakers() has to run first, because the other
// helpers address devices by the ids it hands out.
class EQBandDevicesTest : public VenueServicesFixture {
protected:
    // Speakers "S1".."Sn" of one position.
    void Speakers(int count)
    {
        // The ids double as the circuit names passed to the registry and to the model, so "S1" in
        // a test means the first speaker made here. ASSERT_TRUE returns from the enclosing
        // function on failure, which is why this helper and Set() return void.
        position = AddPosition(MakeGroup("G"), "P");
        for (int i = 1; i <= count; ++i) {
            const QString id = "S" + QString::number(i);
            speakers.push_back(AddSpeaker(position, id, "Speaker " + QString::number(i)));
            ASSERT_TRUE(model->HasDevice(id.toStdString()));
        }
    }
    double Number(const char* circuit, const std::string& path)
    {
        // std::stod throws on text that does not start with a number, so an empty value fails the
        // test with an exception instead of passing for 0.
        return std::stod(model->Value(circuit, path, "number"));
    }
    std::string Text(const char* circuit, const std::string& path) { return model->Value(circuit, path); }
    void Set(const char* circuit, const std::string& path, const std::string& value, const char* format = "number")
    {
        ASSERT_TRUE(model->SetParameter(circuit, path, value, format)) << path;
    }
    // Does no range check, so tests can also spell the paths of bands that do not exist: Peq(-1,
    // "Active") gives "/Audio/User/PEQ/Band -1/Active".
    static std::string Peq(int32_t band, const char* leaf)
    {
        return "/Audio/User/PEQ/Band " + std::to_string(band) + "/" + leaf;
    }
    // Calls front() on the speaker list, so Speakers() must have added at least one before.
    QString ClassName() const { return speakers.front()->GetClassName(); }

    VALPositionPtr position;
    std::vector<VALSpeakerPtr> speakers;
};

TEST_F(EQBandDevicesTest, ParameterPathsComeFromTheShippedBandPools)
{
    Speakers(1);
    const QString device = ClassName();
    struct Case {
        const char* pool;
        std::optional<int32_t> index;
        const char* key;
        const char* path;
    };
    // The index goes into the path as given, with no range check: 0 and -1 give "Band 0" and "Band
    // -1". Without an index the PEQ pool gives a path with no band part. The keys are the
    // library's names, not the device's leaves: "groupId" ends in "Group ID" and "filterStatus" in
    // "Filter_Status".
    for (const Case& c : {
             Case{"peqBandPool", 24, "gain", "/Audio/User/PEQ/Band 24/Gain"},
             Case{"peqBandPool", 0, "filterStatus", "/Audio/User/PEQ/Band 0/Filter_Status"},
             Case{"peqBandPool", -1, "groupEnable", "/Audio/User/PEQ/Band -1/Group Enable"},
             Case{"peqBandPool", 3, "active", "/Audio/User/PEQ/Band 3/Active"},
             Case{"peqBandPool", std::nullopt, "active", "/Audio/User/PEQ/Active"},
             Case{"hpfBandPool", std::nullopt, "frequency", "/Audio/User/PEQ/HPF/Frequency"},
             Case{"lpfBandPool", std::nullopt, "groupId", "/Audio/User/PEQ/LPF/Group ID"},
         }) {
        SCOPED_TRACE(std::string(c.pool) + " " + c.key);
        EXPECT_EQ(EQBandPoolService::BuildParameterPath(CapabilityLibraryService::GetInstance(), device, c.pool,
                                                        c.index, c.key)
                      .toStdString(),
                  c.path);
    }

    struct Failure {
        const char* device;
        const char* pool;
        std::optional<int32_t> index;
        const char* key;
        const char* warning;
    };
    const std::string className = device.toStdString();
    // Each of these lookups must give an empty path and one warning. A null device stands for the
    // real speaker's class name, filled in below, so that the pool or key is what fails. Keys are
    // case sensitive: "gain" resolves above, "Gain" does not. The HPF pool takes no index, not
    // even 1. The expected texts run words and names together because the log lines do.
    for (const Failure& f : {
             Failure{"tavrin.nobody", "peqBandPool", 1, "gain",
                     "EQBandPoolService: Band poolpeqBandPoolnot found for devicetavrin.nobody"},
             Failure{nullptr, "eqBandPool", 1, "gain", "EQBandPoolService: Band pooleqBandPoolnot found for device"},
             Failure{nullptr, "peqBandPool", 1, "Gain",
                     "EQBandPoolService: ParameterGainnot found in band poolpeqBandPool"},
             Failure{nullptr, "hpfBandPool", 1, "frequency",
                     "EQBandPoolService: Band index provided but band poolhpfBandPoolhas no indexedPath"},
         }) {
        SCOPED_TRACE(f.warning);
        // Has to exist before the call, since it counts the lines logged from its construction on.
        LogDelta warned(f.warning, 'W');
        const QString forDevice = f.device ? QString(f.device) : device;
        EXPECT_TRUE(EQBandPoolService::BuildParameterPath(CapabilityLibraryService::GetInstance(), forDevice, f.pool,
                                                          f.index, f.key)
                        .isEmpty());
        EXPECT_EQ(warned.Count(), 1);
    }
}

TEST_F(EQBandDevicesTest, ANewCircuitHasEveryBandFreeAndReAddingResetsIt)
{
    Speakers(1);
    EQCircuitRegistry registry(ParameterService::GetInstance());
    registry.AddCircuit("S1");
    struct Case {
        const char* type;
        int32_t total;
    };
    // Taken before any assignment, so group "G" must show 0 bands used while all are free.
    const auto fresh = registry.GetBandAvailability({"S1"}, "G");
    for (const Case& c : {Case{"PEQ", 24}, Case{"HPF", 1}, Case{"LPF", 1}}) {
        SCOPED_TRACE(c.type);
        const CircuitState* state = registry.GetCircuit("S1");
        // GetCircuit gives a null pointer for a circuit that is not registered, so this has to
        // stop the test before the pointer is used.
        ASSERT_TRUE(state);
        const std::vector<PhysicalBand>& bands = state->bands.at(c.type);
        ASSERT_EQ(static_cast<int32_t>(bands.size()), c.total);
        for (std::size_t i = 0; i < bands.size(); ++i) {
            // Bands count from 1 and the vector from 0: band n sits at position n - 1. Lookups
            // further down, such as [3] for band 4, rely on this.
            EXPECT_EQ(bands[i].index, static_cast<int32_t>(i) + 1);
            EXPECT_EQ(bands[i].bandType, c.type);
            EXPECT_TRUE(bands[i].groupId.isEmpty() && bands[i].groupName.isEmpty() && !bands[i].active);
        }
        const BandAvailability counts = fresh.at(c.type);
        EXPECT_EQ(counts.available, c.total);
        EXPECT_EQ(counts.usedByGroup, 0);
        EXPECT_EQ(counts.total, c.total);
    }
    // Together with the three lookups in the loop, this proves there is no further band type in
    // the result.
    EXPECT_EQ(fresh.size(), 3u);

    // One PEQ band and the single HPF band are taken, so that re-adding the circuit has something
    // to undo: without a reset the counts would stay at 23 and 0 instead of 24 and 1.
    registry.AssignPhysicalBand("S1", "PEQ", 4, "G", "Group G", true, false, false);
    registry.AssignPhysicalBand("S1", "HPF", 1, "G", "Group G", true, false, false);
    EXPECT_EQ(registry.GetBandAvailability({"S1"}, "G").at("PEQ").usedByGroup, 1);
    registry.AddCircuit("S1");
    const auto again = registry.GetBandAvailability({"S1"}, "G");
    EXPECT_EQ(again.at("PEQ").available, 24);
    EXPECT_EQ(again.at("HPF").available, 1);
    EXPECT_FALSE(registry.GetCircuit("S1")->bands.at("PEQ")[3].active);

    registry.RemoveCircuit("S1");
    EXPECT_EQ(registry.GetCircuit("S1"), nullptr);
    // Removing a circuit that is already gone must do no harm.
    registry.RemoveCircuit("S1");
    registry.AddCircuit("S2");
    registry.Clear();
    EXPECT_EQ(registry.GetCircuit("S2"), nullptr);
}

TEST_F(EQBandDevicesTest, AvailabilityIsTheLeastFreeAndTheMostUsedOverTheCircuits)
{
    Speakers(3);
    EQCircuitRegistry registry(ParameterService::GetInstance());
    for (const char* circuit : {"S1", "S2", "S3"})
        registry.AddCircuit(circuit);
    // S1: 3 bands of G and 1 of H, 20 free. S2: 6 of G of which 2 inactive again, 20 free and 4
    // of G. S3: 2 of H, 22 free.
    for (int32_t i = 1; i <= 3; ++i)
        registry.AssignPhysicalBand("S1", "PEQ", i, "G", "Group G", true, false, true);
    registry.AssignPhysicalBand("S1", "PEQ", 4, "H", "Group H", true, false, true);
    for (int32_t i = 1; i <= 6; ++i)
        registry.AssignPhysicalBand("S2", "PEQ", i, "G", "Group G", true, false, true);
    // Inactive with a group id: free, and not the group's.
    registry.AssignPhysicalBand("S2", "PEQ", 5, "G", "Group G", false, false, true);
    registry.AssignPhysicalBand("S2", "PEQ", 6, "G", "Group G", false, false, true);
    // Takes the only HPF band of S2 for H, so that for G it is neither free nor its own.
    registry.AssignPhysicalBand("S2", "HPF", 1, "H", "Group H", true, false, true);
    for (int32_t i = 1; i <= 2; ++i)
        registry.AssignPhysicalBand("S3", "PEQ", i, "H", "Group H", true, false, true);

    struct Case {
        QStringList circuits;
        const char* group;
        const char* type;
        BandAvailability expected;
    };
    // The expected values are available, used by the group, and total. The first two may come from
    // different circuits and need not add up to the total. For S1 and S3 with G, the free counts
    // 20 and 22 give 20, and the used counts 3 and 0 give 3. Swapping the circuits must change
    // nothing. In the first HPF case S1 has 1 free and S2 has 0, which gives 0.
    for (const Case& c : {
             Case{{"S1", "S3"}, "G", "PEQ", {20, 3, 24}},
             Case{{"S3", "S1"}, "G", "PEQ", {20, 3, 24}},
             Case{{"S1", "S2", "S3"}, "G", "PEQ", {20, 4, 24}},
             Case{{"S2"}, "G", "PEQ", {20, 4, 24}}, // its two inactive bands are free, not G's
             Case{{"S3"}, "H", "PEQ", {22, 2, 24}},
             Case{{"S1", "S2"}, "H", "PEQ", {20, 1, 24}},
             Case{{"S1", "gone", "S2"}, "G", "HPF", {0, 0, 1}}, // S2's HPF is H's: neither free nor G's
             Case{{"S1", "S2"}, "H", "HPF", {0, 1, 1}},
         }) {
        SCOPED_TRACE(c.circuits.join(",").toStdString() + " " + c.group + " " + c.type);
        const auto counts = registry.GetBandAvailability(c.circuits, c.group);
        // at() throws on a missing key, so the type's presence is checked first.
        ASSERT_EQ(counts.count(c.type), 1u);
        EXPECT_EQ(counts.at(c.type).available, c.expected.available);
        EXPECT_EQ(counts.at(c.type).usedByGroup, c.expected.usedByGroup);
        EXPECT_EQ(counts.at(c.type).total, c.expected.total);
    }
    EXPECT_TRUE(registry.GetBandAvailability({}, "G").empty());
    // An unregistered circuit at the head of the list empties the result, though S1 is known.
    // Further back it is passed over, as "gone" is between S1 and S2 in the cases above.
    EXPECT_TRUE(registry.GetBandAvailability({"gone", "S1"}, "G").empty());
}

TEST_F(EQBandDevicesTest, AssigningWritesFourParametersOrThreeWithoutEnable)
{
    Speakers(1);
    EQCircuitRegistry registry(ParameterService::GetInstance());
    registry.AddCircuit("S1");
    struct Case {
        const char* type;
        int32_t index;
        const char* base;
        bool writeEnable;
    };
    // PEQ bands 7 and 8 differ in whether enable is written, and so do the two filters. The
    // filters' paths carry no band number, so their index 1 matters only for the registry's
    // record.
    for (const Case& c :
         {Case{"PEQ", 7, "/Audio/User/PEQ/Band 7/", true}, Case{"PEQ", 8, "/Audio/User/PEQ/Band 8/", false},
          Case{"HPF", 1, "/Audio/User/PEQ/HPF/", false}, Case{"LPF", 1, "/Audio/User/PEQ/LPF/", true}}) {
        const std::string base = c.base;
        SCOPED_TRACE(base);
        // Starting from 0 tells a written enable from an untouched one: it must read 1 afterwards
        // where the write was asked for and still 0 where it was not.
        Set("S1", base + "Enable", "0");
        registry.AssignPhysicalBand("S1", c.type, c.index, "G", "Front fills", true, true, c.writeEnable);
        EXPECT_EQ(Text("S1", base + "Group ID"), "G");
        EXPECT_EQ(Text("S1", base + "Group Name"), "Front fills");
        EXPECT_EQ(Number("S1", base + "Active"), 1);
        EXPECT_EQ(Number("S1", base + "Enable"), c.writeEnable ? 1 : 0);
        // The registry's own record is checked beside the device, because an assignment has to
        // change both.
        const PhysicalBand& band = registry.GetCircuit("S1")->bands.at(c.type)[static_cast<std::size_t>(c.index) - 1];
        EXPECT_EQ(band.groupId, "G");
        EXPECT_EQ(band.groupName, "Front fills");
        EXPECT_TRUE(band.active);

        // Released: empty texts, 0, enable too when asked.
        registry.AssignPhysicalBand("S1", c.type, c.index, "", "", false, true, true);
        EXPECT_EQ(Text("S1", base + "Group ID"), "");
        EXPECT_EQ(Number("S1", base + "Active"), 0);
        // The enable value follows the active flag. The releasing call differs from the assignment
        // in its empty texts and active false, and band 7, which had enable 1, now reads 0.
        EXPECT_EQ(Number("S1", base + "Enable"), 0);
    }
}

TEST_F(EQBandDevicesTest, AnIndexOutsideTheBandsIsWrittenButNotRecorded)
{
    Speakers(1);
    EQCircuitRegistry registry(ParameterService::GetInstance());
    registry.AddCircuit("S1");
    // 25 is one past the last band; 0 and -1 lie below the first. None of them has a place in the
    // registry's vector.
    for (int32_t index : {25, 0, -1}) {
        SCOPED_TRACE(index);
        model->writeLog.clear();
        registry.AssignPhysicalBand("S1", "PEQ", index, "G", "Group G", true, true, false);
        // Three writes, because enable is not asked for. The ASSERT also guards the indexing
        // below, which would run past the end of a shorter log.
        ASSERT_EQ(model->writeLog.size(), 3u);
        EXPECT_EQ(model->writeLog[0].path, Peq(index, "Group ID"));
        EXPECT_EQ(model->writeLog[1].path, Peq(index, "Group Name"));
        EXPECT_EQ(model->writeLog[2].path, Peq(index, "Active"));
        // Still 24 free: a write outside the range must not mark some other band as taken.
        EXPECT_EQ(registry.GetBandAvailability({"S1"}, "G").at("PEQ").available, 24);
    }
    // HPF has one band; a second index is written to the one HPF path and not recorded.
    registry.AssignPhysicalBand("S1", "HPF", 2, "G", "Group G", true, true, true);
    EXPECT_EQ(Text("S1", "/Audio/User/PEQ/HPF/Group ID"), "G");
    EXPECT_EQ(registry.GetBandAvailability({"S1"}, "G").at("HPF").available, 1);
    // Not registered, or a type it lacks: only the writes happen (none for an unknown type).
    model->writeLog.clear();
    registry.AssignPhysicalBand("S1", "peq", 1, "G", "Group G", true, true, true);
    registry.AssignPhysicalBand("S9", "PEQ", 1, "G", "Group G", true, false, true);
    EXPECT_EQ(registry.GetBandAvailability({"S1"}, "G").at("PEQ").available, 24);
    // Assigning to an unregistered circuit does not register it.
    EXPECT_EQ(registry.GetCircuit("S9"), nullptr);
}

TEST_F(EQBandDevicesTest, ResettingAPeqBandWritesTheFlatOrTheFreedValues)
{
    Speakers(2);
    struct Case {
        const char* what;
        bool resetEnable, resetGroupEnable, resetType, isDeallocation;
        double enable, groupEnable, frequency, slope, type;
    };
    // Set beforehand: enable 0, group enable 0, 5000 Hz, gain 3, q 2, slope 3, type 2.
    for (const Case& c : {Case{"reset", true, false, false, false, 1, 0, 20, 6, 2},
                          Case{"freed", false, true, true, true, 0, 1, 1000, 1, 0}}) {
        SCOPED_TRACE(c.what);
        const int32_t band = 5;
        // S2 gets the same starting values, so that a reset reaching the wrong circuit would show
        // there.
        for (const char* circuit : {"S1", "S2"}) {
            Set(circuit, Peq(band, "Enable"), "0");
            Set(circuit, Peq(band, "Group Enable"), "0");
            Set(circuit, Peq(band, "Frequency"), "5000");
            Set(circuit, Peq(band, "Gain"), "3");
            Set(circuit, Peq(band, "Q"), "2");
            Set(circuit, Peq(band, "Slope"), "3");
            Set(circuit, Peq(band, "Type"), "2");
        }
        // Remembered so that the check below can tell one list of writes from several single ones.
        const long lists = model->batchWrites;
        model->writeLog.clear();
        EQCopyPasteService::GetInstance().ResetPhysicalBand("S1", "PEQ", band, c.resetEnable, c.resetGroupEnable,
                                                            c.resetType, c.isDeallocation);
        // One list to the device, its writes in the reset's order.
        EXPECT_EQ(model->batchWrites, lists + 1);
        std::vector<std::string> written;
        for (const auto& write : model->writeLog)
            written.push_back(write.guid + " " + write.path);
        // Builds the expected order by leaving out what the case does not ask for. "reset" leaves
        // Enable, Frequency, Gain, Q and Slope; "freed" leaves Group Enable, Frequency, Gain, Q,
        // Slope and Type.
        std::vector<std::string> expected;
        for (const auto& [wanted, name] :
             {std::pair{c.resetEnable, "Enable"}, std::pair{c.resetGroupEnable, "Group Enable"},
              std::pair{true, "Frequency"}, std::pair{true, "Gain"}, std::pair{true, "Q"}, std::pair{true, "Slope"},
              std::pair{c.resetType, "Type"}})
            if (wanted)
                expected.push_back("S1 " + Peq(band, name));
        // Comparing whole lists checks the order and also that nothing else was written, to S2 for
        // instance.
        EXPECT_EQ(written, expected);
        EXPECT_EQ(Number("S1", Peq(band, "Enable")), c.enable);
        EXPECT_EQ(Number("S1", Peq(band, "Group Enable")), c.groupEnable);
        EXPECT_EQ(Number("S1", Peq(band, "Frequency")), c.frequency);
        EXPECT_EQ(Number("S1", Peq(band, "Gain")), 0);
        EXPECT_EQ(Number("S1", Peq(band, "Q")), 4);
        EXPECT_EQ(Number("S1", Peq(band, "Slope")), c.slope);
        EXPECT_EQ(Number("S1", Peq(band, "Type")), c.type);
        // Only that circuit's band.
        EXPECT_EQ(Number("S2", Peq(band, "Frequency")), 5000);
        EXPECT_EQ(Number("S1", Peq(band + 1, "Gain")), 0);
    }
}

// A band reset writes where the library as loaded last names the band's parameters: loaded as
// shipped, then with the PEQ pool's frequency and Q leaves swapped, then as shipped again, each
// reset of the same band writes the frequency's and Q's values to the leaves the pool names now.
TEST_F(EQBandDevicesTest, AResetWritesWhereTheLibraryAsLoadedLastNamesTheBand)
{
    Speakers(1);
    const QJsonObject shipped = LibraryRoot();
    // QJsonObject has value semantics: each toObject() below gives a separate copy, and a change
    // reaches the root only when each level is put back into its parent, innermost first. The
    // shipped object stays as it was for the other two rounds.
    QJsonObject swapped = shipped;
    QJsonObject traits = swapped["ampTraits"].toObject();
    QJsonObject common = traits["common"].toObject();
    QJsonObject pools = common["contributionGroups"].toObject();
    QJsonObject pool = pools["peqBandPool"].toObject();
    QJsonObject parameters = pool["parameters"].toObject();
    // Exchanging the names below is a true swap only if the shipped pool has these two leaves, so
    // this is checked first.
    ASSERT_EQ(parameters["frequency"].toString(), "Frequency");
    ASSERT_EQ(parameters["q"].toString(), "Q");
    parameters["frequency"] = "Q";
    parameters["q"] = "Frequency";
    pool["parameters"] = parameters;
    pools["peqBandPool"] = pool;
    common["contributionGroups"] = pools;
    traits["common"] = common;
    swapped["ampTraits"] = traits;
    // The write log holds values as text, so the expected numbers are put through the service's
    // own formatting.
    const std::string frequency = ParameterService::NumberText(1000), q = ParameterService::NumberText(4);
    // The third round would fail if a path from the swapped library were still remembered after
    // the shipped one is loaded again.
    for (const bool swap : {false, true, false}) {
        SCOPED_TRACE(swap ? "swapped" : "shipped");
        ASSERT_TRUE(CapabilityLibraryService::GetInstance().LoadCapabilityLibrary(swap ? swapped : shipped));
        model->writeLog.clear();
        EQCopyPasteService::GetInstance().ResetPhysicalBand("S1", "PEQ", 3, false, true, true, true);
        std::map<std::string, std::string> written;
        for (const auto& write : model->writeLog)
            written[write.path] = write.value;
        // With the leaves swapped, "frequency" names the leaf Q, so 1000 is written to the path
        // ending in Q and the 4 meant for Q to the one ending in Frequency.
        EXPECT_EQ(written[Peq(3, "Frequency")], swap ? q : frequency);
        EXPECT_EQ(written[Peq(3, "Q")], swap ? frequency : q);
        EXPECT_EQ(written[Peq(3, "Slope")], ParameterService::NumberText(1));
        // Six writes: Group Enable, Frequency, Gain, Q, Slope and Type, with no Enable. operator[]
        // adds a missing key, so this must come after the lookups, where a path that was never
        // written would also raise the count.
        EXPECT_EQ(written.size(), 6u);
    }
}

TEST_F(EQBandDevicesTest, FiltersResetOnlyTheirFrequencyAndFlags)
{
    Speakers(1);
    struct Case {
        const char* type;
        const char* base;
        bool isDeallocation;
        double frequency;
    };
    // Unlike a PEQ band, a filter gets the same frequency whether it is freed or just reset: 20
    // for HPF and 20000 for LPF. The 700 set beforehand differs from both, so the reset has to
    // write to pass.
    for (const Case& c :
         {Case{"HPF", "/Audio/User/PEQ/HPF/", false, 20}, Case{"HPF", "/Audio/User/PEQ/HPF/", true, 20},
          Case{"LPF", "/Audio/User/PEQ/LPF/", true, 20000}, Case{"LPF", "/Audio/User/PEQ/LPF/", false, 20000}}) {
        const std::string base = c.base;
        SCOPED_TRACE(base + (c.isDeallocation ? " freed" : ""));
        Set("S1", base + "Frequency", "700");
        Set("S1", base + "Enable", "0");
        Set("S1", base + "Group Enable", "0");
        EQCopyPasteService::GetInstance().ResetPhysicalBand("S1", c.type, 1, false, true, true, c.isDeallocation);
        EXPECT_EQ(Number("S1", base + "Frequency"), c.frequency);
        // Enable was not asked for and keeps its 0, while group enable was and goes from 0 to 1.
        EXPECT_EQ(Number("S1", base + "Enable"), 0);
        EXPECT_EQ(Number("S1", base + "Group Enable"), 1);
    }
}

TEST_F(EQBandDevicesTest, AGoneSpeakerOrAnUnknownTypeWritesNothing)
{
    Speakers(1);
    model->writeLog.clear();
    // Speakers(1) made no S7, so the reset finds no speaker to write to.
    LogDelta gone("EQCopyPasteService::ResetPhysicalBand: Speaker not found for circuitS7", 'W');
    EQCopyPasteService::GetInstance().ResetPhysicalBand("S7", "PEQ", 1, true, true, true, true);
    EXPECT_EQ(gone.Count(), 1);
    EQCopyPasteService::GetInstance().ResetPhysicalBand("S1", "peq", 1, true, true, true, true);
    // Covers both calls, since the log was cleared before the first: the speaker that is gone and
    // the type in the wrong case.
    EXPECT_TRUE(model->writeLog.empty());
}

// ---- paths that need no library

TEST(EQBandPathsTest, PoolNamesAndActionGroupPaths)
{
    // These tests use no fixture, so the log capture has to be put in place here, before the first
    // line is logged.
    HLoggerOutput::Get();
    struct Pool {
        const char* type;
        const char* pool;
    };
    for (const Pool& p : {Pool{"PEQ", "peqBandPool"}, Pool{"HPF", "hpfBandPool"}, Pool{"LPF", "lpfBandPool"}})
        EXPECT_EQ(EQBandPoolService::GetBandPoolName(p.type).toStdString(), p.pool);
    // An unknown type is logged at level 'C', not as a warning like the failed path lookups. The
    // type's case matters here too.
    LogDelta invalid("EQBandPoolService::GetBandPoolName: Invalid band typepeq", 'C');
    EXPECT_TRUE(EQBandPoolService::GetBandPoolName("peq").isEmpty());
    EXPECT_EQ(invalid.Count(), 1);

    // The suffix is joined with an underscore; an empty one leaves the underscore out as well.
    EXPECT_EQ(EQBandPoolService::MakeAGPath("VENUE_GUID", "GroupEnable", "Number"), "AG/VENUE_GUID/GroupEnable_Number");
    EXPECT_EQ(EQBandPoolService::MakeAGPath("P_MAINS", "GroupEnable", ""), "AG/P_MAINS/GroupEnable");
    struct Band {
        const char* type;
        int32_t vb;
        const char* suffix;
        const char* path;
    };
    // The band number goes in for PEQ only, so LPF 1 and 2 share one path. The type is not
    // checked: "peq" is copied into the path and, not being "PEQ", gets no band part.
    for (const Band& b :
         {Band{"PEQ", 3, "Number", "AG/S/PEQ/Band 3/Gain_Number"}, Band{"PEQ", -1, "", "AG/S/PEQ/Band -1/Gain"},
          Band{"LPF", 1, "String", "AG/S/LPF/Gain_String"}, Band{"LPF", 2, "String", "AG/S/LPF/Gain_String"},
          Band{"peq", 3, "Number", "AG/S/peq/Gain_Number"}}) {
        SCOPED_TRACE(b.path);
        EXPECT_EQ(EQBandPoolService::MakeBandAGPath("S", b.type, b.vb, "Gain", b.suffix).toStdString(), b.path);
    }
}

TEST(EQBandPathsTest, AssignmentPathsOfTheRegistry)
{
    struct Case {
        QString path;
        const char* expected;
    };
    // The number is not checked for PEQ (25) and not used for HPF (7). An unknown type gives an
    // empty path. In a template only the first {INDEX} is replaced, so "B{INDEX}/{INDEX}" with 2
    // becomes "B2/{INDEX}", and one without a placeholder comes back unchanged.
    for (const Case& c : {
             Case{EQCircuitRegistry::GetActivePath("PEQ", 7), "/Audio/User/PEQ/Band 7/Active"},
             Case{EQCircuitRegistry::GetGroupIdPath("PEQ", 25), "/Audio/User/PEQ/Band 25/Group ID"},
             Case{EQCircuitRegistry::GetGroupNamePath("HPF", 7), "/Audio/User/PEQ/HPF/Group Name"},
             Case{EQCircuitRegistry::GetEnablePath("LPF", 1), "/Audio/User/PEQ/LPF/Enable"},
             Case{EQCircuitRegistry::GetEnablePath("hpf", 1), ""},
             Case{EQCircuitRegistry::BuildBandParameterPath("PEQ", 2, "B{INDEX}/{INDEX}", "h", "l"), "B2/{INDEX}"},
             Case{EQCircuitRegistry::BuildBandParameterPath("PEQ", 2, "fixed", "h", "l"), "fixed"},
         }) {
        EXPECT_EQ(c.path.toStdString(), c.expected);
    }
}

} // namespace
