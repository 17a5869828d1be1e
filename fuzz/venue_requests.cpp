// The page's venue requests through the control API's dispatcher to the venue's topics: each line
// of the input is one request, the "data" of a "VENUE_STRUCTURE" request, or a whole request of
// its own topic when it names one ("VENUE"). Behind them the venue as start-up wires it: the model
// from the shipped schema, every venue service, the action groups and the EQ system, over
// simulated loudspeakers of the object model. Each input starts from a new venue and ends with
// its connection gone, the venue let go and the model client stopped, so that what one input built
// is freed before the next and no model thread outlives the last input into the process's exit.
#include "fuzzfolder.h"
#include "fuzztarget.h"

#include "topichandlers/venuemodelhandler.h"
#include "topichandlers/venuestructurehandler.h"
#include "topichandlers_testsupport/structuretopicfixture.h"

#include "eq/eqsystemcoordinator.h"
#include "venue/VenueDataModel/venuemodelexecutor.h"
#include "venue/VenueLogic/AbstractLayer/venueabstractlayer.h"
#include "venue/VenueLogic/Capabilities/capabilitylibraryservice.h"

#include "controlapi/client.h"
#include "controlapi/clientmanager.h"
#include "controlapi/controlapiserver.h"
#include "controlapi/nimbrelcontroller.h"
#include "modelclient_testsupport/veyradevicemodel.h"
#include "testsupport/qttestapp.h"
#include "venue_testsupport/amptables.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

#include <memory>
#include <string>

namespace {

const std::string ConnectionId = "fuzz-connection";

struct Venue {
    std::unique_ptr<VenueServicesTest::AmpTables> tables;
    std::unique_ptr<VenueModelHandler> venueModel;
    HandlerMap handlers;
    std::shared_ptr<NimbrelController> dispatcher;
};

Venue& Program()
{
    static Venue venue = [] {
        CoreTest::EnsureGuiApp();
        Fuzz::ProcessFolder();
        Venue made;
        Fuzz::Expect(CapabilityLibraryService::GetInstance().LoadCapabilityLibrary(StructureTopicTest::LibraryRoot()),
                     "the shipped capability library does not load");
        made.tables = std::make_unique<VenueServicesTest::AmpTables>(StructureTopicTest::LibraryRoot());
        made.venueModel = std::make_unique<VenueModelHandler>(VenueModelExecutor::GetInstance());
        made.handlers = {{"VENUE_STRUCTURE", &VenueStructureHandler::GetInstance()}, {"VENUE", made.venueModel.get()}};
        made.dispatcher =
            std::make_shared<NimbrelController>(ControlApiServer::GetInstance().GetClientManager(), made.handlers);
        return made;
    }();
    return venue;
}

// One line: a "VENUE_STRUCTURE" request's data, or a request naming its own topic.
QJsonObject Request(const QByteArray& line)
{
    const QJsonObject object = QJsonDocument::fromJson(line).object();
    QJsonObject request{{"connectionId", QString::fromStdString(ConnectionId)}, {"commandId", "1"}};
    if (object.contains("topic")) {
        request.insert("topic", object.value("topic"));
        request.insert("data", object.value("data"));
    } else {
        request.insert("topic", "VENUE_STRUCTURE");
        request.insert("data", object);
    }
    return request;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Program();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Venue& venue = Program();
    ControlApiServer& server = ControlApiServer::GetInstance();
    server.SetModelInterface(std::make_unique<VenueServicesTest::VeyraDeviceModel>());
    StructureTopicTest::WireVenueAsAtStartUp(Fuzz::ProcessFolder(), *venue.tables);
    Fuzz::Expect(EQSystemCoordinator::GetInstance().GetEQActionGroupManager() != nullptr, "the venue is not wired");

    std::shared_ptr<Client> client = Client::Create(nullptr, ConnectionId, venue.dispatcher, nullptr);
    server.GetClientManager().RegisterClient(ConnectionId, client);
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const QByteArray& line : bytes.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        QJsonObject reply;
        venue.dispatcher->HandlePost(reply, Request(line), ConnectionId);
        Fuzz::Note(QJsonDocument(reply).toJson(QJsonDocument::Compact).left(300).toStdString());
        client->TransmitBatch();
    }

    for (const auto& [topic, handler] : venue.handlers)
        handler->ClientDisconnected(ConnectionId);
    client->TransmitBatch();
    server.GetClientManager().RemoveClient(ConnectionId);
    client.reset();
    StructureTopicTest::UnwireVenue();
    VenueModelExecutor::GetInstance().Shutdown();
    server.SetModelInterface(nullptr);
    CoreTest::Pump();
    return 0;
}
