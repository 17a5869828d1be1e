// The object model's records from outside: the bytes as a model stream read value after value
// (each tagged with its type), as the stream's compound forms (text lists and tables, value maps),
// and as the text of a preset collection. A fault is the model's exception,
// never a crash; and a value that reads writes a stream that reads back to the same bytes.
#include "fuzztarget.h"

#include "veyra/presets/presetcollection.h"
#include "veyra/values/anyvalue.h"
#include "veyra/values/modelstream.h"

#include <exception>
#include <string>
#include <vector>

namespace {

Veyra::MemoryStream StreamOf(const uint8_t* data, size_t size)
{
    Veyra::MemoryStream stream;
    if (size > 0)
        stream.write(data, static_cast<std::uint32_t>(size));
    return stream;
}

std::vector<unsigned char> Written(const Veyra::AnyValue& value)
{
    Veyra::MemoryStream stream;
    value.writeToStream(stream);
    return stream.getData();
}

void ReadValues(const uint8_t* data, size_t size)
{
    Veyra::MemoryStream stream = StreamOf(data, size);
    // Each value read takes at least its tag byte: the loop ends with the bytes.
    while (stream.getPosition() < stream.size()) {
        Veyra::AnyValue value;
        try {
            value.readFromStream(stream);
        } catch (const std::exception&) {
            return;
        }
        value.toString();
        const std::vector<unsigned char> written = Written(value);
        Veyra::MemoryStream again;
        again.write(written.data(), static_cast<std::uint32_t>(written.size()));
        Veyra::AnyValue back;
        back.readFromStream(again);
        Fuzz::Expect(Written(back) == written, "a value read from a stream writes one that reads back otherwise");
    }
}

template <class Read>
void ReadCompound(const uint8_t* data, size_t size, Read read)
{
    Veyra::MemoryStream stream = StreamOf(data, size);
    try {
        read(stream);
    } catch (const std::exception&) {}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ReadValues(data, size);
    ReadCompound(data, size, [](Veyra::MemoryStream& stream) {
        std::vector<std::string> texts;
        stream.readStringVector(texts);
    });
    ReadCompound(data, size, [](Veyra::MemoryStream& stream) {
        std::vector<std::vector<std::string>> table;
        stream.readStringTable(table);
    });
    ReadCompound(data, size, [](Veyra::MemoryStream& stream) {
        std::vector<bool> flags;
        stream.readBoolVector(flags);
    });
    ReadCompound(data, size, [](Veyra::MemoryStream& stream) {
        Veyra::ValueMap map;
        stream.readValueMap(map);
    });
    // A preset collection, as a device, a file or a request hands it over.
    Veyra::PresetCollection collection(nullptr, false);
    collection.parse(std::string(Fuzz::Bytes(data, size)), "");
    return 0;
}
