#pragma once
// The driver as the services' benchmarks need it: the last line a service built is kept instead
// of being sent, and work for the I/O thread runs at once on the calling thread.

#include "qlink/messages/message.h"
#include "qlink/services/service_base.h"
#include "qlink/transport/connection_result.h"

#include <functional>
#include <string>

class LineSink : public Quenta::IServiceDriver {
public:
    void BuildAndSendMessage(Quenta::Socket*, Quenta::Message& message, bool request) override
    {
        line = message.Build(request);
    }
    void BuildAndSendMessageDelayed(Quenta::Socket*, Quenta::Message& message, bool request) override
    {
        line = message.Build(request);
    }
    void BuildAndSendToSender(Quenta::Socket*, Quenta::Message& message, bool request) override
    {
        line = message.Build(request);
    }
    Quenta::ObserverSignal<Quenta::ConnectionResult>& ConnectionResultSignal() override { return signal; }
    bool IsOwnEndpoint(const boost::asio::ip::address&, unsigned short) override { return false; }
    bool IsLocalMacAddress(const std::string&) override { return false; }
    void OnStorageValueChanged(const std::string&, const std::string&) override {}
    void RunOnIoThread(std::function<void()> work) override { work(); }

    std::string line;
    Quenta::ObserverSignal<Quenta::ConnectionResult> signal;
};
