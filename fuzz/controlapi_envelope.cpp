// WebSocket text frames from the page (or any program holding the secret), as a connection of the
// control API takes them: the frame read as one request or a batch, each request's envelope
// checked by the dispatcher and routed to its topic's handler, with the handlers of the program's
// topics ("PARAMETER", "VEYRA", "DEVICE_DISCOVERY", "ACTION_GROUP", "SYNC", "QNLOG") registered as
// at start-up over a model of loudspeakers in memory. Each input is one connection's life: it
// connects, sends its frames (one per line), and goes, and every handler forgets it.
#include "controlapi/internaleventbus.h"
#include "controlapi/parameters/parameterservice.h"
#include "controlapi/parameters/parametersourceregistry.h"
#include "controlapi/parameters/parametersubscriptionengine.h"
#include "fuzzfolder.h"
#include "fuzztarget.h"
#include "venue/capabilities.h"

#include "topichandlers/actiongrouphandler.h"
#include "topichandlers/device_discovery_handler.h"
#include "topichandlers/param_handler.h"
#include "topichandlers/qnloghandler.h"
#include "topichandlers/synchandler.h"
#include "topichandlers/veyrahandler.h"

#include "controlapi/client.h"
#include "controlapi/clientmanager.h"
#include "controlapi/controlapiserver.h"
#include "controlapi/nimbrelcontroller.h"
#include "controlapi_testsupport/memorymodel.h"
#include "devicelogstore/logstore/logstore.h"
#include "testsupport/qttestapp.h"
#include "venue_testsupport/wiredservices.h" // the venue services its handlers ask for

#include <QList>

#include <memory>
#include <string>

namespace {

// The connection id the server's greeting gave the page; the corpus's requests name it.
const std::string ConnectionId = "fuzz-connection";

struct Topics {
    HandlerMap handlers;
    std::shared_ptr<NimbrelController> dispatcher;
    std::shared_ptr<Veyra::LogStore> store;
};

Topics& Wired()
{
    static Topics topics = [] {
        CoreTest::EnsureGuiApp();
        Fuzz::ProcessFolder();

        ControlApiServer& server = ControlApiServer::GetInstance();
        auto model = std::make_unique<ControlApiTest::MemoryModel>();
        model->AddDevice("dev-1", "Left 1",
                         {{"/configuration/device/name", "Left 1"}, {"/Speaker/Mode", "1"}, {"/audio/gain", "-3"}});
        model->AddDevice("dev-2", "Right 1", {{"/configuration/device/name", "Right 1"}});
        server.SetModelInterface(std::move(model));

        Topics made;
        ParamHandler::GetInstance().Initialize(
            server, {ParameterSourceRegistry::GetInstance(), ParameterSubscriptionEngine::GetInstance(),
                     ParameterService::GetInstance(), InternalEventBus::GetInstance()});
        VeyraHandler::GetInstance().Initialize(server, Capabilities::GetInstance(), InternalEventBus::GetInstance(),
                                               QString::fromUtf8(MALVENT_RESOURCES_DIR),
                                               ":/device-definitions/capability-library.json");
        DeviceDiscoveryHandler::GetInstance().Initialize(server);
        ActionGroupHandler::GetInstance().Register(server, ActionGroupExecutor::GetInstance());
        QNLogHandler::GetInstance().Initialize(server);
        SyncHandler::GetInstance().Initialize(server);
        made.store = Veyra::LogStore::Create((Fuzz::ProcessFolder() / "qnlog.db").string());
        QNLogHandler::GetInstance().SetLogStore(made.store);
        made.handlers = {
            {"PARAMETER", &ParamHandler::GetInstance()},
            {"VEYRA", &VeyraHandler::GetInstance()},
            {"DEVICE_DISCOVERY", &DeviceDiscoveryHandler::GetInstance()},
            {"ACTION_GROUP", &ActionGroupHandler::GetInstance()},
            {"QNLOG", &QNLogHandler::GetInstance()},
            {"SYNC", &SyncHandler::GetInstance()},
        };
        made.dispatcher = std::make_shared<NimbrelController>(server.GetClientManager(), made.handlers);
        return made;
    }();
    return topics;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Wired();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Topics& topics = Wired();
    ClientManager& clients = ControlApiServer::GetInstance().GetClientManager();
    // The connection without a socket: what it would send is taken and dropped each tick.
    std::shared_ptr<Client> client = Client::Create(nullptr, ConnectionId, topics.dispatcher, nullptr);
    clients.RegisterClient(ConnectionId, client);

    const QList<QByteArray> frames =
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)).split('\n');
    for (const QByteArray& frame : frames) {
        client->ReceiveData(QString::fromUtf8(frame));
        client->ProcessReceiveQueue();
        client->TransmitBatch();
    }

    // The connection goes: every handler drops what it kept for it, as the server has them do.
    for (const auto& [topic, handler] : topics.handlers)
        handler->ClientDisconnected(ConnectionId);
    client->TransmitBatch();
    clients.RemoveClient(ConnectionId);
    client.reset();
    CoreTest::Pump();
    return 0;
}
