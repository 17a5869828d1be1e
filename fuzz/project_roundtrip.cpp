// Project files (.malv) as the program opens them: loaded by the real save supervisor into the
// venue as start-up wires it (every venue service, the EQ system, simulated loudspeakers of the
// object model), with the project file check and the migrations of older versions on the way.
// The promise: what loads, saves, and what it saves loads back. Each input starts from a new
// venue in a folder of its own.
#include "fuzzfolder.h"
#include "fuzztarget.h"

#include "files/SaveLoadCoordinator/savesupervisor.h"
#include "files/file_dialogs.h"
#include "files/fileinfo.h"
#include "files/qtfilesysteminterface.h"

#include "topichandlers_testsupport/structuretopicfixture.h"

#include "venue/VenueDataModel/venuedatamodel.h"
#include "venue/VenueDataModel/venuemodelexecutor.h"
#include "venue/VenueLogic/Capabilities/capabilitylibraryservice.h"
#include "venue/capabilities.h"
#include "venuestructure/Structure/venuestructurecoordinator.h"

#include "controlapi/controlapiserver.h"
#include "modelclient_testsupport/veyradevicemodel.h"
#include "testsupport/qttestapp.h"
#include "venue_testsupport/amptables.h"
#include "venue_testsupport/capabilitytestsupport.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

// The venue as the program's start-up hands it to the save supervisor.
SaveSupervisor::Venue ProcessVenue()
{
    return {VenueModelExecutor::GetInstance(), VenueDataModel::GetInstance(), VenueStructureCoordinator::GetInstance(),
            Capabilities::GetInstance()};
}

struct Program {
    std::unique_ptr<VenueServicesTest::AmpTables> tables;
    std::unique_ptr<QtFileSystemInterface> files;
    fs::path documents;
};

Program& Wired()
{
    static Program program = [] {
        CoreTest::EnsureGuiApp();
        Program made;
        const fs::path root = Fuzz::ProcessFolder();
        made.documents = root / "documents";
        fs::create_directories(made.documents);
        Fuzz::Expect(CapabilityLibraryService::GetInstance().LoadCapabilityLibrary(StructureTopicTest::LibraryRoot()),
                     "the shipped capability library does not load");
        Capabilities::GetInstance().LoadCapabilities(CapabilityTest::ShippedLibraryPath(),
                                                     QString::fromStdString(VenueServicesTest::ResourcesDir()));
        made.tables = std::make_unique<VenueServicesTest::AmpTables>(StructureTopicTest::LibraryRoot());
        // No shell: without a QML engine the file access makes no splash card.
        made.files = std::make_unique<QtFileSystemInterface>(QString::fromStdString((root / "data").string()),
                                                             QString::fromStdString(made.documents.string()), nullptr);
        // No dialog ever opens: every one that would is answered with a cancel.
        made.files->setFileDialogs(std::make_unique<ScriptedFileDialogs>());
        return made;
    }();
    return program;
}

FileInfo Named(const fs::path& folder, const char* name)
{
    FileInfo info;
    info.path = QString::fromStdString(folder.string());
    info.name = QString::fromLatin1(name);
    return info;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Wired();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Program& program = Wired();
    ControlApiServer::GetInstance().SetModelInterface(std::make_unique<VenueServicesTest::VeyraDeviceModel>());
    StructureTopicTest::WireVenueAsAtStartUp(Fuzz::ProcessFolder(), *program.tables);
    {
        SaveSupervisor supervisor(ControlApiServer::GetInstance(), ProcessVenue(), program.files.get());
        supervisor.NewVenue(true);
        {
            std::ofstream out(program.documents / "Input.malv", std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        }
        FileInfo input = Named(program.documents, "Input");
        FileSystemError error;
        const bool loaded = supervisor.LoadVenue(input, error, false);
        Fuzz::Note("load: " + std::to_string(error.code) + " " + error.message.toStdString());
        if (loaded) {
            FileInfo saved = Named(program.documents, "Saved");
            FileSystemError saveError;
            const bool savedWhole = supervisor.SaveVenue(saved, saveError, false, false);
            Fuzz::Expect(savedWhole, "a project that loads does not save: " + std::to_string(saveError.code) + " " +
                                         saveError.message.toStdString());
            FileInfo again = Named(program.documents, "Saved");
            FileSystemError againError;
            const bool loadedBack = supervisor.LoadVenue(again, againError, false);
            Fuzz::Expect(loadedBack, "a saved project does not load back: " + std::to_string(againError.code) + " " +
                                         againError.message.toStdString());
        }
    }
    StructureTopicTest::UnwireVenue();
    VenueModelExecutor::GetInstance().Shutdown();
    // The model client's timer thread goes with the input: left running, it would still be polling
    // presets while the process's exit tears down what the poll uses.
    ControlApiServer::GetInstance().SetModelInterface(nullptr);
    std::error_code ignored;
    for (const char* name : {"Input.malv", "Saved.malv"})
        fs::remove(program.documents / name, ignored);
    CoreTest::Pump();
    return 0;
}
