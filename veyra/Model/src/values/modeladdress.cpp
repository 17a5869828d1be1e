/*
 * Compares addresses by kind before casting to the concrete type, and stores an object address as
 * its object id.
 */
#include "values/modeladdress.h"

#include "values/modelstream.h"

namespace Veyra {

bool LocalObjectAddress::equals(const GlobalAddress& other) const
{
    if (other.getKind() != AddressKind::LocalObject)
        return false;
    return objectId == static_cast<const LocalObjectAddress&>(other).objectId;
}

void LocalObjectAddress::writeToStream(ModelStream& stream) const
{
    stream.writeUInt(static_cast<std::uint32_t>(objectId));
}

void LocalObjectAddress::readFromStream(ModelStream& stream)
{
    // Only objectId is replaced; memberId and the session keep their values. The casts let
    // negative ids survive the round trip.
    objectId = static_cast<std::int32_t>(stream.readUInt());
}

bool InternalAddress::equals(const GlobalAddress& other) const
{
    if (other.getKind() != AddressKind::Internal)
        return false;
    return token == static_cast<const InternalAddress&>(other).token;
}

} // namespace Veyra
