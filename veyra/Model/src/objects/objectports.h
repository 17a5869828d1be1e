#pragma once

#include "objects/dalayout.h"
#include "objects/modelobjectport.h"
#include "objects/wire.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace Veyra {

// The connections of one object: its input and output ports, the wires between its children's
// ports and the layouts of its blocks, all held by value in the order they came. Owned by its
// object and confined to the thread of the object's tree (the model's); no lock.
class ObjectPorts {
public:
    void addInput(const ModelObjectPort& port) { inputs.push_back(port); }
    void addOutput(const ModelObjectPort& port) { outputs.push_back(port); }
    void addWires(const std::vector<Wire>& newWires) { wires.insert(wires.end(), newWires.begin(), newWires.end()); }
    void addLayout(const DALayout& layout) { layouts.push_back(layout); }
    // Position of the first port of the name; none when no port has it.
    std::optional<std::size_t> findInput(const std::string& name) const { return find(inputs, name); }
    std::optional<std::size_t> findOutput(const std::string& name) const { return find(outputs, name); }

    std::vector<ModelObjectPort> inputs;
    std::vector<ModelObjectPort> outputs;
    std::vector<Wire> wires;
    std::vector<DALayout> layouts;

private:
    static std::optional<std::size_t> find(const std::vector<ModelObjectPort>& ports, const std::string& name);
};

} // namespace Veyra
