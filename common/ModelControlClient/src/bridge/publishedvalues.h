#pragma once

#include "qlink/messages/object_param_container.h"

#include <string>
#include <vector>

namespace Veyra {

// What a device pushed unasked, as the program follows it: per object, its values as text with
// their formats, in the order the device sent them. Built once on the driver thread and read,
// never changed, by the mirror and then the processing thread: a meter publication passes
// through no value tree.
struct PublishedValues {
    struct Value {
        std::string name;
        std::string format;
        std::string text;
    };
    struct Object {
        std::string path; // with its leading "/"
        std::vector<Value> values;
    };
    std::vector<Object> objects;

    bool Empty() const { return objects.empty(); }
    // The same values as a tree (text values typed by format), for a handling that takes trees.
    Quenta::ObjectParamContainer Tree() const
    {
        Quenta::ObjectParamContainer tree;
        for (const Object& object : objects) {
            Quenta::ContainerFormatValue passed;
            for (const Value& value : object.values)
                passed.AddContainer(value.name, value.text, value.format.c_str(), false, false);
            tree.AddContainers(object.path, passed);
        }
        return tree;
    }
};

} // namespace Veyra
