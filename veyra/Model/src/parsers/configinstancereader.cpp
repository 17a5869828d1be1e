// The instance elements of a design: the configured device, its child instances, their
// settings, users and wires. They belong to CPOParser so the ids of one design are checked in
// one place.

#include "definitions/modelobjectstructure.h"
#include "definitions/objectclassregistry.h"
#include "objects/configobjectinstance.h"
#include "objects/modelobjectsettings.h"
#include "objects/userrights.h"
#include "objects/wire.h"
#include "parsers/poparser.h"
#include "runtime/libcontext.h"

#include "ticpp/ticpp.h"

#include <memory>

namespace Veyra {

namespace {

// Collects the Meta and Property children of an instance element; nothing else reads it.
class MetaCollector : public StructureMember {
public:
    using StructureMember::StructureMember;

    std::uint32_t getKind() const override { return MemberKind::Structure; }
    void writeToStream(ModelStream&) const override {}
    void readFromStream(ModelStream&) override {}
};

} // namespace

void CPOParser::parseVirtualDevices(const ticpp::Element& element, ConfigObjectInstance& target)
{
    // Each call starts with an empty id set, so two Device elements of a design may use the same
    // instance IDs, while a repeat inside one is refused.
    usedInstanceIds.clear();
    for (ticpp::Element* child = element.childElement("VirtualDeviceInstance", false); child;
         child = ticpp::nextElement(*child, "VirtualDeviceInstance"))
        parseDeviceInstance(*child, target, false);
}

// Builds the root instance in target. A VirtualDeviceInstance must name its class, while a
// QuentaDevice, for which classNameOptional is true, falls back to QuentaRoot.
void CPOParser::parseDeviceInstance(const ticpp::Element& element, ConfigObjectInstance& target, bool classNameOptional)
{
    try {
        std::string className = "QuentaRoot";
        element.readAttribute("ClassName", className, !classNameOptional);
        std::string name;
        element.readAttribute("Name", name);
        ModelObjectSettings settings;
        readInstanceSettings(element, settings);
        // The assignment replaces whatever target held, so it has to come before the contents are
        // added. The root gets id 1, and its name serves as the alias too.
        target = ConfigObjectInstance(1, className, name, name, settings);
        parseInstanceContents(element, target);
    } catch (const ticpp::Exception& error) {
        throw withLineContext(error, element);
    }
}

// Fills an instance that already stands in the tree: users first, then child instances and wires
// in document order. It and parseChildInstance call each other, one round per nesting level.
void CPOParser::parseInstanceContents(const ticpp::Element& element, ConfigObjectInstance& instance)
{
    const DepthGuard guard(*this, element);
    instance.setSourceLocation(lineContext(element));
    parseUsers(element, instance);
    for (ticpp::Element* child = element.childElement(false); child; child = ticpp::nextElement(*child)) {
        const std::string name = child->name();
        if (name == "ProcessingObjectInstance" || name == "ObjectInstance") {
            parseChildInstance(*child, instance);
        } else if (name == "Wire") {
            std::string source;
            std::string destination;
            // The last WireEnd argument is true when the port is an input. Src a with SrcPort 1
            // and DestPort 2 but no Dest gives false at both ends: output 1 of child a runs to
            // output 2 of the instance itself.
            const bool fromChild = child->findAttribute("Src", source);
            const bool toChild = child->findAttribute("Dest", destination);
            std::string sourcePort;
            std::string destinationPort;
            child->readAttribute("SrcPort", sourcePort);
            child->readAttribute("DestPort", destinationPort);
            // Without Src the wire starts at an input of the instance itself, else at an output
            // of the named child; without Dest it ends at an output of the instance itself.
            instance.addWire(
                Wire(WireEnd(source, sourcePort, -1, !fromChild), WireEnd(destination, destinationPort, -1, toChild)));
        }
    }
}

void CPOParser::parseChildInstance(const ticpp::Element& element, ConfigObjectInstance& parent)
{
    try {
        // An instance without a class gets a freshly generated one with an empty structure,
        // registered before the instance is made so that its class name refers to a known class.
        std::string className = optionalText(element, "ClassName");
        if (className.empty()) {
            ObjectClassRegistry& registry = *getContext()->getClassRegistry();
            className = registry.generateClassName();
            std::unique_ptr<ModelObjectStructure> empty = registry.createStructure(className);
            registry.registerClass(className, *empty);
        }
        // Without an ID the number is 0xFFFFFFFF, which becomes -1 as a signed value.
        const std::uint32_t id = optionalNumber(element, "ID", 0xFFFFFFFF);
        const auto objectId = static_cast<std::int32_t>(id);
        // AnyId may occur any number of times; other ids must be new to the set, and insert
        // reports a repeat through second.
        if (objectId != ConfigObjectInstance::AnyId) {
            if (!usedInstanceIds.insert(objectId).second)
                throw VeyraException("PO  ID: " + std::to_string(id) + " already in use\n");
        }
        std::string name;
        element.readAttribute("Name", name);
        const std::string alias = optionalText(element, "Alias");
        ModelObjectSettings settings;
        readInstanceSettings(element, settings);
        // The contents go into the child as returned by the parent, not into the temporary. The
        // nested call adds to the child only, so the parent's own list does not change while the
        // reference is in use.
        ConfigObjectInstance& child = parent.addChild(ConfigObjectInstance(objectId, className, name, alias, settings));
        parseInstanceContents(element, child);
    } catch (const std::exception& error) {
        throw withLineContext(error, element);
    }
}

void CPOParser::parseInstanceDeviceAbstractions(const ticpp::Element& element, ModelObjectSettings& settings)
{
    for (ticpp::Element* child = element.childElement("DeviceAbstraction", false); child;
         child = ticpp::nextElement(*child, "DeviceAbstraction")) {
        std::string name;
        child->readAttribute("Name", name);
        optionalNumber(*child, "ID", 0); // must be a number; not kept
        MetaCollector meta(getContext());
        parseMetaAndProperties(*child, meta);
        settings.setDeviceAbstractionSettings(name, meta.getMetaMap());
    }
    // A Param is the short form: its text becomes a settings map with the single entry path. These
    // are applied after the DeviceAbstraction elements.
    for (ticpp::Element* child = element.childElement("Param", false); child;
         child = ticpp::nextElement(*child, "Param")) {
        std::string name;
        child->readAttribute("Name", name);
        std::string path;
        child->readText(path);
        settings.setDeviceAbstractionSettings(name, ValueMap{{"path", AnyValue(MString(path))}});
    }
}

void CPOParser::parseUsers(const ticpp::Element& element, ConfigObjectInstance& instance)
{
    for (ticpp::Element* child = element.childElement("User", false); child;
         child = ticpp::nextElement(*child, "User")) {
        std::string name;
        child->readAttribute("Name", name);
        std::string text;
        child->readText(text, false);
        RightsEntry rights;
        // Each right needs its own sign: +R-W grants reading and denies writing, while +RW grants
        // only reading because the text holds no +W. A User without text still gets an entry.
        if (text.find("+R") != std::string::npos)
            rights.grant |= Rights::Read;
        if (text.find("+W") != std::string::npos)
            rights.grant |= Rights::Write;
        if (text.find("-R") != std::string::npos)
            rights.deny |= Rights::Read;
        if (text.find("-W") != std::string::npos)
            rights.deny |= Rights::Write;
        instance.getSettings().setUserRights(name, rights);
    }
}

void CPOParser::readInstanceSettings(const ticpp::Element& element, ModelObjectSettings& settings)
{
    readParameterValues(element, settings);
    readAttributeValues(element, settings);
    parseInstanceDeviceAbstractions(element, settings);
    // parseMetaAndProperties fills a structure member, so a temporary one takes the values and
    // just its map goes on to the settings.
    MetaCollector meta(getContext());
    parseMetaAndProperties(element, meta);
    settings.copyFrom(meta.getMetaMap());
}

} // namespace Veyra
