#include "parameters/attributebase.h"

#include "values/modeltypefactory.h"
#include "values/veyraexception.h"

#include <iterator>
#include <memory>

namespace Veyra {

void AttributeBase::setTexts(const std::list<std::string>& newTexts)
{
    if (&newTexts != &texts)
        texts = newTexts;
}

std::string AttributeBase::getText(std::size_t index) const
{
    // Callers are meant to check the count first; a stray index must not read past the list.
    if (index >= texts.size())
        return {};
    return *std::next(texts.begin(), static_cast<std::ptrdiff_t>(index));
}

void AttributeBase::writeTyped(ModelStream& stream, const AttributeBase& attribute)
{
    stream.writeUChar(static_cast<unsigned char>(attribute.getType()));
    attribute.writeToStream(stream);
}

AttributeBase* AttributeBase::readTyped(ModelStream& stream)
{
    const unsigned char code = stream.readUChar();
    std::unique_ptr<AttributeBase> attribute;
    try {
        attribute.reset(ModelTypeFactoryBase::forType(code).createAttribute());
    } catch (const UnknownTypeException&) {
        throw ModelStreamReadException();
    }
    attribute->readFromStream(stream);
    return attribute.release();
}

} // namespace Veyra
