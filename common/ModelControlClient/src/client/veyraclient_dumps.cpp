// The text dumps of a client's model.

#include "client/modeltree.h"
#include "client/veyraclient.h"

#include "veyra/parameters/parameterbase.h"
#include "veyra/values/modeladdress.h"

#include <mutex>

namespace Veyra {

namespace {

std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

} // namespace

bool veyraClient::DumpTree(std::string& out)
{
    // The lock spans the whole walk, because the stack holds bare pointers into the model that
    // must not change under it.
    std::lock_guard<std::mutex> lock(mutex);
    out += quoted("guid") + " : " + quoted(guid) + ", " + quoted("tree") + " : [ ";
    // Without object 1 the walk is skipped and the text still closes as an empty tree.
    if (hasObject(1, internalCaller)) {
        std::vector<ModelObject*> pending{getMainObject()};
        // Depth first, an object before its children, children in id order.
        while (!pending.empty()) {
            ModelObject* object = pending.back();
            pending.pop_back();
            for (ParameterBase* parameter : parametersOf(object))
                out += "{ " + quoted("path") + ":" + quoted(parameter->getPath()) + ", " + quoted("value") + ":" +
                       quoted(displayTextOf(*parameter)) + "} ,";
            const std::vector<ModelObject*> children = childObjectsOf(object);
            // The stack is popped from the back, so children go on in reverse: ids 1, 2, 3 are
            // pushed as 3, 2, 1, and 1 with everything below it is written before 2.
            pending.insert(pending.end(), children.rbegin(), children.rend());
        }
    }
    // Drops one character, whichever case applies: the comma after the last entry, or with no
    // entries the space of "[ ", which leaves "[]".
    out.pop_back();
    out += "]";
    return true;
}

bool veyraClient::DumpObjects(const std::string& parentPath, std::string& out)
{
    std::lock_guard<std::mutex> lock(mutex);
    ModelObject* object = FindObject(parentPath);
    // An unknown path returns before anything is appended, so the caller's text stays as it was.
    if (!object)
        return false;
    out += " " + quoted("guid") + " : " + quoted(guid) + ", " + quoted("parent") + " : " + quoted(parentPath) + ", " +
           quoted("objects") + " : [ ";
    for (ModelObject* child : childObjectsOf(object))
        out += quoted(child->getPath()) + " ,";
    out.pop_back();
    out += "]";
    return true;
}

bool veyraClient::DumpParameters(const std::string& parentPath, std::string& out)
{
    std::lock_guard<std::mutex> lock(mutex);
    ModelObject* object = FindObject(parentPath);
    if (!object)
        return false;
    out += " " + quoted("guid") + " : " + quoted(guid) + ", " + quoted("parent") + " : " + quoted(parentPath) + ", " +
           quoted("parameters") + " : [ ";
    for (ParameterBase* parameter : parametersOf(object))
        out += "{ " + quoted(parameter->getPath()) + " : " + quoted(displayTextOf(*parameter)) + "} ,";
    // The last comma goes, or the space after the bracket when the object has no parameters.
    out.pop_back();
    out += "]";
    return true;
}

} // namespace Veyra
