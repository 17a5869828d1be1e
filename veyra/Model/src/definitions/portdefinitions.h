#pragma once

#include "definitions/definitionbase.h"
#include "definitions/structuremember.h"

#include <cstdint>
#include <string>

namespace Veyra {

// An input or output port of an object: a name template and the port type bits. Its
// children (parameters, groups) are built between the port's begin and end.
// Owned by its parent member; one thread.
class PortDefinition : public DefinitionBase {
public:
    explicit PortDefinition(LibContext* context) : DefinitionBase(context) {}
    PortDefinition(LibContext* context, const std::string& name, std::uint32_t portType)
        : DefinitionBase(context),
          name(name),
          portType(portType)
    {}

    // Member record, string name, u32 port type.
    void writeToStream(ModelStream& stream) const override;
    void readFromStream(ModelStream& stream) override;

    const std::string& getName() const { return name; }
    std::uint32_t getPortType() const { return portType; }

protected:
    // Begin, the children with a copy of the info, end; announce is called for both phases.
    template <class Announce>
    void buildPort(ModelObjectStructure* target, ExpandOffsets offsets, MemberInfo& info, bool recompute,
                   Announce announce);

    std::string name;
    std::uint32_t portType = 0;
};

// An input port ("Input"); the structure adds the port to the object being built.
// Owned by its parent member; one thread.
class InputDefinition : public PortDefinition {
public:
    using PortDefinition::PortDefinition;
    std::uint32_t getKind() const override { return MemberKind::InputDefinition; }
    void build(ModelObjectStructure* target, ExpandOffsets offsets, MemberInfo& info, bool recompute) override;
};

// An output port ("Output"); the structure adds the port to the object being built.
// Owned by its parent member; one thread.
class OutputDefinition : public PortDefinition {
public:
    using PortDefinition::PortDefinition;
    std::uint32_t getKind() const override { return MemberKind::OutputDefinition; }
    void build(ModelObjectStructure* target, ExpandOffsets offsets, MemberInfo& info, bool recompute) override;
};

// A section of the signal layout: the wires and placements below it form one layout of the
// object. Owned by its parent member; one thread.
class LayoutDefinition : public StructureMember {
public:
    enum LayoutType : std::uint32_t { SinglePath = 0, Auto = 1 };

    explicit LayoutDefinition(LibContext* context) : StructureMember(context) {}
    LayoutDefinition(LibContext* context, std::uint32_t layoutType) : StructureMember(context), layoutType(layoutType)
    {}

    std::uint32_t getKind() const override { return MemberKind::LayoutDefinition; }
    void build(ModelObjectStructure* target, ExpandOffsets offsets, MemberInfo& info, bool recompute) override;
    // Member record, u32 layout type.
    void writeToStream(ModelStream& stream) const override;
    void readFromStream(ModelStream& stream) override;

    std::uint32_t getLayoutType() const { return layoutType; }

private:
    std::uint32_t layoutType = SinglePath;
};

// A wire between the object's own port (named by a template) and the layout, of a port type.
// FromInput and ToOutput share it. Owned by its parent member; one thread.
class PortWireDefinition : public DefinitionBase {
public:
    explicit PortWireDefinition(LibContext* context) : DefinitionBase(context) {}
    PortWireDefinition(LibContext* context, const std::string& name, std::uint32_t type)
        : DefinitionBase(context),
          name(name),
          type(type)
    {}

    // Member record, string name, u32 type.
    void writeToStream(ModelStream& stream) const override;
    void readFromStream(ModelStream& stream) override;

    const std::string& getName() const { return name; }
    std::uint32_t getType() const { return type; }

protected:
    std::string name;
    std::uint32_t type = 0;
};

// A wire from one of the object's input ports into the layout ("FromInput").
// Owned by its parent member; one thread.
class FromInputDefinition : public PortWireDefinition {
public:
    using PortWireDefinition::PortWireDefinition;
    std::uint32_t getKind() const override { return MemberKind::FromInputDefinition; }
    void build(ModelObjectStructure* target, ExpandOffsets offsets, MemberInfo& info, bool recompute) override;
    // "From input : <name> Type : <type>"
    std::string describe(const std::string& name, const DAParameterIndex& index) override;
};

// A wire from the layout to one of the object's output ports ("ToOutput").
// Owned by its parent member; one thread.
class ToOutputDefinition : public PortWireDefinition {
public:
    using PortWireDefinition::PortWireDefinition;
    std::uint32_t getKind() const override { return MemberKind::ToOutputDefinition; }
    void build(ModelObjectStructure* target, ExpandOffsets offsets, MemberInfo& info, bool recompute) override;
    // "To output : <name> Type : <type>"
    std::string describe(const std::string& name, const DAParameterIndex& index) override;
};

// What the three device-abstraction ends of the layout share: the abstraction's name template
// and the scripts that may give its element index in place of the inherited offsets.
// Owned by its parent member; one thread.
class DAWireDefinition : public DefinitionBase {
public:
    explicit DAWireDefinition(LibContext* context) : DefinitionBase(context) {}
    DAWireDefinition(LibContext* context, const std::string& name, const std::string& xScript,
                     const std::string& yScript)
        : DefinitionBase(context),
          name(name),
          xScript(xScript),
          yScript(yScript)
    {}

    const std::string& getName() const { return name; }
    const std::string& getXScript() const { return xScript; }
    const std::string& getYScript() const { return yScript; }

protected:
    // X from its script (truncated toward zero) or offsets slot 2; Y likewise from slot 3.
    DAParameterIndex elementIndex(const ExpandOffsets& offsets);
    void writeScripts(ModelStream& stream) const;
    // The scripts only above version 10.
    void readScripts(ModelStream& stream);

    std::string name;
    std::string xScript;
    std::string yScript;
};

// A device abstraction placed on the layout path, between an in port and an out port
// ("LayoutDA"). Owned by its parent member; one thread.
class LayoutDADefinition : public DAWireDefinition {
public:
    explicit LayoutDADefinition(LibContext* context) : DAWireDefinition(context) {}
    LayoutDADefinition(LibContext* context, const std::string& name, const std::string& inPort,
                       const std::string& outPort, std::uint32_t inPortOffset, std::uint32_t outPortOffset,
                       const std::string& xScript, const std::string& yScript)
        : DAWireDefinition(context, name, xScript, yScript),
          inPort(inPort),
          outPort(outPort),
          inPortOffset(inPortOffset),
          outPortOffset(outPortOffset)
    {}

    std::uint32_t getKind() const override { return MemberKind::LayoutDADefinition; }
    void build(ModelObjectStructure* target, ExpandOffsets offsets, MemberInfo& info, bool recompute) override;
    // "Via DA : <name>(<in>[X, Y]<out>[X, Y])"
    std::string describe(const std::string& name, const DAParameterIndex& index) override;
    // Member record, name, in port, out port, u32 in offset, u32 out offset, X script, Y script.
    void writeToStream(ModelStream& stream) const override;
    void readFromStream(ModelStream& stream) override;

    const std::string& getInPort() const { return inPort; }
    const std::string& getOutPort() const { return outPort; }
    std::uint32_t getInPortOffset() const { return inPortOffset; }
    std::uint32_t getOutPortOffset() const { return outPortOffset; }

private:
    std::string inPort;
    std::string outPort;
    std::uint32_t inPortOffset = 0;
    std::uint32_t outPortOffset = 0;
};

// A wire into a device abstraction's in port ("ToDA").
// Owned by its parent member; one thread.
class ToDADefinition : public DAWireDefinition {
public:
    explicit ToDADefinition(LibContext* context) : DAWireDefinition(context) {}
    ToDADefinition(LibContext* context, const std::string& name, const std::string& inPort, std::uint32_t inPortOffset,
                   const std::string& xScript, const std::string& yScript)
        : DAWireDefinition(context, name, xScript, yScript),
          inPort(inPort),
          inPortOffset(inPortOffset)
    {}

    std::uint32_t getKind() const override { return MemberKind::ToDADefinition; }
    void build(ModelObjectStructure* target, ExpandOffsets offsets, MemberInfo& info, bool recompute) override;
    // "To DA : <name>(<in>[X, Y])"
    std::string describe(const std::string& name, const DAParameterIndex& index) override;
    // Member record, name, in port, u32 in offset, X script, Y script.
    void writeToStream(ModelStream& stream) const override;
    void readFromStream(ModelStream& stream) override;

    const std::string& getInPort() const { return inPort; }
    std::uint32_t getInPortOffset() const { return inPortOffset; }

private:
    std::string inPort;
    std::uint32_t inPortOffset = 0;
};

// A wire out of a device abstraction's out port ("FromDA").
// Owned by its parent member; one thread.
class FromDADefinition : public DAWireDefinition {
public:
    explicit FromDADefinition(LibContext* context) : DAWireDefinition(context) {}
    FromDADefinition(LibContext* context, const std::string& name, const std::string& outPort,
                     std::uint32_t outPortOffset, const std::string& xScript, const std::string& yScript)
        : DAWireDefinition(context, name, xScript, yScript),
          outPort(outPort),
          outPortOffset(outPortOffset)
    {}

    std::uint32_t getKind() const override { return MemberKind::FromDADefinition; }
    void build(ModelObjectStructure* target, ExpandOffsets offsets, MemberInfo& info, bool recompute) override;
    // "From DA : <name>(<out>[X,Y])", without a blank after the comma.
    std::string describe(const std::string& name, const DAParameterIndex& index) override;
    // Member record, name, out port, u32 out offset, X script, Y script.
    void writeToStream(ModelStream& stream) const override;
    void readFromStream(ModelStream& stream) override;

    const std::string& getOutPort() const { return outPort; }
    std::uint32_t getOutPortOffset() const { return outPortOffset; }

private:
    std::string outPort;
    std::uint32_t outPortOffset = 0;
};

} // namespace Veyra
