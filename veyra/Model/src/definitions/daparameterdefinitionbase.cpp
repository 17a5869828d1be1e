/*
 * Fills the untyped control fields and moves them to and from a model stream, where writer and
 * reader keep one shared field order that a typed subclass extends at its end.
 */
#include "definitions/daparameterdefinitionbase.h"

#include "parameters/daparameterbase.h"
#include "values/veyraexception.h"

namespace Veyra {

DAParameterDefinitionBase::DAParameterDefinitionBase(std::uint32_t controlId, std::string name, std::uint32_t sizeX,
                                                     std::uint32_t sizeY, std::uint32_t flags, std::string sizeXMetaKey,
                                                     std::string sizeYMetaKey, std::uint32_t auxValue)
    : name(std::move(name)),
      controlId(controlId),
      sizeX(sizeX),
      sizeY(sizeY),
      flags(flags),
      sizeXMetaKey(std::move(sizeXMetaKey)),
      sizeYMetaKey(std::move(sizeYMetaKey)),
      auxValue(auxValue)
{
    // The result is dropped; the call is made for its check on the sizes, once all fields are set.
    DAParameterBase::checkedElementCount(controlId, sizeX, sizeY);
}

void DAParameterDefinitionBase::writeToStream(ModelStream& stream) const
{
    stream.writeUInt(controlId);
    stream.writeString(name);
    stream.writeUInt(sizeX);
    stream.writeUInt(sizeY);
    stream.writeUInt(flags);
    stream.writeString(sizeXMetaKey);
    stream.writeString(sizeYMetaKey);
    stream.writeUInt(auxValue);
}

void DAParameterDefinitionBase::readFromStream(ModelStream& stream)
{
    controlId = stream.readUInt();
    stream.readString(name);
    // Both sizes go into locals first, so a refused record leaves the old ones in place, though id
    // and name are already replaced. The product is taken in 64 bits, with 0 counted as 1: 65536
    // by 65536 gives 4294967296 where 32 bits would wrap to 0.
    const std::uint32_t newSizeX = stream.readUInt();
    const std::uint32_t newSizeY = stream.readUInt();
    // A record whose controls could not be made is refused before any of them is.
    if (std::uint64_t{newSizeX == 0 ? 1u : newSizeX} * (newSizeY == 0 ? 1u : newSizeY) >
        DAParameterBase::MaxElementCount)
        throw ModelStreamReadException();
    sizeX = newSizeX;
    sizeY = newSizeY;
    flags = stream.readUInt();
    stream.readString(sizeXMetaKey);
    stream.readString(sizeYMetaKey);
    auxValue = stream.readUInt();
}

} // namespace Veyra
