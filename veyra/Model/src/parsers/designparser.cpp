/*
 * Loads a design document and walks the children of its root in document order, passing class
 * elements to the shared parser and adding one record per device element. The version is checked
 * before anything is registered or appended.
 */
#include "parsers/designparser.h"

#include "parsers/poparser.h"

#include "ticpp/ticpp.h"

namespace Veyra {

void CDesignParser::parseFile(const std::string& fileName, DesignDevices& devices)
{
    // Runs before loading so that an unacceptable size is refused without parsing.
    checkFileSize(fileName);
    ticpp::Document document(fileName);
    document.loadFromFile(fileName);
    parseDesign(devices, document);
}

void CDesignParser::parseDesign(DesignDevices& devices, ticpp::Document& document)
{
    ticpp::Element* root = document.childElement("Design");
    std::uint32_t version = 0;
    root->readAttribute("Version", version);
    if (version != 1)
        throw VeyraException("XML parser error in " + document.name() +
                             ": Design xml version mismatch, provided: " + std::to_string(version) + " expected: 1\n");
    for (ticpp::Element* child = root->childElement(); child; child = child->followingElement(false)) {
        const std::string kind = child->name();
        if (kind == "ProcessingObject" || kind == "ObjectClass" || kind == "VirtualDevice" ||
            kind == "VirtualDeviceClass") {
            CPOClassInfo info;
            parser.parseObjectClass(info, *child, &document);
        } else if (kind == "Device" || kind == "QuentaDevice") {
            std::string name;
            child->readAttribute("Name", name);
            // The record joins the list before its instance is read, and the reference holds only
            // until the next emplace_back, which may move the vector's elements.
            DesignDevice& device = devices.emplace_back();
            device.name = name;
            if (kind == "Device")
                parser.parseVirtualDevices(*child, device.instance);
            else
                parser.parseDeviceInstance(*child, device.instance, true);
        }
    }
}

} // namespace Veyra
