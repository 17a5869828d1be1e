/*
 * Turns a script result or a stored number into one expansion offset that later siblings build
 * with.
 */
#include "definitions/expandinfomember.h"

#include "definitions/memberscripts.h"

namespace Veyra {

ExpandInfoMember::ExpandInfoMember(LibContext* context) : StructureMember(context) {}

ExpandInfoMember::ExpandInfoMember(LibContext* context, std::uint32_t slot, const std::string& expression)
    : StructureMember(context),
      slot(slot),
      expression(expression)
{}

void ExpandInfoMember::applyExpandInfo(ExpandOffsets& offsets)
{
    // The result replaces the stored value, so writeToStream saves it; without an expression the
    // value set or read earlier is used.
    if (!expression.empty())
        value = scriptNumberToUInt32(evaluateDouble(expression, 0.0));
    // Keeps the write inside the offsets; value is updated either way.
    if (slot < ExpandOffsets::Count)
        offsets[slot] = value;
}

void ExpandInfoMember::writeToStream(ModelStream& stream) const
{
    writeMemberRecord(stream);
    stream.writeUInt(value);
    stream.writeUInt(slot);
    stream.writeString(expression);
}

void ExpandInfoMember::readFromStream(ModelStream& stream)
{
    readMemberRecord(stream);
    value = stream.readUInt();
    slot = stream.readUInt();
    stream.readString(expression);
}

} // namespace Veyra
