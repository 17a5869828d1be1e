#include "transport/admissiongate.h"

#include "transport/lineframer.h"

#include <limits>

namespace Quenta {

bool AdmissionGate::AllowedBeforeAuthentication(const std::string& word, bool encrypted)
{
    if (word == "starttls" || word == "@starttls" || word == "@error" || word == "@unrecognized")
        return true;
    if (!encrypted)
        return false;
    return word == "authenticate" || word == "@authenticate" || word == "setverificationcode" ||
           word == "@setverificationcode";
}

void AdmissionGate::Authenticated(bool on)
{
    _authenticated.store(on);
    if (!on)
        _makerAuthenticated.store(false);
}

void AdmissionGate::MakerAuthenticated(bool on)
{
    _makerAuthenticated.store(on);
    if (on)
        _authenticated.store(true);
}

void AdmissionGate::SetNegotiatedBlockSize(uint64_t blockSize)
{
    // The size comes from the peer; the sum must not wrap around into a tiny limit.
    constexpr uint64_t kLargest = std::numeric_limits<uint64_t>::max();
    _negotiatedMaxLine.store(blockSize > kLargest - LineFramer::kLineOverhead ? kLargest
                                                                              : blockSize + LineFramer::kLineOverhead);
}

uint64_t AdmissionGate::LineLimit(bool openedHere) const
{
    if (const uint64_t negotiated = _negotiatedMaxLine.load())
        return negotiated;
    // A peer that connected to us is held short until it authenticates; a device this side chose
    // to connect to answers with whole parameter trees, on plain links too, yet no line of a
    // device is near the framer's own bound.
    if (openedHere)
        return kDeviceMaxLine;
    return _authenticated.load() ? LineFramer::kDefaultMaxLine : kUnauthenticatedMaxLine;
}

} // namespace Quenta
