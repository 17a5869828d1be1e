#include "messages/object_param_container.h"

#include "messages/param_path.h"
#include "util/json_text.h"

#include <utility>

namespace Quenta {

ObjectParamContainer::ObjectParamContainer(const Json::Value& json)
{
    FromJson(json);
}

void ObjectParamContainer::AddContainers(const std::string& path, const ContainerFormatValue& values)
{
    objects[path].push_back(values);
}

void ObjectParamContainer::AddContainers(const std::string& path, ContainerFormatValue&& values)
{
    objects[path].push_back(std::move(values));
}

std::vector<ContainerFormatValue>* ObjectParamContainer::GetContainers(const std::string& path)
{
    const auto it = objects.find(path);
    return it == objects.end() ? nullptr : &it->second;
}

const std::vector<ContainerFormatValue>* ObjectParamContainer::GetContainers(const std::string& path) const
{
    const auto it = objects.find(path);
    return it == objects.end() ? nullptr : &it->second;
}

std::vector<std::string> ObjectParamContainer::GetContainerNames() const
{
    std::vector<std::string> names;
    names.reserve(objects.size());
    for (const auto& [path, list] : objects)
        names.push_back(path);
    return names;
}

bool ObjectParamContainer::FromJson(const Json::Value& json)
{
    if (json.isObject())
        return FromJsonObject(json);
    if (!json.isArray())
        return false;
    for (const auto& element : json) {
        if (!element.isObject() || !FromJsonObject(element))
            return false;
    }
    return true;
}

bool ObjectParamContainer::FromJsonObject(const Json::Value& entry)
{
    const Json::Value& pathValue = entry["path"];
    if (!pathValue.isString())
        return false;
    const std::string path = TrimSpaces(pathValue.asString());
    const PathSplit split = SplitLastElement(path);
    std::string objectPath = path;
    std::string name;
    if (!split.rest.empty()) {
        objectPath = split.rest;
        name = split.last;
    }

    // A format that is an array or an object has no text form: the entry is refused.
    std::string format;
    if (!JsonToText(entry["format"], format))
        return false;

    ContainerFormatValue values;
    const Json::Value& value = entry["value"];
    if (value.isNull())
        values.AddContainer(name, format.c_str(), 0, false);
    else
        values.AddContainer(name, value, format.c_str(), false, false);
    objects[objectPath].push_back(std::move(values));
    return true;
}

Json::Value ObjectParamContainer::ToJson() const
{
    Json::Value result;
    for (const auto& [path, list] : objects) {
        for (const auto& container : list) {
            for (const auto& [name, pairs] : container.parameters) {
                for (const auto& pair : pairs) {
                    Json::Value object(Json::objectValue);
                    object["path"] = JoinFullPath(path, name);
                    if (!pair.defaultFormat)
                        object["format"] = pair.format;
                    if (!pair.error.empty())
                        object["error"] = pair.error;
                    else if (!FormatValuePair::IsEmptyValue(pair.value))
                        object["value"] = pair.value;
                    result.append(std::move(object));
                }
            }
        }
    }
    return result;
}

std::string ObjectParamContainer::ToList() const
{
    std::string out;
    for (const auto& [path, list] : objects)
        for (const auto& container : list)
            out += container.ToList();
    return out;
}

std::string ObjectParamContainer::ToString() const
{
    std::string out;
    for (const auto& [path, list] : objects) {
        out += "Obj/Param Path: ";
        out += path;
        for (const auto& container : list)
            out += container.ToString();
    }
    return out;
}

} // namespace Quenta
