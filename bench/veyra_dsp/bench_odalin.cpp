// What the delay and gain rules cost when the venue rewrites every contribution group (a recall
// of the group layout: each of the 50 groups gets a new value and is enabled): every group write
// re-sums the enabled groups into the totals. The baseline does the same writes on a plain
// object built from the same class, without rules.
#include "support/scratchfolder.h"
#include "veyra/definitions/memberinfo.h"
#include "veyra/definitions/modelconstants.h"
#include "veyra/definitions/objectclassregistry.h"
#include "veyra/dsp/odalincreators.h"
#include "veyra/objects/modelobject.h"
#include "veyra/objects/modelobjectsettings.h"
#include "veyra/parameters/parameterbase.h"
#include "veyra/parsers/poparser.h"
#include "veyra/runtime/libcontext.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Veyra;

const std::string classFile = std::string(MALVENT_RESOURCES_DIR) + "/DefinitionFiles/OdalinDefinitionFiles/";

struct Block {
    const char* file;
    const char* className;
    const char* value; // the group parameter that carries the group's value
};

const Block delay{"OdalinDelay.xml", "tavrin.odalin.delay", "Actual ms"};
const Block gain{"OdalinGain.xml", "tavrin.odalin.volumemute", "Actual Level"};

// One object of the block's class, with or without its rules, and its groups' parameters.
class Fixture {
public:
    Fixture(const Block& block, bool rules)
    {
        context.initialise();
        if (rules)
            registerOdalinCreators(&context);
        CPOParser(&context).parseFile(classFile + block.file);
        object = context.getClassRegistry()->createObject(2, block.className, "Block", "", "", true);
        ModelObjectSettings settings;
        settings.setNumber(294);
        settings.set("UserDelay", AnyValue(std::int32_t(1)));
        MemberInfo info;
        object->initialise({}, info, &settings);
        for (std::uint32_t pass = 0; pass < 10; ++pass)
            if (!object->initialisePass(pass))
                break;
        for (int n = 1; n <= 50; ++n) {
            ModelObject* group = object->getObject("Group " + std::to_string(n), internalCaller);
            values.push_back(group->getParameter(block.value, internalCaller));
            enables.push_back(group->getParameter("Enable", internalCaller));
        }
    }

    // Every group a new value and enabled, then every group disabled again.
    void recall(double value)
    {
        for (std::size_t i = 0; i < values.size(); ++i) {
            values[i]->setNumeric(value + 0.1 * double(i % 7), internalCaller, true, false);
            enables[i]->setText("Enabled", internalCaller, true, false);
        }
        for (ParameterBase* enable : enables)
            enable->setText("Disabled", internalCaller, true, false);
    }

private:
    BenchSupport::ScratchWorkingFolder scratch{"veyra-dsp-bench"};
    LibContext context;
    std::unique_ptr<ModelObject> object;
    std::vector<ParameterBase*> values;
    std::vector<ParameterBase*> enables;
};

void run(benchmark::State& state, const Block& block, bool rules)
{
    Fixture fixture(block, rules);
    double value = 1.0;
    for (auto _ : state) {
        fixture.recall(value);
        value = value == 1.0 ? 2.0 : 1.0;
    }
    // 150 writes a round: 50 values, 50 enables on, 50 off.
    state.SetItemsProcessed(state.iterations() * 150);
}

void BM_DelayRecall(benchmark::State& state)
{
    run(state, delay, true);
}
void BM_DelayRecallPlainObject(benchmark::State& state)
{
    run(state, delay, false);
}
void BM_GainRecall(benchmark::State& state)
{
    run(state, gain, true);
}
void BM_GainRecallPlainObject(benchmark::State& state)
{
    run(state, gain, false);
}

} // namespace

BENCHMARK(BM_DelayRecall)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DelayRecallPlainObject)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GainRecall)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GainRecallPlainObject)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
