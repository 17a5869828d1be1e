#pragma once
// The EQ band allocation installed in the venue abstract layer over the venue services fixture:
// speakers with devices, device values read back, and the invariant check after a step. Each case
// runs twice in a process of its own (see venueservicesfixture.h).

#include "eq/eqbandallocationservice.h"

#include "eqinvariants.h"
#include "venueservicesfixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace EQTest {

inline const QString VenueId = QStringLiteral("VENUE_GUID");

inline std::vector<int32_t> Numbers(const std::vector<VirtualBand>& bands)
{
    std::vector<int32_t> numbers;
    for (const VirtualBand& band : bands)
        numbers.push_back(band.vbNumber);
    return numbers;
}

inline std::vector<int32_t> Range(int32_t first, int32_t last)
{
    std::vector<int32_t> numbers;
    for (int32_t n = first; n <= last; ++n)
        numbers.push_back(n);
    return numbers;
}

// The physical band of the circuit in the band, 0 when it has none.
inline int32_t PBOf(const VirtualBand& band, const QString& circuit)
{
    for (const PBAssignment& a : band.assignments)
        if (a.circuitId == circuit)
            return a.physicalIndex;
    return 0;
}

inline std::string Faults(const std::vector<std::string>& faults)
{
    std::string text;
    for (const std::string& fault : faults)
        text += fault + "\n";
    return text;
}

class EQBandsFixture : public VenueServicesTest::VenueServicesFixture {
protected:
    void SetUp() override
    {
        VenueServicesFixture::SetUp();
        eq().ClearAllState();
        InstallEQBandAllocation(eq(), layer());
    }
    void TearDown() override
    {
        eq().ClearAllState();
        VenueServicesFixture::TearDown();
    }
    static EQBandAllocationService& eq() { return EQBandAllocationService::GetInstance(); }
    AvailableVirtualBandStore& available() { return eq().GetAvailableBandStore(); }
    AllocatedVirtualBandStore& allocated() { return eq().GetAllocatedBandStore(); }

    VALSpeakerPtr Add(const VALPositionPtr& position, const QString& id, SectionType section = SectionType::MAINS)
    {
        VALSpeakerPtr speaker = position->AddSpeaker(id, section, "POINT-MODEL-A", "Speaker " + id, true);
        circuits.append(id);
        return speaker;
    }
    std::string Device(const QString& circuit, int32_t band, const char* leaf, const char* format = "string")
    {
        return model->Value(circuit.toStdString(), PBPath("PEQ", band, leaf), format);
    }
    double DeviceNumber(const QString& circuit, int32_t band, const char* leaf)
    {
        return std::stod(Device(circuit, band, leaf, "number"));
    }
    void ExpectInvariants(const std::string& when)
    {
        const std::vector<std::string> faults = CheckInvariants(eq(), *model, circuits);
        EXPECT_TRUE(faults.empty()) << when << ":\n" << Faults(faults);
    }

    QStringList circuits;
};

} // namespace EQTest
