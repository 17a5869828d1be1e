// Device-abstraction control writes and records, and definition records, each beside a plain
// baseline doing the same work: a plain 2-D array with the same index check, clamp, compare and
// listener call, and the same fields copied into a byte buffer and back (length-prefixed texts).
#include "veyra/definitions/parameterdefinition.h"
#include "veyra/parameters/daparameter.h"
#include "veyra/values/modelstream.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace Veyra;

namespace {

// Counts only the notifications that report a change, the same events PlainCounting counts in the
// baseline.
class CountingListener : public DAParameterListener {
public:
    bool onControlChanged(DAParameterBase*, const DAParameterIndex&, bool changed) override
    {
        count += changed ? 1 : 0;
        return true;
    }
    std::uint64_t count = 0;
};

// One element write: index check, clamp, compare, mark, one listener.
void BM_ControlElementWrite(benchmark::State& state)
{
    DAParameter<float> control(1, "gain", 0, 0, -96.0f, 12.0f, 0.0f, 16, 8, "", "");
    CountingListener listener;
    control.addListener(&listener);
    std::uint32_t i = 0;
    for (auto _ : state) {
        // Walks along x first, then y, and starts over after 128 writes: i = 17 addresses (1, 1)
        // and i = 128 is back at (0, 0).
        const DAParameterIndex index(i % 16, (i / 16) % 8);
        // The raw values run from -100 to 99 and so pass both limits: i = 0 gives -100, below the
        // minimum of -96, and i = 150 gives 50, above the maximum of 12.
        benchmark::DoNotOptimize(control.setTypedValue(static_cast<float>(i % 200) - 100.0f, index));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ControlElementWrite);

// A whole control record written and read back, by element count.
void BM_ControlRecordRoundTrip(benchmark::State& state)
{
    // The argument is the size in x; with 4 in y, Arg(64) means 256 elements.
    const auto sizeX = static_cast<std::uint32_t>(state.range(0));
    DAParameter<int> control(1, "gain", 0, 0, -1000, 1000, 0, sizeX, 4, "", "");
    DAParameter<int> copy;
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        // The size allows 5 bytes per element plus 64 for the other fields, 1344 for Arg(64), the
        // same figure the baseline reserves. A new stream per pass puts its set-up into the
        // measured time.
        MemoryStream stream(64 + sizeX * 4 * 5);
        control.write(stream);
        copy.read(stream);
        bytes += stream.size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_ControlRecordRoundTrip)->Arg(1)->Arg(64)->Arg(1024);

// A parameter definition record written and read back (no law table: the default law).
void BM_ParameterDefinitionRoundTrip(benchmark::State& state)
{
    ParameterDefinition<float> definition(nullptr);
    definition.init(nullptr, 12, "tavrin.common.gain", "Ch::Gain", "G", 0x50000, 7, AnyValue(-96.0f), AnyValue(12.0f),
                    AnyValue(0.0f), AnyValue(0.5f));
    definition.setValueTexts({"Off", "On"});
    ParameterDefinition<float> copy(nullptr);
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        MemoryStream stream(256);
        definition.writeToStream(stream);
        copy.readFromStream(stream);
        bytes += stream.size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_ParameterDefinitionRoundTrip);

// ---- baselines ----

struct PlainListener {
    // The write loop calls its listener through this base type, as the control does with a
    // DAParameterListener.
    virtual ~PlainListener() = default;
    virtual void changed(std::uint32_t x, std::uint32_t y) = 0;
};
struct PlainCounting : PlainListener {
    void changed(std::uint32_t, std::uint32_t) override { ++count; }
    std::uint64_t count = 0;
};

void BM_PlainElementWrite(benchmark::State& state)
{
    constexpr std::uint32_t sizeX = 16, sizeY = 8;
    // Stored row by row: element (x, y) is at y * sizeX + x, so (3, 2) is at 35. marks uses the
    // same index.
    std::vector<float> values(sizeX * sizeY, 0.0f);
    std::vector<bool> marks(sizeX * sizeY, false);
    PlainCounting counting;
    PlainListener& listener = counting;
    std::uint32_t i = 0;
    for (auto _ : state) {
        const std::uint32_t x = i % 16, y = (i / 16) % 8;
        // The remainders above already keep x and y in range, so this always holds; it stands for
        // the index check of the control's write.
        bool ok = x < sizeX && y < sizeY;
        if (ok) {
            const float value = std::clamp(static_cast<float>(i % 200) - 100.0f, -96.0f, 12.0f);
            float& slot = values[y * sizeX + x];
            // Mark and listener call depend on a real change after clamping. A later visit can
            // bring the same value: i = 184 and i = 312 both write 12 to element (8, 3), and the
            // second does nothing.
            if (slot != value) {
                slot = value;
                marks[y * sizeX + x] = true;
                listener.changed(x, y);
            }
        }
        benchmark::DoNotOptimize(ok);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainElementWrite);

// Byte buffer for the baselines: put appends at the end and get reads from its own position, so a
// record can be read back without rewinding. Nothing in the bytes tells the type of a field, so
// reads must repeat the types and order of the writes.
class PlainBuffer {
public:
    // Copies the object's memory in the machine's byte order, so T must be trivially copyable. A
    // std::string goes to the overload below, which is preferred as the non-template match.
    template <class T>
    void put(const T& v)
    {
        const auto* p = reinterpret_cast<const char*>(&v);
        bytes.insert(bytes.end(), p, p + sizeof(T));
    }
    // A 32-bit length, then the characters without a terminator: "gain" takes 8 bytes and an empty
    // text 4.
    void put(const std::string& text)
    {
        put(static_cast<std::uint32_t>(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
    }
    template <class T>
    void get(T& v)
    {
        // Copied rather than read through a T pointer, because the position need not be aligned
        // for T: after the 16-bit id of a PlainDefinition the next length starts at offset 2.
        std::memcpy(&v, bytes.data() + at, sizeof(T));
        at += sizeof(T);
    }
    void get(std::string& text)
    {
        std::uint32_t n = 0;
        get(n);
        text.assign(bytes.data() + at, n);
        at += n;
    }
    std::vector<char> bytes;
    std::size_t at = 0;
};

struct PlainControl {
    std::uint32_t id = 1;
    std::string name = "gain";
    std::uint32_t flags = 0, state = 0;
    int minimum = -1000, maximum = 1000, initial = 0;
    std::uint32_t sizeX = 1, sizeY = 4;
    std::vector<int> values;
    std::string unit, description;

    // The values carry no count of their own; the reader derives it from sizeX and sizeY, so
    // values must hold exactly sizeX * sizeY entries. With the default texts a record is 48 bytes
    // plus 4 per element, 64 for a 1 by 4 control.
    void write(PlainBuffer& b) const
    {
        // The comma operator evaluates from left to right, which fixes the field order that read
        // repeats.
        b.put(id), b.put(name), b.put(flags), b.put(state), b.put(minimum), b.put(maximum), b.put(initial);
        b.put(sizeX), b.put(sizeY), b.put(unit), b.put(description);
        for (int v : values)
            b.put(v);
    }
    void read(PlainBuffer& b)
    {
        b.get(id), b.get(name), b.get(flags), b.get(state), b.get(minimum), b.get(maximum), b.get(initial);
        b.get(sizeX), b.get(sizeY), b.get(unit), b.get(description);
        // Has to come after both sizes have been read. The cast makes the multiplication run in
        // size_t instead of 32 bits.
        values.resize(static_cast<std::size_t>(sizeX) * sizeY);
        for (int& v : values)
            b.get(v);
    }
};

void BM_PlainControlRecordRoundTrip(benchmark::State& state)
{
    PlainControl control;
    control.sizeX = static_cast<std::uint32_t>(state.range(0));
    control.values.assign(static_cast<std::size_t>(control.sizeX) * control.sizeY, 0);
    PlainControl copy;
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        PlainBuffer buffer;
        buffer.bytes.reserve(64 + control.sizeX * 4 * 5);
        control.write(buffer);
        copy.read(buffer);
        bytes += buffer.bytes.size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_PlainControlRecordRoundTrip)->Arg(1)->Arg(64)->Arg(1024);

struct PlainDefinition {
    std::uint16_t id = 12;
    std::string law = "tavrin.common.gain", name = "Ch::Gain", shortName = "G";
    std::uint32_t flags = 0x50000, state = 7;
    float minimum = -96.0f, maximum = 12.0f, initial = 0.0f, step = 0.5f;
    std::vector<std::string> texts = {"Off", "On"};

    void write(PlainBuffer& b) const
    {
        b.put(id), b.put(law), b.put(name), b.put(shortName), b.put(flags), b.put(state);
        b.put(minimum), b.put(maximum), b.put(initial), b.put(step);
        // This count is written because, unlike a control's values, the number of texts follows
        // from no other field. "Off" and "On" take 17 bytes with it, and the whole default record
        // 82.
        b.put(static_cast<std::uint32_t>(texts.size()));
        for (const auto& t : texts)
            b.put(t);
    }
    void read(PlainBuffer& b)
    {
        b.get(id), b.get(law), b.get(name), b.get(shortName), b.get(flags), b.get(state);
        b.get(minimum), b.get(maximum), b.get(initial), b.get(step);
        std::uint32_t n = 0;
        b.get(n);
        // From the second pass on copy already has this many texts, so their strings are reused.
        texts.resize(n);
        for (auto& t : texts)
            b.get(t);
    }
};

void BM_PlainDefinitionRoundTrip(benchmark::State& state)
{
    const PlainDefinition definition;
    PlainDefinition copy;
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        PlainBuffer buffer;
        buffer.bytes.reserve(256);
        definition.write(buffer);
        copy.read(buffer);
        bytes += buffer.bytes.size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_PlainDefinitionRoundTrip);

} // namespace

BENCHMARK_MAIN();
