/*
 * Converts wires and their two ends to and from a model stream as bare fields in a fixed order, so
 * each read must mirror its write exactly.
 */
#include "objects/wire.h"

#include "values/modelstream.h"

namespace Veyra {

// The object path is left to its empty default.
WireEnd::WireEnd(const std::string& object, const std::string& port, std::int32_t portIndex, bool isInput)
    : kind(isInput ? Input : Output),
      object(object),
      objectId(-1),
      port(port),
      portIndex(portIndex)
{}

void WireEnd::write(ModelStream& stream) const
{
    stream.writeInt(kind);
    stream.writeString(object);
    stream.writeString(objectPath);
    stream.writeInt(objectId);
    stream.writeString(port);
    stream.writeInt(portIndex);
}

void WireEnd::read(ModelStream& stream)
{
    kind = stream.readInt();
    stream.readString(object);
    stream.readString(objectPath);
    objectId = stream.readInt();
    stream.readString(port);
    portIndex = stream.readInt();
}

void Wire::write(ModelStream& stream) const
{
    source.write(stream);
    destination.write(stream);
}

void Wire::read(ModelStream& stream)
{
    // The destination's record begins where the source's ends, so the source must be read first.
    source.read(stream);
    destination.read(stream);
}

} // namespace Veyra
