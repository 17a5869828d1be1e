#include "services/list_command_router.h"

#include "messages/device_state_messages.h"
#include "messages/exec_messages.h"
#include "messages/list_messages.h"
#include "util/json_text.h"

namespace Quenta {

ListCommandRouter::ListCommandRouter(IServiceDriver* driver_) : driver(driver_)
{
    messageMap.Insert(MessageMapEntry("list", &listSignal, [] { return std::make_unique<ListCommand>(); }));
    listConnection.Connect(listSignal, this);
}

ListCommandRouter::~ListCommandRouter() = default;

void ListCommandRouter::GiveMessageMap(ICombineMessageSignalMaps* receiver)
{
    GiveEntriesTo(messageMap, receiver);
}

void ListCommandRouter::RegisterListHandler(const char* name, ISignalObserver<MessageSignalData>* observer)
{
    if (name && observer)
        listHandlers[name] = observer;
}

void ListCommandRouter::OnSignal(MessageSignalData& data)
{
    const Message* carried = data.Command();
    if (!carried || AsciiLower(carried->CommandName()) != "list")
        return;
    const char* command = carried->GetParameter(PARAM_COMMAND);
    if (!command) {
        SendErrorReply(data, std::string(Message::GetStringFromParam(PARAM_COMMAND)) + " missing");
        return;
    }
    const std::string name = command;
    const auto handler = listHandlers.find(name);
    if (handler == listHandlers.end()) {
        SendErrorReply(data, "Unrecognized list option.");
        return;
    }

    std::unique_ptr<Message> list;
    if (name == "discovered")
        list = std::make_unique<ListCommandDiscovered>();
    else if (name == "publishers")
        list = std::make_unique<ListPublishers>();
    else if (name == "presets")
        list = std::make_unique<ListPresets>();
    else
        return;
    list->SetIsReply(carried->GetIsReply());
    // The handler answers with the header it finds, so the request's travels with it.
    list->SetMessageForwardInfo(carried->GetMessageForwardInfo());

    const auto* received = dynamic_cast<const ListCommand*>(carried);
    if (name == "discovered" && carried->GetIsReply() && received) {
        // A failure leaves the endpoints read so far.
        std::string error;
        list->FromNetworkFormat(false, "@list " + received->ParameterText(), error);
    } else {
        list->SetParameter(PARAM_COMMAND, name.c_str());
        for (const MessageParameter& parameter : carried->GetParameters())
            if (parameter.ParameterName() != PARAM_COMMAND)
                list->SetParameter(parameter.ParameterName(), parameter.ParameterValue(0));
    }
    data.ReplaceCommand(std::move(list));
    handler->second->OnSignal(data);
}

void ListCommandRouter::SendErrorReply(MessageSignalData& data, const std::string& text)
{
    const Message* carried = data.Command();
    if (!driver || !carried || carried->GetIsReply())
        return;
    ErrorReply reply;
    reply.SetParameter(PARAM_MESSAGE, text.c_str());
    driver->BuildAndSendMessage(static_cast<Socket*>(data.Source()), reply, false);
}

} // namespace Quenta
