#include "objects/attributetable.h"

#include "parameters/attributebase.h"
#include "values/veyraexception.h"

namespace Veyra {

AttributeTable::AttributeTable() = default;

AttributeTable::~AttributeTable() = default;

void AttributeTable::add(AttributeBase* attribute)
{
    const std::int32_t id = attribute->getId();
    const std::uint16_t key = static_cast<std::uint16_t>(id);
    if (attributes.count(key) != 0)
        throw DuplicateAttributeException(id);
    attributes[key].reset(attribute);
}

AttributeBase* AttributeTable::get(std::uint16_t id) const
{
    const auto it = attributes.find(id);
    if (it == attributes.end())
        throw BadAttributeException(std::int64_t(id));
    return it->second.get();
}

void AttributeTable::listIds(std::vector<std::uint16_t>& ids) const
{
    ids.clear();
    for (const auto& [id, attribute] : attributes)
        ids.push_back(id);
}

void AttributeTable::clear()
{
    attributes.clear();
}

void AttributeTable::shrink()
{
    attributes.shrink();
}

} // namespace Veyra
