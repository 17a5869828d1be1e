#pragma once

#include "messages/message_map.h"
#include "services/service_base.h"

#include <map>
#include <string>

namespace Quenta {

// Owns the word "list" for the whole driver: reads every "list" line's list name, turns the
// message into that list's own class and hands it to the service registered for the name, as if
// the service had received it itself. Created and owned by the driver; its table is filled during
// initialisation and only read afterwards, and OnSignal runs on the driver's I/O thread.
class ListCommandRouter : public IGiveMessageMapToMessageReceiver, public ISignalObserver<MessageSignalData> {
public:
    // Without a driver no error answer is sent.
    explicit ListCommandRouter(IServiceDriver* driver);
    ~ListCommandRouter() override;
    ListCommandRouter(const ListCommandRouter&) = delete;
    ListCommandRouter& operator=(const ListCommandRouter&) = delete;

    void GiveMessageMap(ICombineMessageSignalMaps* receiver) override;
    // Replaces an earlier handler of the name; nothing when either is null. Names are matched
    // byte for byte; the observer is not owned and must outlive the router's deliveries.
    void RegisterListHandler(const char* name, ISignalObserver<MessageSignalData>* observer);
    void OnSignal(MessageSignalData& data) override;

    MessageSignal& ListSignal() { return listSignal; }

private:
    // Answers a request with "error" {"message": text}; a reply is never answered.
    void SendErrorReply(MessageSignalData& data, const std::string& text);

    IServiceDriver* const driver;
    MessageSignal listSignal;
    MessageMap messageMap;
    ObserverConnection<MessageSignalData> listConnection;
    std::map<std::string, ISignalObserver<MessageSignalData>*> listHandlers;
};

} // namespace Quenta
