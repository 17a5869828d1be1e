// What loading a loudspeaker's definition set costs: the project's nine class files and nine
// designs read and registered by the class and design readers (every class element becomes a
// definition tree copied into the registry twice, every design a configuration tree), against
// a bare TinyXML walk that loads the same files and touches every element, attribute and text.
#include "parsers/designparser.h"
#include "parsers/poparser.h"
#include "runtime/libcontext.h"
#include "support/scratchfolder.h"

#include <benchmark/benchmark.h>
#include <tinyxml.h>

#include <string>
#include <vector>

namespace {

const std::string definitionFiles = std::string(MALVENT_RESOURCES_DIR) + "/DefinitionFiles/";

const std::vector<std::string> classFiles = {
    "QuentaInterfaceDefinitionFiles/QuentaConfiguration.xml",
    "QuentaInterfaceDefinitionFiles/QuentaPresets.xml",
    "OdalinDefinitionFiles/OdalinGroupEQ.xml",
    "OdalinDefinitionFiles/OdalinDelay.xml",
    "OdalinDefinitionFiles/OdalinGain.xml",
    "OdalinDefinitionFiles/OdalinAudio.xml",
    "OdalinDefinitionFiles/OdalinSpeaker.xml",
    "OdalinDefinitionFiles/OdalinSystem.xml",
    "OdalinDefinitionFiles/OdalinLoudspeaker.xml",
};

std::vector<std::string> designFiles()
{
    std::vector<std::string> files;
    for (const char* code : {"T4", "T7", "P6", "P8", "P9", "B2", "B5", "F3", "F6"})
        files.push_back(std::string("OdalinDesignFiles/OdalinDesign_") + code + ".xml");
    return files;
}

void BM_ReadersLoadAndRegister(benchmark::State& state)
{
    // The library context keeps its event log under "./storage".
    BenchSupport::ScratchWorkingFolder scratch("veyra-bench");
    Veyra::LibContext context;
    context.initialise();
    const std::vector<std::string> designs = designFiles();
    for (auto _ : state) {
        Veyra::CPOParser classes(&context);
        for (const std::string& file : classFiles)
            classes.parseFile(definitionFiles + file);
        for (const std::string& file : designs) {
            Veyra::DesignDevices devices;
            Veyra::CDesignParser(classes).parseFile(definitionFiles + file, devices);
            benchmark::DoNotOptimize(devices.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(classFiles.size() + designs.size()));
}

std::size_t touch(const TiXmlNode* node)
{
    std::size_t bytes = node->ValueStr().size();
    if (const TiXmlElement* element = node->ToElement())
        for (const TiXmlAttribute* attribute = element->FirstAttribute(); attribute; attribute = attribute->Next())
            bytes += attribute->NameTStr().size() + attribute->ValueStr().size();
    for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling())
        bytes += touch(child);
    return bytes;
}

void BM_BareTinyXmlWalk(benchmark::State& state)
{
    std::vector<std::string> files = classFiles;
    for (const std::string& design : designFiles())
        files.push_back(design);
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (const std::string& file : files) {
            TiXmlDocument document(definitionFiles + file);
            if (!document.LoadFile())
                state.SkipWithError("cannot load a resource file");
            bytes += touch(&document);
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(files.size()));
}

} // namespace

BENCHMARK(BM_ReadersLoadAndRegister)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareTinyXmlWalk)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
