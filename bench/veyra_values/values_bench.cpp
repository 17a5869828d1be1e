// Stream write/read of one mixed record and AnyValue copy/compare, each beside the
// obvious alternative: QDataStream over a QByteArray, and a std::variant of the same values.
#include "veyra/values/anyvalue.h"
#include "veyra/values/modelstream.h"

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QVariant>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

using namespace Veyra;

namespace {

// Records handled per pass, so that creating a stream is a small part of what is timed.
constexpr int RecordsPerIteration = 1000;

// One field of each type the streams are compared on. The name has 28 characters, too many for the
// inline buffer of the common std::string implementations, so copying it allocates.
struct Record {
    std::int32_t id = 258;
    double gain = -3.25;
    float delay = 1.5f;
    bool mute = true;
    std::uint64_t serial = 0x0102030405060708ULL;
    std::string name = "Mains left array, speaker 12";
};

// Fields go out bare, without names or tags, so readRecord has to take them in the same order with
// the matching calls.
void writeRecord(ModelStream& s, const Record& r)
{
    s.writeInt(r.id);
    s.writeDouble(r.gain);
    s.writeFloat(r.delay);
    s.writeBool(r.mute);
    s.writeUInt64(r.serial);
    s.writeString(r.name);
}

void readRecord(ModelStream& s, Record& r)
{
    r.id = s.readInt();
    r.gain = s.readDouble();
    r.delay = s.readFloat();
    r.mute = s.readBool();
    r.serial = s.readUInt64();
    s.readString(r.name);
}

void writeRecord(QDataStream& s, const Record& r)
{
    // The cast picks an exact overload where std::uint64_t is unsigned long and quint64 is
    // unsigned long long. fromRawData wraps the name without copying it, which holds here because
    // the stream copies the bytes before r can go away. At the stream's default precision the
    // float is written as a double.
    s << r.id << r.gain << r.delay << r.mute << quint64(r.serial)
      << QByteArray::fromRawData(r.name.data(), static_cast<qsizetype>(r.name.size()));
}

void readRecord(QDataStream& s, Record& r)
{
    // operator>> needs a real quint64 to bind to, and the text arrives as a QByteArray, so both
    // pass through locals before they reach the record.
    quint64 serial;
    QByteArray name;
    s >> r.id >> r.gain >> r.delay >> r.mute >> serial >> name;
    r.serial = serial;
    r.name.assign(name.constData(), static_cast<std::size_t>(name.size()));
}

void BM_ModelStreamWriteRecord(benchmark::State& state)
{
    const Record record;
    for (auto _ : state) {
        MemoryStream s(100);
        for (int i = 0; i < RecordsPerIteration; ++i)
            writeRecord(s, record);
        benchmark::DoNotOptimize(s.getData().data());
        // Added up inside the loop because the stream, and its size with it, ends with the pass.
        state.SetBytesProcessed(state.bytes_processed() + s.size());
    }
}
BENCHMARK(BM_ModelStreamWriteRecord);

void BM_QDataStreamWriteRecord(benchmark::State& state)
{
    const Record record;
    for (auto _ : state) {
        QByteArray bytes;
        // Room for 100 bytes covers a single record, so growing the array for the other 999 is
        // part of the time.
        bytes.reserve(100);
        QDataStream s(&bytes, QIODevice::WriteOnly);
        for (int i = 0; i < RecordsPerIteration; ++i)
            writeRecord(s, record);
        benchmark::DoNotOptimize(bytes.data());
        state.SetBytesProcessed(state.bytes_processed() + bytes.size());
    }
}
BENCHMARK(BM_QDataStreamWriteRecord);

void BM_ModelStreamReadRecord(benchmark::State& state)
{
    MemoryStream s;
    for (int i = 0; i < RecordsPerIteration; ++i)
        writeRecord(s, Record{});
    Record record;
    for (auto _ : state) {
        // The records are written once, before timing, so every pass relies on this call putting
        // the reader back at the start with the content kept.
        s.clear();
        for (int i = 0; i < RecordsPerIteration; ++i)
            readRecord(s, record);
        benchmark::DoNotOptimize(record);
        state.SetBytesProcessed(state.bytes_processed() + s.size());
    }
}
BENCHMARK(BM_ModelStreamReadRecord);

void BM_QDataStreamReadRecord(benchmark::State& state)
{
    QByteArray bytes;
    {
        QDataStream w(&bytes, QIODevice::WriteOnly);
        for (int i = 0; i < RecordsPerIteration; ++i)
            writeRecord(w, Record{});
    }
    Record record;
    for (auto _ : state) {
        // A new reader over the same array starts at its first byte, which does the job of clear()
        // in the ModelStream version.
        QDataStream s(bytes);
        for (int i = 0; i < RecordsPerIteration; ++i)
            readRecord(s, record);
        benchmark::DoNotOptimize(record);
        state.SetBytesProcessed(state.bytes_processed() + bytes.size());
    }
}
BENCHMARK(BM_QDataStreamReadRecord);

// The same record as tagged values, the form parameters and presets use.
std::vector<AnyValue> taggedRecord()
{
    const Record r;
    return {AnyValue(r.id),   AnyValue(r.gain),   AnyValue(r.delay),
            AnyValue(r.mute), AnyValue(r.serial), AnyValue(r.name)};
}

void BM_AnyValueStreamRoundTrip(benchmark::State& state)
{
    const std::vector<AnyValue> values = taggedRecord();
    // One slot per written value. The slots start as default values and are overwritten on each
    // pass.
    std::vector<AnyValue> read(values.size());
    for (auto _ : state) {
        MemoryStream s(100);
        for (int i = 0; i < RecordsPerIteration; ++i)
            for (const AnyValue& v : values)
                v.writeToStream(s);
        // The reads follow on the same stream with no rewind, so they depend on its read position
        // being separate from the write position.
        for (int i = 0; i < RecordsPerIteration; ++i)
            for (AnyValue& v : read)
                v.readFromStream(s);
        benchmark::DoNotOptimize(read.data());
    }
    // Each of the values counts as an item: 1000 records of 6 values make 6000 per pass.
    state.SetItemsProcessed(state.iterations() * RecordsPerIteration * static_cast<std::int64_t>(values.size()));
}
BENCHMARK(BM_AnyValueStreamRoundTrip);

// Baseline: the same tagged values as QVariants through QDataStream (type tag, then the value).
void BM_QVariantStreamRoundTrip(benchmark::State& state)
{
    const Record r;
    // The name is held as a QByteArray, not a QString, so no conversion to UTF-16 enters the
    // comparison.
    const std::vector<QVariant> values = {QVariant(r.id),
                                          QVariant(r.gain),
                                          QVariant(r.delay),
                                          QVariant(r.mute),
                                          QVariant(quint64(r.serial)),
                                          QVariant(QByteArray::fromStdString(r.name))};
    std::vector<QVariant> read(values.size());
    for (auto _ : state) {
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            for (int i = 0; i < RecordsPerIteration; ++i)
                for (const QVariant& v : values)
                    out << v;
        }
        QDataStream in(bytes);
        for (int i = 0; i < RecordsPerIteration; ++i)
            for (QVariant& v : read)
                in >> v;
        benchmark::DoNotOptimize(read.data());
    }
    state.SetItemsProcessed(state.iterations() * RecordsPerIteration * static_cast<std::int64_t>(values.size()));
}
BENCHMARK(BM_QVariantStreamRoundTrip);

using Variant = std::variant<std::int32_t, double, float, bool, std::uint64_t, std::string>;

std::vector<Variant> variantRecord()
{
    const Record r;
    // Each field has exactly the type of one alternative, so each lands in its own; the order is
    // that of taggedRecord.
    return {r.id, r.gain, r.delay, r.mute, r.serial, r.name};
}

void BM_AnyValueCopyCompare(benchmark::State& state)
{
    const std::vector<AnyValue> values = taggedRecord();
    for (auto _ : state) {
        int equal = 0;
        for (int i = 0; i < RecordsPerIteration; ++i) {
            // This is the copy being measured: a new vector with every value in it, the long name
            // included.
            std::vector<AnyValue> copy = values;
            // Each copied value is tested for equality with its source and for order against the
            // next value, the last one against the first. Neighbours differ in type, so lessThan
            // is only measured across types.
            for (std::size_t k = 0; k < values.size(); ++k)
                equal += copy[k].equals(values[k]) + copy[k].lessThan(values[(k + 1) % values.size()]);
        }
        benchmark::DoNotOptimize(equal);
    }
    state.SetItemsProcessed(state.iterations() * RecordsPerIteration * static_cast<std::int64_t>(values.size()));
}
BENCHMARK(BM_AnyValueCopyCompare);

void BM_VariantCopyCompare(benchmark::State& state)
{
    const std::vector<Variant> values = variantRecord();
    for (auto _ : state) {
        int equal = 0;
        for (int i = 0; i < RecordsPerIteration; ++i) {
            std::vector<Variant> copy = values;
            // Variants holding different alternatives are ordered by index without a look at the
            // values: 258 counts as less than -3.25 because int32 comes before double. Per record
            // this gives 6 equal and 5 less, 11 in all.
            for (std::size_t k = 0; k < values.size(); ++k)
                equal += (copy[k] == values[k]) + (copy[k] < values[(k + 1) % values.size()]);
        }
        benchmark::DoNotOptimize(equal);
    }
    state.SetItemsProcessed(state.iterations() * RecordsPerIteration * static_cast<std::int64_t>(values.size()));
}
BENCHMARK(BM_VariantCopyCompare);

} // namespace

BENCHMARK_MAIN();
