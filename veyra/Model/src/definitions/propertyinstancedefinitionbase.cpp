/*
 * Streams the untyped fields of a property instance; reader and writer must keep one order,
 * because the typed class continues right behind them.
 */
#include "definitions/propertyinstancedefinitionbase.h"

namespace Veyra {

void PropertyInstanceDefinitionBase::writeToStream(ModelStream& stream) const
{
    writeMemberRecord(stream);
    stream.writeString(propertyName);
    stream.writeBool(fromXml);
    stream.writeString(script);
}

void PropertyInstanceDefinitionBase::readFromStream(ModelStream& stream)
{
    readMemberRecord(stream);
    stream.readString(propertyName);
    fromXml = stream.readBool();
    stream.readString(script);
}

} // namespace Veyra
