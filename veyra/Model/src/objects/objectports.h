#pragma once

#include "objects/dalayout.h"
#include "objects/modelobjectport.h"
#include "objects/wire.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Veyra {

// The connections of one object: its input and output ports, the wires between its children's
// ports and the layouts of its blocks, all held by value in the order they came; the lists are
// made with the first connection, since most objects of a device have none. Owned by its object
// and confined to the thread of the object's tree (the model's); no lock.
class ObjectPorts {
public:
    struct Lists {
        std::vector<ModelObjectPort> inputs;
        std::vector<ModelObjectPort> outputs;
        std::vector<Wire> wires;
        std::vector<DALayout> layouts;
    };

    void addInput(const ModelObjectPort& port) { lists().inputs.push_back(port); }
    void addOutput(const ModelObjectPort& port) { lists().outputs.push_back(port); }
    void addWires(const std::vector<Wire>& newWires)
    {
        if (!newWires.empty())
            lists().wires.insert(lists().wires.end(), newWires.begin(), newWires.end());
    }
    void addLayout(const DALayout& layout) { lists().layouts.push_back(layout); }
    // Position of the first port of the name; none when no port has it.
    std::optional<std::size_t> findInput(const std::string& name) const { return find(inputs(), name); }
    std::optional<std::size_t> findOutput(const std::string& name) const { return find(outputs(), name); }

    const std::vector<ModelObjectPort>& inputs() const { return read().inputs; }
    const std::vector<ModelObjectPort>& outputs() const { return read().outputs; }
    const std::vector<Wire>& wires() const { return read().wires; }
    const std::vector<DALayout>& layouts() const { return read().layouts; }
    // The lists to fill or change, made when there are none yet.
    Lists& lists();
    // Forgets the ports (not the wires and layouts).
    void clearPorts();

private:
    static std::optional<std::size_t> find(const std::vector<ModelObjectPort>& ports, const std::string& name);
    const Lists& read() const;

    std::unique_ptr<Lists> held;
};

} // namespace Veyra
