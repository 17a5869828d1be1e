#include "discovery/discovery_settings.h"

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/address_v6.hpp>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace Quenta {

namespace {
// Stores a period with its limits; 0 gives `zeroMs` with 0 seconds.
int64_t StorePeriod(std::atomic<int64_t>& ms, std::atomic<int64_t>& seconds, int64_t value, int64_t zeroMs,
                    int64_t minimum, int64_t maximum)
{
    const int64_t previous = ms.load();
    if (value == 0) {
        ms.store(zeroMs);
        seconds.store(0);
        return previous;
    }
    const int64_t bounded = value < minimum ? minimum : (value > maximum ? maximum : value);
    ms.store(bounded);
    const auto whole = static_cast<int64_t>(static_cast<double>(bounded) / 1000.0);
    seconds.store(whole < 1 ? 1 : whole);
    return previous;
}
} // namespace

unsigned long DiscoverySettings::SetPort(const std::string& text)
{
    errno = 0;
    const unsigned long value = std::strtoul(text.c_str(), nullptr, 0);
    const auto low = static_cast<uint16_t>(value & 0xFFFFu);
    port.store(low == 0 ? kDiscoveryPort : low);
    return value;
}

int64_t DiscoverySettings::SetDiscoInterval(int64_t milliseconds)
{
    return StorePeriod(discoIntervalMs, discoIntervalS, milliseconds, 2000, 2000, 60000);
}

int64_t DiscoverySettings::SetKeepAliveDiscoInterval(int64_t milliseconds)
{
    return StorePeriod(keepAliveMs, keepAliveS, milliseconds, 1000, 1000, 60000);
}

int64_t DiscoverySettings::SetReplyTimeout(int64_t milliseconds)
{
    return StorePeriod(replyTimeoutMs, replyTimeoutS, milliseconds, 0, 1000, 60000);
}

int64_t DiscoverySettings::SetLockStepTimeout(int64_t milliseconds)
{
    return StorePeriod(lockStepMs, lockStepS, milliseconds, 0, 5000, 60000);
}

bool DiscoverySettings::SetMode(const std::string& mode, bool& becameController)
{
    bool isController = false, isRouter = false;
    if (mode == "device") {
    } else if (mode == "controller") {
        isController = true;
    } else if (mode == "router") {
        isController = true;
        isRouter = true;
    } else {
        return false;
    }
    const bool wasController = controller.exchange(isController);
    answerUdpDisco.store(true);
    router.store(isRouter);
    becameController = !wasController && isController;
    return true;
}

void DiscoverySettings::SetSendDiscoTargetAddress(const Address& address, uint16_t targetPort)
{
    std::lock_guard<std::mutex> lock(_lock);
    _sendDiscoTarget = address;
    _sendDiscoTargetPort = targetPort;
}

std::pair<DiscoverySettings::Address, uint16_t> DiscoverySettings::GetSendDiscoTarget() const
{
    std::lock_guard<std::mutex> lock(_lock);
    return {_sendDiscoTarget, _sendDiscoTargetPort};
}

void DiscoverySettings::SetClock(std::function<int64_t()> clock)
{
    std::lock_guard<std::mutex> lock(_lock);
    _clock = std::move(clock);
}

int64_t DiscoverySettings::Now() const
{
    std::function<int64_t()> clock;
    {
        std::lock_guard<std::mutex> lock(_lock);
        clock = _clock;
    }
    return clock ? clock() : static_cast<int64_t>(std::time(nullptr));
}

bool DiscoverySettings::SetSendDiscoTarget(const std::string& text)
{
    if (text.empty()) {
        SetSendDiscoTargetAddress(boost::asio::ip::address_v4::any(), kDiscoveryPort);
        return true;
    }
    std::string addressText = text;
    std::string portText;
    bool hasPort = false;
    if (!text.empty() && text.front() == '[') {
        // "[v6]" or "[v6]:port".
        const auto close = text.find(']');
        if (close == std::string::npos) {
            LogAtLevelWithText(LogLevel::Error, "QN2004E Invalid IP address", text);
            return false;
        }
        addressText = text.substr(1, close - 1);
        if (close + 1 < text.size()) {
            if (text[close + 1] != ':') {
                LogAtLevelWithText(LogLevel::Error, "QN2004E Invalid IP address", text);
                return false;
            }
            portText = text.substr(close + 2);
            hasPort = true;
        }
    } else {
        const auto colon = text.rfind(':');
        // More than one colon is a bare IPv6 address, without a port.
        if (colon != std::string::npos && text.find(':') == colon) {
            addressText = text.substr(0, colon);
            portText = text.substr(colon + 1);
            hasPort = true;
        }
    }

    boost::system::error_code error;
    Address address;
    const auto v6 = boost::asio::ip::make_address_v6(addressText, error);
    if (!error) {
        address = v6;
    } else {
        const auto v4 = boost::asio::ip::make_address_v4(addressText, error);
        if (error) {
            LogAtLevelWithText(LogLevel::Error, "QN2004E Invalid IP address", addressText);
            return false;
        }
        address = v4;
    }

    uint16_t targetPort = kDiscoveryPort;
    if (hasPort) {
        std::size_t i = 0;
        while (i < portText.size() && std::isspace(static_cast<unsigned char>(portText[i])))
            ++i;
        bool negative = false;
        if (i < portText.size() && (portText[i] == '+' || portText[i] == '-'))
            negative = portText[i++] == '-';
        const std::size_t digitsStart = i;
        uint64_t value = 0;
        bool overflow = false;
        for (; i < portText.size() && std::isdigit(static_cast<unsigned char>(portText[i])); ++i) {
            value = value * 10 + static_cast<uint64_t>(portText[i] - '0');
            if (value > 0xffffffffULL) {
                overflow = true;
                break;
            }
        }
        if (i == digitsStart || overflow) {
            LogAtLevelWithText(LogLevel::Error, "QN2006E Invalid port", portText);
            return false;
        }
        if (negative)
            value = (0x100000000ULL - value) & 0xffffffffULL;
        if (value >= 65536) {
            LogAtLevelWithText(LogLevel::Error, "QN2005E Port out of range", portText);
            return false;
        }
        targetPort = static_cast<uint16_t>(value);
    }
    SetSendDiscoTargetAddress(address, targetPort);
    return true;
}

} // namespace Quenta
