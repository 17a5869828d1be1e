/*
 * Keeps an object's parameters in a sorted table and remembers the position of the last hit, which
 * find tries before it searches. A position goes stale when entries shift, so the methods that
 * add, replace or clear entries reset it.
 */
#include "objects/parametertable.h"

#include "parameters/parameterbase.h"
#include "values/veyraexception.h"

#include <algorithm>

namespace Veyra {

ParameterTable::ParameterTable() = default;

ParameterTable::~ParameterTable()
{
    clear();
}

void ParameterTable::add(ParameterBase* parameter)
{
    if (parameters.count(parameter->getId()) != 0)
        throw DuplicateParameterException(parameter->getId());
    parameters[parameter->getId()].reset(parameter);
    cache = None;
}

void ParameterTable::replace(std::unique_ptr<ParameterBase> parameter)
{
    const std::uint16_t id = parameter->getId();
    parameters[id] = std::move(parameter);
    cache = None;
}

ParameterBase* ParameterTable::find(std::uint16_t id)
{
    // The size test also turns away None, the largest size_t, so an empty table is not read.
    if (cache < parameters.size() && parameters.begin()[cache].first == id)
        return parameters.begin()[cache].second.get();
    const auto it = parameters.find(id);
    if (it == parameters.end())
        return nullptr;
    cache = static_cast<std::size_t>(it - parameters.begin());
    return it->second.get();
}

void ParameterTable::listIds(std::vector<std::uint16_t>& ids) const
{
    ids.clear();
    for (const auto& [id, parameter] : parameters)
        ids.push_back(id);
}

void ParameterTable::clear()
{
    cache = None;
    parameters.clear();
}

void ParameterTable::reserveMore(std::size_t count)
{
    constexpr std::size_t Ids = std::size_t{1} << 16;
    // With 10 held, a count of 65526 still gets room and 65527 gets none; the min keeps the
    // subtraction from wrapping.
    if (count <= Ids - std::min(parameters.size(), Ids))
        parameters.reserve(parameters.size() + count);
}

void ParameterTable::shrink()
{
    parameters.shrink();
}

} // namespace Veyra
