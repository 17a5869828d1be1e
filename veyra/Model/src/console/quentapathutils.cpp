#include "console/quentapathutils.h"

#include "console/consolepath.h"
#include "objects/device.h"
#include "objects/modelroot.h"
#include "values/veyraexception.h"

#include <typeinfo>

namespace Veyra {

namespace {

ModelInterface* interfaceOf(ModelRoot* root)
{
    Device* device = root ? root->getDevice() : nullptr;
    if (!device || !device->getModelInterface())
        throw VeyraException("Device not found");
    return device->getModelInterface();
}

} // namespace

QuentaPathUtils::QuentaPathUtils(ModelRoot* root)
    : root(root),
      console(std::make_unique<QuentaConsole>(interfaceOf(root), false))
{
    console->setQuote(std::string());
}

QuentaPathUtils::~QuentaPathUtils() = default;

ParameterBase* QuentaPathUtils::findParameter(const std::string& path)
{
    ConsolePath elements;
    console->parsePath(path, elements);
    auto& parameter = dynamic_cast<ParameterPathElement&>(*elements.top());
    const LocalObjectAddress& address = parameter.getAddress();
    ModelObject* object = root->getObject(static_cast<std::uint32_t>(address.objectId), internalCaller);
    return object->getParameter(static_cast<std::uint16_t>(address.memberId), internalCaller);
}

int QuentaPathUtils::getPathKind(const std::string& path)
{
    try {
        ConsolePath elements;
        console->parsePath(path, elements);
        if (dynamic_cast<ParameterPathElement*>(elements.top()))
            return 2;
        if (dynamic_cast<ObjectPathElement*>(elements.top()))
            return 1;
    } catch (...) {
        // A path that names nothing is of no kind.
    }
    return 0;
}

} // namespace Veyra
