#pragma once

namespace Veyra {

class Device;
class ModelObject;
class ModelStream;

// The stream form of one object: its record, its children's records nested within it. Made
// for one write or read of the object it is given, on the thread of that object's tree (the
// model's); it keeps nothing of its own.
class ObjectRecord {
public:
    explicit ObjectRecord(ModelObject& object);

    // Class name, id, instance name, the structure record, attributes, parameters, device
    // abstractions, bindings, children, ports, meta values, wires, own rights, address id,
    // layouts.
    void write(ModelStream& stream);
    // Fills an object made empty for the record's class. The creator's context gives the
    // structures and the creator the children; device abstractions come from the object's own
    // device, which must be set for a record that has any. Stream, structure and member errors
    // pass unchanged and leave the object partly filled.
    void read(ModelStream& stream, Device* creator);

private:
    ModelObject& object;
};

} // namespace Veyra
