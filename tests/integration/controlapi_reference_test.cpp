// The control API's reference (docs/control-api.md) names every command of every topic as the
// handlers' own command tables have it, and no command they do not take: a command added to a
// table without its entry in the reference, or an entry left behind, fails here.
#include "cloudupdate/cloud_update_handler.h"
#include "files/SGF/sgfimportcoordinator.h"
#include "files/SGF/sgfimporthandler.h"
#include "files/filemanagementhandler.h"
#include "files/qtfilesysteminterface.h"
#include "topichandlers/actiongrouphandler.h"
#include "topichandlers/device_discovery_handler.h"
#include "topichandlers/param_handler.h"
#include "topichandlers/qnloghandler.h"
#include "topichandlers/synchandler.h"
#include "topichandlers/venuemodelhandler.h"
#include "topichandlers/venuestructurehandler.h"
#include "topichandlers/veyrahandler.h"
#include "utils/loadangularview.h"
#include "venue/VenueLogic/AbstractLayer/venueabstractlayer.h"
#include "venue/VenueLogic/Capabilities/capabilitylibraryservice.h"
#include "venuestructure/GroupRelations/grouprelationbuilder.h"
#include "venuestructure/GroupRelations/grouprelationservice.h"
#include "venuestructure/Structure/venuestructurecoordinator.h"

#include "controlapi/controlapiserver.h"
#include "controlapi/parameters/parameterservice.h"
#include "testsupport/qttestapp.h"
#include "testsupport/tempfolder.h"
#include "venue_testsupport/wiredservices.h" // the venue services the handlers ask for

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

using Commands = std::set<std::string>;

// The reference's topics ("## Topic `NAME`") and the commands of each ("### `NAME`").
std::map<std::string, Commands> ReferenceTopics()
{
    // EXPECT rather than ASSERT, since gtest's fatal assertions need a function returning void.
    // With an unreadable file the loop reads nothing, the map comes back empty, and the caller
    // stops at its first topic.
    std::ifstream file(MALVENT_CONTROL_API_REFERENCE);
    EXPECT_TRUE(file) << "cannot read " << MALVENT_CONTROL_API_REFERENCE;
    // The trailing \s* lets a heading end in blanks or a carriage return. Names may hold capitals
    // and underscores only, so a digit or a lower-case letter keeps a heading from matching.
    const std::regex topicHeading(R"(^## Topic `([A-Z_]+)`\s*$)");
    const std::regex commandHeading(R"(^### `([A-Z_]+)`\s*$)");
    std::map<std::string, Commands> topics;
    std::string current;
    std::string line;
    std::smatch match;
    while (std::getline(file, line)) {
        // Each second-level heading closes the topic before it, including one that names no topic,
        // which leaves current empty. A "### " line does not get in here, as its third character
        // is '#', not a space.
        if (line.rfind("## ", 0) == 0)
            current = std::regex_match(line, match, topicHeading) ? match[1].str() : std::string();
        // The bare lookup creates the entry, so a topic with no commands under it still appears in
        // the result.
        if (std::regex_match(line, match, topicHeading))
            topics[current];
        else if (std::regex_match(line, match, commandHeading)) {
            EXPECT_FALSE(current.empty()) << "a command outside a topic: " << line;
            // A set would swallow a repeated heading silently; the flag insert returns is what
            // shows it.
            EXPECT_TRUE(topics[current].insert(match[1].str()).second)
                << current << " lists " << match[1].str() << " twice";
        }
    }
    return topics;
}

// Order and repeats are dropped, so a name listed twice in a handler's table is not noticed here.
Commands AsSet(const std::vector<std::string>& names)
{
    return Commands(names.begin(), names.end());
}

TEST(ControlApiReference, NamesEveryCommandOfEveryHandlerAndNoOther)
{
    CoreTest::EnsureGuiApp();
    TestSupport::TempFolder folder;
    const QString data = QString::fromStdString((folder / "data").string());
    const QString documents = QString::fromStdString((folder / "documents").string());
    // The handlers the program makes itself, made here without their partners: only their tables
    // are asked for.
    auto* files = new QtFileSystemInterface(data, documents, nullptr);
    LoadAngularView view;
    ControlApiServer& server = ControlApiServer::GetInstance();
    FileManagementHandler fileManagement(server, data, documents, files, &view, nullptr, nullptr, nullptr);
    // Declared ahead of the handler that is given it, and so destroyed after it.
    SgfImportCoordinator designs(SgfVenue{VenueAbstractLayer::GetInstance(), ParameterService::GetInstance(),
                                          VenueStructureCoordinator::GetInstance(), GroupRelationBuilder::GetInstance(),
                                          GroupRelationService::GetInstance(),
                                          CapabilityLibraryService::GetInstance()});
    SgfImportHandler sgfImport(server, designs, documents, files);
    VenueModelHandler venue(VenueModelExecutor::GetInstance());

    // Every topic the program registers, with its handler.
    const std::map<std::string, const MessageHandler*> handlers{
        {"FILE_MANAGEMENT", &fileManagement},
        {"SGF_IMPORT", &sgfImport},
        {"PARAMETER", &ParamHandler::GetInstance()},
        {"VEYRA", &VeyraHandler::GetInstance()},
        {"DEVICE_DISCOVERY", &DeviceDiscoveryHandler::GetInstance()},
        {"ACTION_GROUP", &ActionGroupHandler::GetInstance()},
        {"QNLOG", &QNLogHandler::GetInstance()},
        {"SYNC", &SyncHandler::GetInstance()},
        {"VENUE_STRUCTURE", &VenueStructureHandler::GetInstance()},
        {"CLOUD_UPDATER", &CloudUpdateHandler::GetInstance()},
        {"VENUE", &venue},
    };

    const std::map<std::string, Commands> reference = ReferenceTopics();
    for (const auto& [topic, handler] : handlers) {
        SCOPED_TRACE(topic);
        const Commands code = AsSet(handler->CommandNames());
        // An empty table would let the first loop below pass without comparing anything. Being
        // fatal, this ends the whole test, not just the round for this topic.
        ASSERT_FALSE(code.empty()) << "the handler of " << topic << " names no commands";
        const auto found = reference.find(topic);
        // Fatal because found is dereferenced below.
        ASSERT_NE(found, reference.end()) << "the reference has no section for " << topic;
        // Both directions are needed: with a table of A and B and a section of B and C, this loop
        // reports A and the next one C. EXPECT lets one run list every difference.
        for (const std::string& command : code)
            EXPECT_TRUE(found->second.count(command)) << "the reference does not describe " << topic << " " << command;
        for (const std::string& command : found->second)
            EXPECT_TRUE(code.count(command))
                << "the reference describes " << topic << " " << command << ", which the handler does not take";
    }
    // The loop above walks the handlers only, so a section left behind for a topic without one
    // would go unseen but for this.
    for (const auto& [topic, commands] : reference)
        EXPECT_TRUE(handlers.count(topic)) << "the reference describes a topic no handler takes: " << topic;
}

// The check above reads the reference's headings: a heading in another form would hide a command
// from it.
TEST(ControlApiReference, EveryCommandHeadingHasTheFormTheCheckReads)
{
    std::ifstream file(MALVENT_CONTROL_API_REFERENCE);
    ASSERT_TRUE(file);
    // Has to accept the same headings as commandHeading in ReferenceTopics; if the two drift
    // apart, this test no longer vouches for what the other reads.
    const std::regex command(R"(^### `[A-Z_]+`\s*$)");
    std::string line;
    int headings = 0;
    while (std::getline(file, line)) {
        // Looser than the pattern on purpose: "### `NAME` (old)" gets past this prefix and then
        // fails the match, while "### Notes" is skipped as no command.
        if (line.rfind("### `", 0) != 0)
            continue;
        ++headings;
        EXPECT_TRUE(std::regex_match(line, command)) << line;
    }
    // Without a floor, a reference with no such headings would pass, the loop having checked
    // nothing. At least 151 are needed, so cutting the commands down to 150 fails here too.
    EXPECT_GT(headings, 150);
}

} // namespace
