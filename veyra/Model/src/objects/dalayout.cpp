/*
 * Writes and reads device-abstraction layouts in a fixed field order that both directions must
 * keep. The layout handles the type, the count and each element's definition key; the element
 * handles its own name and index pair. Definitions are stored as keys and looked up again in the
 * class structure on reading, so the elements only borrow them.
 */
#include "objects/dalayout.h"

#include "definitions/definitionbase.h"
#include "definitions/structuremember.h"
#include "values/modelstream.h"

namespace Veyra {

std::uint32_t DALayoutElement::getKind() const
{
    return definition ? definition->getKind() : NoDefinitionKind;
}

void DALayoutElement::write(ModelStream& stream) const
{
    stream.writeString(name);
    stream.writeUInt(index.x);
    stream.writeUInt(index.y);
}

void DALayoutElement::read(ModelStream& stream)
{
    stream.readString(name);
    index.x = stream.readUInt();
    index.y = stream.readUInt();
}

void DALayout::addElement(const std::string& name, DefinitionBase* definition, DAParameterIndex index)
{
    elements.emplace_back(name, definition, index);
}

void DALayout::write(ModelStream& stream) const
{
    stream.writeInt(layoutType);
    stream.writeUInt(static_cast<std::uint32_t>(elements.size()));
    for (const DALayoutElement& element : elements) {
        // The key goes before the element's own fields, since read takes it first. A definition of
        // index 7 gives 7, name, X, Y.
        stream.writeUInt(element.definition ? static_cast<std::uint32_t>(element.definition->getIndex()) : 0u);
        element.write(stream);
    }
}

void DALayout::read(ModelStream& stream, StructureMember* structure)
{
    layoutType = stream.readInt();
    const std::uint32_t count = stream.readUInt();
    // Elements gather in a local list, so the old ones stay until all the new ones are read.
    std::vector<DALayoutElement> read;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t key = stream.readUInt();
        DALayoutElement element;
        element.definition = (structure && key != 0) ? structure->findDefinition(key) : nullptr;
        element.read(stream);
        read.push_back(std::move(element));
    }
    elements = std::move(read);
}

} // namespace Veyra
