/*
 * Lists one level of a model object by asking it for its ids and looking each one up, and reads a
 * parameter's display text. A caller that wants the whole tree recurses over childObjectsOf.
 */
#include "client/modeltree.h"

#include "veyra/definitions/modelconstants.h"
#include "veyra/objects/modelobject.h"
#include "veyra/parameters/parameterbase.h"
#include "veyra/values/modeladdress.h"

#include <exception>

namespace Veyra {

std::string displayTextOf(ParameterBase& parameter)
{
    try {
        return parameter.getText(internalCaller, defaultTextFormat(), true, false);
    } catch (const std::exception&) {
        return std::string();
    }
}

std::vector<ModelObject*> childObjectsOf(ModelObject* object)
{
    std::vector<std::uint32_t> ids;
    object->listObjectIds(ids, internalCaller);
    std::vector<ModelObject*> children;
    // Id 0 is never looked up, so the result can be shorter than the id list.
    for (std::uint32_t id : ids)
        if (id != 0)
            children.push_back(object->getObject(id, internalCaller));
    return children;
}

std::vector<ParameterBase*> parametersOf(ModelObject* object)
{
    std::vector<std::uint16_t> ids;
    object->listParameterIds(ids, internalCaller);
    std::vector<ParameterBase*> parameters;
    for (std::uint16_t id : ids)
        parameters.push_back(object->getParameter(id, internalCaller));
    return parameters;
}

} // namespace Veyra
