#pragma once

#include "virtualbandstore.h"

#include <QString>

#include <cstddef>

class EQBandAllocationService;
class VenueModelExecutor;

// Mirrors every allocated read-write EQ band into the venue model's "venue/eq/groups", so that
// the allocation is saved and loaded with the venue, and rebuilds the band state from that tree
// after a load. Read-only copies are kept there too, by their own number and their parent band
// only: a load makes them anew from their parents, and the numbers they had keep every control
// addressed by path on the same physical band. One process-wide instance (GetInstance),
// registered once on the allocated store. Threads: the message-processing thread only (inside the
// store's changes); no lock.
class EQVDMSaveService : public IAllocatedVirtualBandStoreListener {
public:
    // What a restore reads at most; entries past them are skipped with a warning.
    static constexpr std::size_t MaxGroups = 10000;
    static constexpr std::size_t MaxBandTypes = 3;
    static constexpr std::size_t MaxBandsPerType = 24;
    static constexpr std::size_t MaxCircuitsPerBand = 10000;
    static constexpr std::size_t MaxReadOnlyBandsPerType = 24;

    // The program's one, built and installed by the start-up wiring; it lives until exit.
    static EQVDMSaveService& GetInstance();
    static void Install(EQVDMSaveService& instance);

    EQVDMSaveService(VenueModelExecutor& executor, EQBandAllocationService& bands);
    EQVDMSaveService(const EQVDMSaveService&) = delete;
    EQVDMSaveService& operator=(const EQVDMSaveService&) = delete;
    ~EQVDMSaveService() override = default;

    // Listens on the band allocation's allocated store; a second call changes nothing.
    void Initialize();
    // After a load or a new venue, with the band state cleared: the stored bands go back into the
    // allocated store (without being written again), then read-only copies, available bands and
    // every speaker's and user group's circuits are derived.
    void InitializeBandDataAfterFileLoad();

    void OnBandAdded(const VirtualBand& band, bool restoring) override;
    void OnBandRemoved(const VirtualBand& band) override;
    void OnAllBandsRemoved(const QString& groupId, const QString& bandType) override;
    void OnAssignmentSet(const VirtualBand& band, const PBAssignment& assignment) override;
    void OnAssignmentRemoved(const VirtualBand& band, const QString& circuitId) override;
    void OnParentVBNumberSet(const VirtualBand& band) override;

    static QString GroupsPath();
    static QString GroupPath(const QString& groupId);
    static QString BandTypePath(const QString& groupId, const QString& bandType);
    static QString BandPath(const QString& groupId, const QString& bandType, int32_t vbNumber);
    static QString CircuitsPath(const QString& groupId, const QString& bandType, int32_t vbNumber);
    static QString ReadOnlyBandsPath(const QString& groupId, const QString& bandType);
    static QString ReadOnlyBandPath(const QString& groupId, const QString& bandType, int32_t vbNumber);

private:
    // The group's and band type's entries, then the band's (read-write or read-only).
    void EnsureBandEntries(const VirtualBand& band);
    void WriteReadOnlyBand(const VirtualBand& band);
    void RemoveReadOnlyBandEntry(const QString& groupId, const QString& bandType, int32_t vbNumber);
    // The band type's entry goes once neither of its band maps holds anything.
    void PruneBandType(const QString& groupId, const QString& bandType);
    void WriteAssignment(const VirtualBand& band, const PBAssignment& assignment);
    // Removes the band's entry and then every parent it leaves empty.
    void RemoveBandEntry(const QString& groupId, const QString& bandType, int32_t vbNumber);
    void RemoveBandTypeEntry(const QString& groupId, const QString& bandType);

    // CircuitsPath of the band last written or emptied: a member's joining or leaving touches the
    // same few bands once per circuit.
    const QString& BandCircuitsPath(const VirtualBand& band);

    VenueModelExecutor& executor;
    EQBandAllocationService& bands;
    bool listening = false;
    struct LastCircuits {
        QString groupId;
        QString bandType;
        int32_t vbNumber = 0;
        QString path;
    } lastCircuits;
};
