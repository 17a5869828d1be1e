#include "values/daparameterindex.h"

#include "values/modelstream.h"

namespace Veyra {

void DAParameterIndex::writeToStream(ModelStream& stream) const
{
    stream.writeUInt(x);
    stream.writeUInt(y);
}

void DAParameterIndex::readFromStream(ModelStream& stream)
{
    // Both fields are read before either is stored, so a short record leaves the index as it was.
    const std::uint32_t newX = stream.readUInt();
    const std::uint32_t newY = stream.readUInt();
    x = newX;
    y = newY;
}

} // namespace Veyra
