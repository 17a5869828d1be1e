/*
 * Turns JSON schema objects into live venue nodes. The class text is looked up in a table, and the
 * number found there selects the branch that builds the node with its container. Objects recurse
 * through GenerateChildren at once, while maps receive the blueprint and the generating function
 * and build their entries later. CountNodes walks the same schema without building, so its
 * rejection rules have to stay in step with those of the generator.
 */
#include "VenueDataModel/VirtualParameters/virtualparameterfactory.h"

#include "VenueDataModel/ParameterContainers/boolcontainer.h"
#include "VenueDataModel/ParameterContainers/enumcontainer.h"
#include "VenueDataModel/ParameterContainers/numericcontainer.h"
#include "VenueDataModel/ParameterContainers/stringcontainer.h"
#include "VenueDataModel/VirtualParameters/linkvirtualparameter.h"
#include "VenueDataModel/VirtualParameters/objectvirtualparameter.h"

#include "logging/FormatLogMessage.h"
#include "logging/HLogger.h"

#include <QJsonArray>
#include <QJsonValue>

namespace {

// These numbers are the values of the class table and the labels of both switches; a new kind
// needs a row there and a case in GenerateVirtualParameter.
enum Kind { Object = 0, Map = 1, String = 2, Number = 3, Boolean = 4, Enum = 5, Link = 6 };

constexpr const char* FactoryCaller = "VirtualParameterFactory::GenerateVirtualParameter";

double NumberOr0(const QJsonObject& schema, const char* key)
{
    // An absent key or a value of another type gives 0, so a step written as the text "2" counts
    // as 0, not 2.
    const QJsonValue value = schema.value(QLatin1String(key));
    return value.isDouble() ? value.toDouble() : 0.0;
}

} // namespace

const std::unordered_map<std::string, int>& VirtualParameterKinds()
{
    // A local static is initialised on the first call, and the language makes that safe when
    // several threads arrive together.
    static const std::unordered_map<std::string, int> kinds{
        {"object", Object},   {"map", Map},   {"string", String}, {"number", Number},
        {"boolean", Boolean}, {"enum", Enum}, {"link", Link},
    };
    return kinds;
}

std::unique_ptr<VirtualParameter>
VirtualParameterFactory::GenerateVirtualParameter(const VenueTree& tree, const std::string& name,
                                                  const std::string& path, const QJsonObject& schema,
                                                  const std::string& parentName, const std::string& parentClassName)
{
    // A missing class, or one that is not text, becomes an empty text, which the table does not
    // hold, so the node is rejected just below.
    const std::string className = schema.value(QLatin1String("class")).toString().toStdString();
    const auto kind = VirtualParameterKinds().find(className);
    if (kind == VirtualParameterKinds().end()) {
        TAVRIN_LOG(Warning, FactoryCaller, "Error: Invalid virtual param class: " + className);
        return nullptr;
    }
    const bool save = schema.value(QLatin1String("save")).toBool(false);
    const bool skipdirty = schema.value(QLatin1String("skipdirty")).toBool(false);

    switch (kind->second) {
    case Object:
        // The children are generated as a constructor argument and are therefore complete and
        // registered before the object itself. They receive this node's name and the class
        // "object" as their parent details, whereas the object keeps those passed in by the
        // caller.
        return std::make_unique<ObjectVirtualParameter>(tree, name, path,
                                                        GenerateChildren(tree, path, schema, name, "object"),
                                                        parentName, parentClassName, save, skipdirty);
    case Map: {
        const QJsonValue blueprint = schema.value(QLatin1String("blueprint"));
        // Only an absent blueprint is refused here. One that is not an object turns into an empty
        // object below: the map is still built, but its entries have no class and are rejected
        // when they are generated.
        if (blueprint.isUndefined()) {
            TAVRIN_LOG(Warning, FactoryCaller,
                       FormatLogMessage("Blueprint definition not found in virtual parameter {}", name));
            return nullptr;
        }
        // Nothing is built from the blueprint now. The map calls the function passed here once an
        // entry is inserted, which also lets a blueprint contain further maps.
        return std::make_unique<MapVirtualParameter>(
            tree, name, path, blueprint.toObject(), parentName, parentClassName,
            &VirtualParameterFactory::GenerateVirtualParameter, save, skipdirty);
    }
    case String: {
        const std::string defaultValue = schema.value(QLatin1String("default")).toString().toStdString();
        return std::make_unique<VirtualParameter>(
            tree, name, std::make_unique<StringContainer>(path, defaultValue, parentName, parentClassName, "string"),
            save, skipdirty);
    }
    case Number: {
        const double step = NumberOr0(schema, "step");
        const double defaultValue = NumberOr0(schema, "default");
        return std::make_unique<VirtualParameter>(
            tree, name, std::make_unique<NumericContainer>(path, step, defaultValue, parentName, parentClassName), save,
            skipdirty);
    }
    case Boolean: {
        const bool defaultValue = schema.value(QLatin1String("default")).toBool(false);
        return std::make_unique<VirtualParameter>(
            tree, name, std::make_unique<BoolContainer>(path, defaultValue, parentName, parentClassName), save,
            skipdirty);
    }
    case Enum: {
        // A whole number; any other value (a fraction, a text) gives 0.
        const int defaultIndex = schema.value(QLatin1String("default")).toInt(0);
        // A missing "enums" and an empty one are told apart only for the log. A value that is not
        // an array converts to an empty array and ends in the second check.
        const QJsonValue enums = schema.value(QLatin1String("enums"));
        if (enums.isUndefined()) {
            TAVRIN_LOG(Warning, FactoryCaller,
                       FormatLogMessage("Enum definition ont found in virtual parameter {}", name));
            return nullptr;
        }
        std::vector<std::string> names;
        // An element that is not text still takes its place as an empty name, so indexes stay
        // aligned with the schema: ["A", 5, "B"] keeps "B" at index 2.
        for (const QJsonValue& element : enums.toArray())
            names.push_back(element.toString().toStdString());
        // An enum without names has no valid index.
        if (names.empty()) {
            TAVRIN_LOG(Warning, FactoryCaller, FormatLogMessage("Enum definition empty in virtual parameter {}", name));
            return nullptr;
        }
        return std::make_unique<VirtualParameter>(
            tree, name,
            std::make_unique<EnumContainer>(path, std::move(names), defaultIndex, parentName, parentClassName), save,
            skipdirty);
    }
    case Link:
        return std::make_unique<LinkVirtualParameter>(tree, name, path, parentName, parentClassName, save, skipdirty);
    // Reached only when the class table has a kind without a case above.
    default:
        TAVRIN_LOG(Error, FactoryCaller, FormatLogMessage("Error: Unhandled Virtual Parameter class: {}", className));
        return nullptr;
    }
}

VirtualParameterChildren VirtualParameterFactory::GenerateChildren(const VenueTree& tree, const std::string& path,
                                                                   const QJsonObject& schema, const std::string& name,
                                                                   const std::string& parentClassName)
{
    VirtualParameterChildren children;
    // A value that is not an object converts to an empty one, so the loop does not run and the
    // object node has no children.
    const QJsonObject entries = schema.value(QLatin1String("entries")).toObject();
    // QJsonObject iterates in ascending key order, which gives the children the order their list
    // promises. Under path "venue" the key "name" becomes the child "venue/name". A rejected child
    // is skipped and its siblings are still built.
    for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
        const std::string key = entry.key().toStdString();
        // A value that is not an object has no class and is rejected.
        auto child = GenerateVirtualParameter(tree, key, VirtualParameter::JoinPath(path, key),
                                              entry.value().toObject(), name, parentClassName);
        if (child)
            children.push_back(std::move(child));
    }
    return children;
}

// Adds one for each node that would be built and 0 for each rejected one. An object holding a
// string, a map with a blueprint and an enum without names counts 1 + 1 + 1 + 0 = 3. A change to
// what the generator rejects must be repeated here, or the count drifts from the nodes really
// made.
std::size_t VirtualParameterFactory::CountNodes(const QJsonObject& schema)
{
    const auto kind = VirtualParameterKinds().find(schema.value(QLatin1String("class")).toString().toStdString());
    if (kind == VirtualParameterKinds().end())
        return 0;
    switch (kind->second) {
    case Object: {
        std::size_t count = 1;
        const QJsonObject entries = schema.value(QLatin1String("entries")).toObject();
        for (auto entry = entries.begin(); entry != entries.end(); ++entry)
            count += CountNodes(entry.value().toObject());
        return count;
    }
    // The blueprint's own nodes are left out because a new map has no entries; they are counted by
    // passing the blueprint itself.
    case Map:
        return schema.value(QLatin1String("blueprint")).isUndefined() ? 0 : 1;
    case Enum: {
        const QJsonValue enums = schema.value(QLatin1String("enums"));
        return enums.isUndefined() || enums.toArray().isEmpty() ? 0 : 1;
    }
    default:
        return 1;
    }
}
