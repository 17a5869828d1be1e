#pragma once

#include "values/anyvalue.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Veyra {

class ModelObject;
class ParameterBase;

// What a preset filled from the model holds is the same for every device of one type: the
// parameters its class selects and their default values come from the type's definitions. The
// first device of a type that fills one keeps the result here, by preset class; a later device
// of the type takes it from here instead of collecting the parameters, writing them as JSON and
// reading the JSON back. A device's presets copy what they take: a value changed or stored on one
// device never reaches another. Shared by the devices of a type; any thread.
class PresetTemplates {
public:
    // One entry: the parameter's position in the model's walk (see `walk`), its id (checked when
    // taken) and the value the preset keeps.
    struct Entry {
        std::uint32_t position = 0;
        std::uint16_t id = 0;
        AnyValue value;
    };
    struct Content {
        // The stored text the preset was filled from (a fresh preset's "{}"), and what it held
        // once filled.
        std::string source;
        std::shared_ptr<const std::string> text;
        std::vector<Entry> entries;
        // The length of the walk of the model the content was taken from.
        std::size_t parameterCount = 0;
        // Whether the text holds nothing but its "parameters".
        bool parametersOnly = false;
    };

    // Past this many classes nothing more is kept (there are fewer than ten).
    static constexpr std::size_t MaxContents = 16;

    std::shared_ptr<const Content> find(int selectionClass) const;
    // The first content of a class stays.
    void remember(int selectionClass, std::shared_ptr<const Content> content);
    std::size_t size() const;

    // Every parameter below (and of) the object, depth first: the object's parameters in id
    // order, then its children's in id order. Devices of one type walk alike.
    static std::vector<ParameterBase*> walk(ModelObject* object);

private:
    mutable std::mutex mutex;
    std::map<int, std::shared_ptr<const Content>> contents;
};

// One device's walk (PresetTemplates::walk), taken once for all the presets its start-up takes
// from templates: recalling them sets values and leaves the model's shape alone. Once finished,
// it holds nothing and each caller walks for itself. Owned by the device's preset manager; the
// model's thread.
class StartUpWalk {
public:
    // The walk of the object while the start-up runs; null after finish.
    const std::vector<ParameterBase*>* of(ModelObject* object);
    void finish();

private:
    bool finished = false;
    ModelObject* walked = nullptr;
    std::vector<ParameterBase*> parameters;
};

} // namespace Veyra
