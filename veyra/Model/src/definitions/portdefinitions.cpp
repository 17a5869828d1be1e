/*
 * Announces ports, layouts, wires and device abstraction ends to the target of a build, and moves
 * their records through the model stream. A build first asks mayBuild; ports and layouts then
 * bracket their children between a begin and an end call, while the wires make a single visit call
 * and build no children. Names are templates that the passed info expands at build time. Each
 * stream reader takes the fields in the order its writer put them, with the shared member record
 * first.
 */
#include "definitions/portdefinitions.h"

#include "definitions/memberinfo.h"
#include "definitions/memberscripts.h"
#include "definitions/modelobjectstructure.h"

namespace Veyra {

namespace {

// Index (3, 1) gives "[3, 1]" with the separator ", " and "[3,1]" with ",".
std::string indexText(const DAParameterIndex& index, const char* separator)
{
    return "[" + std::to_string(index.x) + separator + std::to_string(index.y) + "]";
}

} // namespace

// Shared by input and output ports, which differ only in the visit method that announce calls.
template <class Announce>
void PortDefinition::buildPort(ModelObjectStructure* target, ExpandOffsets offsets, MemberInfo& info, bool recompute,
                               Announce announce)
{
    // A refused port makes no announcement at all, and its children are not built either.
    if (!mayBuild(target, recompute))
        return;
    // Expanded once, before the children run, so begin and end carry the same text.
    const std::string builtName = info.expandName(name);
    announce(true, builtName);
    // The children get their own info object, so the caller's one is not handed to them and
    // siblings of the port go on with it.
    MemberInfo inner(info);
    // With false, no child's applyExpandInfo runs here, so the offsets reach the children as this
    // port received them.
    buildChildren(target, offsets, inner, false);
    // Reached only after all children have returned; an exception from a child leaves without an
    // end announcement.
    announce(false, builtName);
}

void PortDefinition::writeToStream(ModelStream& stream) const
{
    writeMemberRecord(stream);
    stream.writeString(name);
    stream.writeUInt(portType);
}

void PortDefinition::readFromStream(ModelStream& stream)
{
    // The member record also replaces the children, so it has to come first, as written.
    readMemberRecord(stream);
    stream.readString(name);
    portType = stream.readUInt();
}

void InputDefinition::build(ModelObjectStructure* target, ExpandOffsets offsets, MemberInfo& info, bool recompute)
{
    // The lambda captures by reference, which holds because buildPort calls it only before
    // returning.
    buildPort(target, offsets, info, recompute,
              [&](bool begin, const std::string& built) { target->visitInput(begin, built, this); });
}

void OutputDefinition::build(ModelObjectStructure* target, ExpandOffsets offsets, MemberInfo& info, bool recompute)
{
    buildPort(target, offsets, info, recompute,
              [&](bool begin, const std::string& built) { target->visitOutput(begin, built, this); });
}

// Brackets its children as buildPort does, but there is no name to expand, so the target gets just
// the phase and this definition.
void LayoutDefinition::build(ModelObjectStructure* target, ExpandOffsets offsets, MemberInfo& info, bool recompute)
{
    if (!mayBuild(target, recompute))
        return;
    target->visitLayout(true, this);
    MemberInfo inner(info);
    buildChildren(target, offsets, inner, false);
    target->visitLayout(false, this);
}

void LayoutDefinition::writeToStream(ModelStream& stream) const
{
    writeMemberRecord(stream);
    stream.writeUInt(layoutType);
}

void LayoutDefinition::readFromStream(ModelStream& stream)
{
    readMemberRecord(stream);
    // The number is kept as read, without a check against LayoutType.
    layoutType = stream.readUInt();
}

void PortWireDefinition::writeToStream(ModelStream& stream) const
{
    writeMemberRecord(stream);
    stream.writeString(name);
    stream.writeUInt(type);
}

void PortWireDefinition::readFromStream(ModelStream& stream)
{
    readMemberRecord(stream);
    stream.readString(name);
    type = stream.readUInt();
}

// The wire has no element index, so the offsets stay unused.
void FromInputDefinition::build(ModelObjectStructure* target, ExpandOffsets, MemberInfo& info, bool recompute)
{
    if (mayBuild(target, recompute))
        target->visitFromInput(info.expandName(name), this);
}

// Text "In1" with type 4 gives "From input : In1 Type : 4"; the index plays no part.
std::string FromInputDefinition::describe(const std::string& text, const DAParameterIndex&)
{
    return "From input : " + text + " Type : " + std::to_string(type);
}

void ToOutputDefinition::build(ModelObjectStructure* target, ExpandOffsets, MemberInfo& info, bool recompute)
{
    if (mayBuild(target, recompute))
        target->visitToOutput(info.expandName(name), this);
}

std::string ToOutputDefinition::describe(const std::string& text, const DAParameterIndex&)
{
    return "To output : " + text + " Type : " + std::to_string(type);
}

// Each axis chooses for itself: with an X script giving 2.9, an empty Y script and 5 in the Y
// slot, the index is (2, 5). A script that is present but has no interpreter to run it gives 0,
// not the inherited offset.
DAParameterIndex DAWireDefinition::elementIndex(const ExpandOffsets& offsets)
{
    const std::uint32_t x =
        xScript.empty() ? offsets[ExpandOffsets::IndexX] : scriptNumberToUInt32(evaluateDouble(xScript, 0.0));
    const std::uint32_t y =
        yScript.empty() ? offsets[ExpandOffsets::IndexY] : scriptNumberToUInt32(evaluateDouble(yScript, 0.0));
    return DAParameterIndex(x, y);
}

void DAWireDefinition::writeScripts(ModelStream& stream) const
{
    stream.writeString(xScript);
    stream.writeString(yScript);
}

void DAWireDefinition::readScripts(ModelStream& stream)
{
    // Streams of version 10 or lower hold no scripts at this point, so reading them would swallow
    // the data that follows; both members then keep what they had.
    if (stream.property(0) > 10) {
        stream.readString(xScript);
        stream.readString(yScript);
    }
}

void LayoutDADefinition::build(ModelObjectStructure* target, ExpandOffsets offsets, MemberInfo& info, bool recompute)
{
    // The index scripts run only once mayBuild has agreed. C++ leaves the order of the arguments
    // open, so expanding the name and running the scripts must not depend on each other.
    if (mayBuild(target, recompute))
        target->visitLayoutDA(info.expandName(name), this, elementIndex(offsets));
}

std::string LayoutDADefinition::describe(const std::string& text, const DAParameterIndex& index)
{
    // Both ports show the same index with nothing between them: "Via DA : Mix(In[1, 0]Out[1, 0])".
    // The port offsets are not shown.
    return "Via DA : " + text + "(" + inPort + indexText(index, ", ") + outPort + indexText(index, ", ") + ")";
}

void LayoutDADefinition::writeToStream(ModelStream& stream) const
{
    writeMemberRecord(stream);
    stream.writeString(name);
    stream.writeString(inPort);
    stream.writeString(outPort);
    stream.writeUInt(inPortOffset);
    stream.writeUInt(outPortOffset);
    writeScripts(stream);
}

void LayoutDADefinition::readFromStream(ModelStream& stream)
{
    readMemberRecord(stream);
    stream.readString(name);
    stream.readString(inPort);
    stream.readString(outPort);
    inPortOffset = stream.readUInt();
    outPortOffset = stream.readUInt();
    // The scripts end the record, so a stream without them still lines up for the fields before.
    readScripts(stream);
}

void ToDADefinition::build(ModelObjectStructure* target, ExpandOffsets offsets, MemberInfo& info, bool recompute)
{
    if (mayBuild(target, recompute))
        target->visitToDA(info.expandName(name), this, elementIndex(offsets));
}

std::string ToDADefinition::describe(const std::string& text, const DAParameterIndex& index)
{
    // Name "Mix", port "In" and index (1, 0) give "To DA : Mix(In[1, 0])".
    return "To DA : " + text + "(" + inPort + indexText(index, ", ") + ")";
}

void ToDADefinition::writeToStream(ModelStream& stream) const
{
    writeMemberRecord(stream);
    stream.writeString(name);
    stream.writeString(inPort);
    stream.writeUInt(inPortOffset);
    writeScripts(stream);
}

void ToDADefinition::readFromStream(ModelStream& stream)
{
    readMemberRecord(stream);
    stream.readString(name);
    stream.readString(inPort);
    inPortOffset = stream.readUInt();
    readScripts(stream);
}

void FromDADefinition::build(ModelObjectStructure* target, ExpandOffsets offsets, MemberInfo& info, bool recompute)
{
    if (mayBuild(target, recompute))
        target->visitFromDA(info.expandName(name), this, elementIndex(offsets));
}

std::string FromDADefinition::describe(const std::string& text, const DAParameterIndex& index)
{
    // Unlike the other two, this text joins X and Y with a bare comma: "From DA : Mix(Out[1,0])".
    return "From DA : " + text + "(" + outPort + indexText(index, ",") + ")";
}

void FromDADefinition::writeToStream(ModelStream& stream) const
{
    writeMemberRecord(stream);
    stream.writeString(name);
    stream.writeString(outPort);
    stream.writeUInt(outPortOffset);
    writeScripts(stream);
}

void FromDADefinition::readFromStream(ModelStream& stream)
{
    readMemberRecord(stream);
    stream.readString(name);
    stream.readString(outPort);
    outPortOffset = stream.readUInt();
    readScripts(stream);
}

} // namespace Veyra
