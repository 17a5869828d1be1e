/*
 * Fills a set with built-in class names; clear empties it but keeps the context pointer.
 */
#include "objectclassregistry_standin.h"

namespace Veyra {

void ObjectClassRegistry::registerBuiltInClasses(LibContext* owner)
{
    context = owner;
    classNames.insert("QuentaRoot");
    classNames.insert("tavrin.common.array");
}

void ObjectClassRegistry::clear()
{
    classNames.clear();
}

} // namespace Veyra
