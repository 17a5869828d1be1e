/*
 * Picks between parameter sources and the model client by asking the registry or the lookup
 * function at each call, caching neither answer.
 */
#include "paramroads.h"

#include "controlapi/parameters/parametersourceregistry.h"

#include <stdexcept>
#include <utility>

ParamRoads::ParamRoads(ParameterSourceRegistry& sources, std::function<IModelInterface*()> model)
    : sources(sources),
      model(std::move(model))
{}

bool ParamRoads::HasParameterSource(const QString& guid) const
{
    return sources.HasParameterSource(guid.toStdString());
}

IParameterSource& ParamRoads::Source(const std::string& guid) const
{
    return sources.GetParameterSource(guid);
}

IModelInterface& ParamRoads::Model() const
{
    // An empty std::function would throw its own exception when called; testing it first gives
    // both cases the same error.
    IModelInterface* current = model ? model() : nullptr;
    if (!current)
        throw std::runtime_error("no model client");
    return *current;
}
