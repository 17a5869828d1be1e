// What loading a loudspeaker's definition set costs: the project's nine class files and nine
// designs read and registered by the class and design readers (every class element becomes a
// definition tree copied into the registry twice, every design a configuration tree), against
// a bare TinyXML walk that loads the same files and touches every element, attribute and text.
#include "support/scratchfolder.h"
#include "veyra/parsers/designparser.h"
#include "veyra/parsers/poparser.h"
#include "veyra/runtime/libcontext.h"

#include <benchmark/benchmark.h>
#include <tinyxml.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::string definitionFiles = std::string(MALVENT_RESOURCES_DIR) + "/DefinitionFiles/";

// The XML files of a folder below the definition files, sorted.
std::vector<std::string> filesIn(const std::string& folder)
{
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(definitionFiles + folder))
        if (entry.is_regular_file() && entry.path().extension() == ".xml")
            files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// The class files as the program lists them: the interface classes, then the loudspeaker's.
std::vector<std::string> classFiles()
{
    std::vector<std::string> files = filesIn("QuentaInterfaceDefinitionFiles");
    for (const std::string& file : filesIn("OdalinDefinitionFiles"))
        files.push_back(file);
    return files;
}

std::vector<std::string> designFiles()
{
    return filesIn("OdalinDesignFiles");
}

void BM_ReadersLoadAndRegister(benchmark::State& state)
{
    // The library context keeps its event log under "./storage".
    BenchSupport::ScratchWorkingFolder scratch("veyra-bench");
    Veyra::LibContext context;
    context.initialise();
    const std::vector<std::string> classes = classFiles();
    const std::vector<std::string> designs = designFiles();
    for (auto _ : state) {
        Veyra::CPOParser classReader(&context);
        for (const std::string& file : classes)
            classReader.parseFile(file);
        for (const std::string& file : designs) {
            Veyra::DesignDevices devices;
            Veyra::CDesignParser(classReader).parseFile(file, devices);
            benchmark::DoNotOptimize(devices.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(classes.size() + designs.size()));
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
    std::vector<std::string> files = classFiles();
    for (const std::string& design : designFiles())
        files.push_back(design);
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (const std::string& file : files) {
            TiXmlDocument document(file);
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
