#pragma once

#include "SGF/sgfjsonutil.h"
#include "SGF/sgfvenue.h"

#include "venue/VenueLogic/AbstractLayer/valtypes.h"

#include <QStringList>

#include <array>
#include <string>

class SgfDesignCorrelation;

// The design's DSP values onto one speaker's device: ambient temperature, the group, array and
// speaker levels of gain and delay (the group's only from documents of 2.1 on), the preset's
// crossover, mode and orientation, and the array calibration. Reads the loaded design's version;
// keeps nothing. Owned by the SGF import coordinator; message-processing thread.
class SgfSpeakerDsp {
public:
    SgfSpeakerDsp(const SgfDesignCorrelation& design, const SgfVenue& venue) : design(design), venue(venue) {}

    // Everything an import writes; gain and delay only where the range checks let them.
    void ApplySpeakerDsp(const VALSpeakerPtr& speaker, const SgfPosition& position, const SgfSpeaker& designSpeaker,
                         const SgfSystemGroup& group, int groupType, bool applyGain, bool applyDelay);
    // The categories a refresh chose: "Gain", "Delay", "Calibration", "Preset", "Atmospheric
    // Settings".
    void ApplySelectedSpeakerDsp(const VALSpeakerPtr& speaker, const SgfPosition& position,
                                 const SgfSpeaker& designSpeaker, const SgfSystemGroup& designGroup, int groupType,
                                 const QStringList& selection);
    void ApplyAtmosphericParameters(const std::string& guid, const SgfPosition& position);
    void ApplyGainParameters(const std::string& guid, const SgfPosition& position, const SgfSpeaker& designSpeaker,
                             const SgfSystemGroup& group);
    void ApplyDelayParameters(const std::string& guid, const SgfPosition& position, const SgfSpeaker& designSpeaker,
                              const SgfSystemGroup& group);
    void ApplyPresetParameters(const VALSpeakerPtr& speaker, const SgfSpeaker& designSpeaker, int groupType);
    void ApplyCalibrationParameters(const std::string& guid, const SgfPosition& position,
                                    const SgfSpeaker& designSpeaker);

private:
    // Three levels of gain or delay onto one device.
    void ApplyLevels(const std::string& guid, const std::array<const char*, 3>& paths,
                     const std::array<double, 3>& values);
    void SetNumber(const std::string& guid, const char* path, double value);
    void SetText(const std::string& guid, const char* path, const std::string& value);

    const SgfDesignCorrelation& design;
    const SgfVenue& venue;
};
