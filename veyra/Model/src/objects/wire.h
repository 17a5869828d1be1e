#pragma once

#include <cstdint>
#include <string>

namespace Veyra {

class ModelStream;

// One end of a wire: a port of the holding object (empty object name) or of one of its
// children. Held by value in a Wire; the model's thread only.
class WireEnd {
public:
    enum Kind : std::int32_t { Input = 0, Output = 1, NotSet = 2 };

    WireEnd() = default;
    // The design's form: object path empty and object id -1 (unresolved).
    WireEnd(const std::string& object, const std::string& port, std::int32_t portIndex, bool isInput);
    WireEnd(const WireEnd&) = default;
    WireEnd& operator=(const WireEnd&) = default;
    virtual ~WireEnd() = default;

    virtual std::int32_t getKind() const { return kind; }
    // kind, object, object path, object id, port, port index.
    virtual void write(ModelStream& stream) const;
    virtual void read(ModelStream& stream);

    bool operator==(const WireEnd&) const = default;

    std::int32_t kind = NotSet;
    std::string object;
    std::string objectPath;
    std::int32_t objectId = -1;
    std::string port;
    std::int32_t portIndex = 0;
};

// A connection from a port of one object to a port of another, as a design declares it.
// Held by value in its object's wire list; the model's thread only.
class Wire {
public:
    Wire() = default;
    Wire(const WireEnd& source, const WireEnd& destination) : source(source), destination(destination) {}
    Wire(const Wire&) = default;
    Wire& operator=(const Wire&) = default;
    virtual ~Wire() = default;

    // The source end, then the destination end.
    virtual void write(ModelStream& stream) const;
    virtual void read(ModelStream& stream);

    bool operator==(const Wire&) const = default;

    WireEnd source;
    WireEnd destination;
};

} // namespace Veyra
