#include "objects/parametertable.h"

#include "parameters/parameterbase.h"
#include "values/veyraexception.h"

namespace Veyra {

ParameterTable::ParameterTable() : cache(parameters.end()) {}

ParameterTable::~ParameterTable()
{
    clear();
}

void ParameterTable::add(ParameterBase* parameter)
{
    if (parameters.count(parameter->getId()) != 0)
        throw DuplicateParameterException(parameter->getId());
    parameters[parameter->getId()].reset(parameter);
    cache = parameters.end();
}

void ParameterTable::replace(std::unique_ptr<ParameterBase> parameter)
{
    const std::uint16_t id = parameter->getId();
    parameters[id] = std::move(parameter);
    cache = parameters.end();
}

ParameterBase* ParameterTable::find(std::uint16_t id)
{
    if (cache != parameters.end() && cache->first == id)
        return cache->second.get();
    cache = parameters.find(id);
    return cache != parameters.end() ? cache->second.get() : nullptr;
}

void ParameterTable::listIds(std::vector<std::uint16_t>& ids) const
{
    ids.clear();
    for (const auto& [id, parameter] : parameters)
        ids.push_back(id);
}

void ParameterTable::clear()
{
    cache = parameters.end();
    parameters.clear();
    cache = parameters.end();
}

} // namespace Veyra
