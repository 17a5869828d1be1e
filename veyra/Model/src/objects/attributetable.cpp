/*
 * Keeps an object's attributes in one of two forms: a map of its own, or a read-only map held
 * jointly with other tables. Reads go through entries(), which picks the form, while add, share
 * and own first call unshareTable to rebuild a private map of unowned entries. The owned flag of
 * an entry decides whether it deletes its attribute; the keeper holds alive what the unowned
 * entries point at. A shared attribute is cloned in own() before it is handed out for changing.
 */
#include "objects/attributetable.h"

#include "parameters/attributebase.h"
#include "values/veyraexception.h"

#include <algorithm>
#include <utility>

namespace Veyra {

// The source is left null and unowned, so an owned attribute is deleted by one entry only, also
// when the map moves its entries about.
AttributeTable::Held::Held(Held&& other) noexcept
    : attribute(std::exchange(other.attribute, nullptr)),
      owned(std::exchange(other.owned, false))
{}

AttributeTable::Held& AttributeTable::Held::operator=(Held&& other) noexcept
{
    // Without this check a self-move would delete the attribute in reset() and then take back a
    // null.
    if (this != &other) {
        reset();
        attribute = std::exchange(other.attribute, nullptr);
        owned = std::exchange(other.owned, false);
    }
    return *this;
}

AttributeTable::Held::~Held()
{
    reset();
}

void AttributeTable::Held::reset()
{
    if (owned)
        delete attribute;
    attribute = nullptr;
    owned = false;
}

AttributeTable::AttributeTable() = default;

AttributeTable::~AttributeTable()
{
    // The entries go before what keeps the shared ones alive.
    attributes.clear();
    table.reset();
}

void AttributeTable::unshareTable()
{
    if (!table)
        return;
    // The local pointer keeps the joint map alive through the loop, even if this table was its
    // last holder. The keeper stays as it is, since the rebuilt entries still point at attributes
    // they do not own.
    const std::shared_ptr<const Map> shared = std::move(table);
    table.reset();
    attributes.reserve(shared->size());
    for (const auto& [id, held] : *shared)
        attributes[id] = Held(const_cast<AttributeBase*>(held.get()), false);
}

bool AttributeTable::shareTable(std::shared_ptr<const Map> shared, std::shared_ptr<const void> sharedKeeper)
{
    if (!shared || !entries().empty())
        return false;
    for (const auto& entry : *shared)
        if (entry.second.isOwned())
            return false;
    attributes.clear();
    attributes.shrink();
    table = std::move(shared);
    keeper = std::move(sharedKeeper);
    return true;
}

std::shared_ptr<const AttributeTable::Map> AttributeTable::shareableTable() const
{
    if (table)
        return table;
    if (attributes.empty())
        return nullptr;
    // The copy holds bare pointers and carries no keeper, so whoever passes it to shareTable must
    // supply one that keeps the attributes alive.
    auto copy = std::make_shared<Map>();
    copy->reserve(attributes.size());
    for (const auto& [id, held] : attributes) {
        if (held.isOwned())
            return nullptr;
        (*copy)[id] = Held(const_cast<AttributeBase*>(held.get()), false);
    }
    return copy;
}

void AttributeTable::add(AttributeBase* attribute)
{
    unshareTable();
    const std::int32_t id = attribute->getId();
    const std::uint16_t key = static_cast<std::uint16_t>(id);
    if (attributes.count(key) != 0)
        throw DuplicateAttributeException(id);
    attributes[key] = Held(attribute, true);
}

void AttributeTable::share(const AttributeBase* attribute, std::shared_ptr<const void> sharedKeeper)
{
    unshareTable();
    const std::int32_t id = attribute->getId();
    const std::uint16_t key = static_cast<std::uint16_t>(id);
    if (attributes.count(key) != 0)
        throw DuplicateAttributeException(id);
    // The keeper is settled before the entry is made, so the table does not hold a pointer whose
    // owner it is not yet keeping. With a third owner the existing pair is nested in a new one,
    // and no earlier keeper is lost.
    if (keeper != sharedKeeper) {
        // Attributes of two owners in one table: the table keeps both alive.
        if (keeper) {
            keeper = std::make_shared<std::pair<std::shared_ptr<const void>, std::shared_ptr<const void>>>(
                std::move(keeper), std::move(sharedKeeper));
        } else {
            keeper = std::move(sharedKeeper);
        }
    }
    // Never written through: own() copies it before anything changes it.
    attributes[key] = Held(const_cast<AttributeBase*>(attribute), false);
}

const AttributeBase* AttributeTable::get(std::uint16_t id) const
{
    const Map& all = entries();
    const auto it = all.find(id);
    if (it == all.end())
        throw BadAttributeException(std::int64_t(id));
    return it->second.get();
}

AttributeBase* AttributeTable::own(std::uint16_t id, bool& copied)
{
    copied = false;
    unshareTable();
    const auto it = attributes.find(id);
    if (it == attributes.end())
        throw BadAttributeException(std::int64_t(id));
    Held& held = it->second;
    if (!held.owned) {
        // The clone is made first, so if it throws the entry still holds the shared attribute.
        // Replacing the entry does not delete the shared one, because the old entry was unowned.
        held = Held(held.attribute->clone(), true);
        copied = true;
    }
    return held.attribute;
}

bool AttributeTable::isShared(std::uint16_t id) const
{
    const Map& all = entries();
    const auto it = all.find(id);
    return it != all.end() && !it->second.isOwned();
}

void AttributeTable::listIds(std::vector<std::uint16_t>& ids) const
{
    ids.clear();
    for (const auto& [id, attribute] : entries())
        ids.push_back(id);
}

void AttributeTable::clear()
{
    attributes.clear();
    table.reset();
    // Goes last, after the entries that point at what it keeps alive.
    keeper.reset();
}

void AttributeTable::reserveMore(std::size_t count)
{
    unshareTable();
    // 16-bit ids name 65536 entries. With 10 in the table, a count of 65526 is still reserved and
    // 65527 is ignored; the min keeps the subtraction from wrapping below zero.
    constexpr std::size_t Ids = std::size_t{1} << 16;
    if (count <= Ids - std::min(attributes.size(), Ids))
        attributes.reserve(attributes.size() + count);
}

void AttributeTable::shrink()
{
    attributes.shrink();
}

} // namespace Veyra
