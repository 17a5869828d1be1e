#pragma once
// Simulated loudspeakers built from the project's own definition and design files, the way the
// model client implementation builds them, in a scratch working folder (the library context keeps
// its event log under "./storage").

#include "client/veyraclient.h"
#include "clientlog/clientlog.h"

#include "veyra/runtime/libcontext.h"

#include "testsupport/processworkfolder.h"
#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ClientTest {

inline const std::string definitionFiles = std::string(MALVENT_RESOURCES_DIR) + "/DefinitionFiles";

// The class files in the order the capability library lists them.
inline std::vector<std::string> classFiles()
{
    std::vector<std::string> files;
    for (const char* name :
         {"QuentaInterfaceDefinitionFiles/QuentaConfiguration.xml", "QuentaInterfaceDefinitionFiles/QuentaPresets.xml",
          "OdalinDefinitionFiles/OdalinGroupEQ.xml", "OdalinDefinitionFiles/OdalinDelay.xml",
          "OdalinDefinitionFiles/OdalinGain.xml", "OdalinDefinitionFiles/OdalinAudio.xml",
          "OdalinDefinitionFiles/OdalinSpeaker.xml", "OdalinDefinitionFiles/OdalinSystem.xml",
          "OdalinDefinitionFiles/OdalinLoudspeaker.xml"})
        files.push_back(definitionFiles + "/" + name);
    return files;
}

inline std::string designFile(const std::string& code)
{
    return definitionFiles + "/OdalinDesignFiles/OdalinDesign_" + code + ".xml";
}

// The lines the client log writes while it lives, with their verbosity.
class LogCapture {
public:
    explicit LogCapture(int verbosity = Veyra::ClientLog::Verbosity::Trace)
    {
        Veyra::ClientLog::AddCallback(
            name,
            [this](int level, const std::string& message) {
                std::lock_guard<std::mutex> lock(mutex);
                lines.emplace_back(level, message);
            },
            verbosity);
    }
    ~LogCapture() { Veyra::ClientLog::RemoveSink(name); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Whether a line of that verbosity holds the text.
    bool has(int level, const std::string& text)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& line : lines)
            if (line.first == level && line.second.find(text) != std::string::npos)
                return true;
        return false;
    }
    bool hasError(const std::string& text) { return has(Veyra::ClientLog::Verbosity::Error, text); }
    // How many lines of that verbosity are exactly the text.
    std::size_t count(int level, const std::string& text)
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::size_t found = 0;
        for (const auto& line : lines)
            if (line.first == level && line.second == text)
                ++found;
        return found;
    }
    std::size_t size()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return lines.size();
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines.clear();
    }

private:
    const std::string name = "test-capture";
    std::mutex mutex;
    std::vector<std::pair<int, std::string>> lines;
};

class ClientModelTest : public TestSupport::WorkingFolderTest {
protected:
    void SetUp() override
    {
        TestSupport::WorkingFolderTest::SetUp();
        Veyra::ClientLog::SetStderrVerbosity(Veyra::ClientLog::Verbosity::Error - 1);
        // The context's event log makes "./storage" on its own thread, and a device's first start
        // holds its preset files only under a storage folder that is already there: made here,
        // so that no test races that thread.
        std::filesystem::create_directories("storage");
        context = std::make_unique<Veyra::LibContext>();
        context->initialise();
    }
    void TearDown() override
    {
        clients.clear();
        context.reset();
        Veyra::ClientLog::SetStderrVerbosity(Veyra::ClientLog::Verbosity::Info);
        TestSupport::WorkingFolderTest::TearDown();
    }

    // A client of the model loaded from the files; the test fails when loading does.
    Veyra::veyraClient& load(const std::string& code, const std::string& guid = "GUID-1",
                             const std::vector<std::string>& meters = {}, const std::vector<std::string>& sensors = {})
    {
        auto client = std::make_unique<Veyra::veyraClient>(guid, *context, "./storage");
        EXPECT_TRUE(client->Load("Speaker " + code, designFile(code), classFiles(), meters, sensors));
        clients.push_back(std::move(client));
        return *clients.back();
    }

    std::unique_ptr<Veyra::LibContext> context;
    std::vector<std::unique_ptr<Veyra::veyraClient>> clients;
};

} // namespace ClientTest
