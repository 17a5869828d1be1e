#pragma once

#include "laws/controllaw.h"

#include <list>
#include <string>

namespace Veyra {

// A two-state switch with its own pair of words ("Off"/"On", "Closed"/"Open"), the first
// for false. Owned by the ControlLawTable; read-only afterwards.
class OnOffControlLaw : public ControlLaw<bool> {
public:
    explicit OnOffControlLaw(const std::list<std::string>& labels);

    // The labels compared exactly, in order: the first is false, any later one true.
    AnyValue valueFromString(const std::string& text) const override;
    std::string toString(const bool& value, const bool& lo, const bool& hi, bool useMinOut, bool useMaxOut,
                         const StringFormat& format) const override;
    // The labels (or "off"/"on") in any mix of case, else the plain boolean reading.
    bool fromString(const std::string& text) const override;
    bool acceptsText(const std::string& text) const override;

private:
    // Which of the two words the text is, ignoring case; false when neither.
    bool matchWord(const std::string& text, bool& result) const;
};

} // namespace Veyra
