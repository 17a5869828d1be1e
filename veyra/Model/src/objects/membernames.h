#pragma once

#include "objects/nameentry.h"

#include <string>

namespace Veyra {

// The one name index of an object's members: children, parameters, attributes, commands and
// device abstractions share it, so that one name never stands for two members. It points at
// members the object owns. Owned by its object and confined to the thread of the object's
// tree (the model's); no lock.
class MemberNames {
public:
    bool contains(const std::string& name) const { return index.count(name) != 0; }
    // The entry of the name; kind 0 when there is none.
    NameEntry find(const std::string& name) const;
    // The member of the name when it is of that kind; null otherwise.
    ModelObject* findObject(const std::string& name) const;
    ParameterBase* findParameter(const std::string& name) const;
    const AttributeBase* findAttribute(const std::string& name) const;
    DeviceAbstractionEntry* findAbstraction(const std::string& name) const;
    // Enters the name, over any entry it had.
    void enter(const std::string& name, const NameEntry& entry) { index[name] = entry; }
    void erase(const std::string& name) { index.eraseKey(name); }
    // Erases the name only when it stands for the object.
    void eraseObject(const std::string& name, const ModelObject* object);
    // Erases every name of the parameter.
    void forgetParameter(const ParameterBase* parameter);
    // The parameter's names give way to the new one, unless another member holds that.
    void renameParameter(ParameterBase* parameter, const std::string& name);
    void clear() { index.clear(); }
    void shrink() { index.shrink(); }

private:
    NameIndex index;
};

} // namespace Veyra
