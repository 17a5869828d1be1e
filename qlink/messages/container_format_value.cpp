#include "messages/container_format_value.h"

namespace Quenta {

void ContainerFormatValue::AddContainer(const std::string& name, const std::string& valueText, const char* format,
                                        bool isFlags, bool defaultFormat)
{
    FormatValuePair pair(format ? format : "variant", valueText, isFlags);
    pair.defaultFormat = defaultFormat;
    parameters[name].push_back(std::move(pair));
}

void ContainerFormatValue::AddContainer(const std::string& name, const char* valueText, const char* format,
                                        bool isFlags, bool defaultFormat)
{
    AddContainer(name, std::string(valueText ? valueText : ""), format, isFlags, defaultFormat);
}

void ContainerFormatValue::AddContainer(const std::string& name, const Json::Value& value, const char* format,
                                        bool isFlags, bool defaultFormat)
{
    FormatValuePair pair(format ? format : "variant", std::string(), value, isFlags);
    pair.defaultFormat = defaultFormat;
    parameters[name].push_back(std::move(pair));
}

void ContainerFormatValue::AddContainer(const std::string& name, const char* format, uint64_t isFlags,
                                        bool defaultFormat)
{
    FormatValuePair pair(format ? format : "variant", std::string(), isFlags != 0);
    pair.defaultFormat = defaultFormat;
    parameters[name].push_back(std::move(pair));
}

void ContainerFormatValue::AddErrorContainer(const std::string& name, const std::string& error)
{
    FormatValuePair pair(std::string(), std::string(), false);
    pair.defaultFormat = true;
    pair.error = error;
    parameters[name].push_back(std::move(pair));
}

void ContainerFormatValue::SetError(const std::string& name, const std::string& format, const std::string& error)
{
    auto* list = GetContainer(name);
    if (!list)
        return;
    for (auto& pair : *list) {
        if (pair.format == format) {
            pair.error = error;
            return;
        }
    }
}

std::vector<FormatValuePair>* ContainerFormatValue::GetContainer(const std::string& name)
{
    const auto it = parameters.find(name);
    return it == parameters.end() ? nullptr : &it->second;
}

const std::vector<FormatValuePair>* ContainerFormatValue::GetContainer(const std::string& name) const
{
    const auto it = parameters.find(name);
    return it == parameters.end() ? nullptr : &it->second;
}

std::vector<std::string> ContainerFormatValue::GetContainerNames() const
{
    std::vector<std::string> names;
    names.reserve(parameters.size());
    for (const auto& [name, list] : parameters)
        names.push_back(name);
    return names;
}

void ContainerFormatValue::RemoveContainer(const std::string& name)
{
    parameters.erase(name);
}

std::string ContainerFormatValue::ToList() const
{
    std::string out;
    for (const auto& [name, list] : parameters) {
        out += name;
        if (!list.empty())
            out += ": ";
        for (size_t i = 0; i < list.size(); ++i) {
            if (i > 0)
                out += ' ';
            out += list[i].ToList();
        }
        out += '\n';
    }
    return out;
}

std::string ContainerFormatValue::ToString() const
{
    std::string out;
    for (const auto& [name, list] : parameters) {
        out += "\n\tContainer Path: ";
        out += name;
        out += " Values: [";
        for (size_t i = 0; i < list.size(); ++i) {
            if (i > 0)
                out += ' ';
            out += list[i].ToString();
        }
        out += ']';
    }
    return out;
}

} // namespace Quenta
