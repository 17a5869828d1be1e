#pragma once

#include "objects/configobjectinstance.h"
#include "objects/modelobjectsettings.h"
#include "parsers/parser.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ticpp {
class Document;
}

namespace Veyra {

class CPOParser;

// One device of a design: its configured instance tree and what the loader sets before it
// builds the device from it. A value in the caller's list; the model's thread only.
struct DesignDevice {
    ConfigObjectInstance instance;
    ModelObjectSettings settings;
    std::string text;
    // Whether applying the design may create objects the class structures did not make.
    bool allowCreate = true;
    // The device element's Name.
    std::string name;
    // The build skip mask the loader gives every instance (bit per member kind).
    std::uint32_t exclusionMask = 0;
    std::vector<std::string> sequence;
};

using DesignDevices = std::vector<DesignDevice>;

// The reader of design files: classes defined in the design and the configured devices, one
// record each, read through the CPOParser that read the model's class files (so both share
// one registry and one set of instance ids). Keeps only that parser, which must outlive it;
// one thread at a time.
class CDesignParser : public CParser {
public:
    explicit CDesignParser(CPOParser& parser) : parser(parser) {}

    // Reads one design file, appending a record per device element to devices. Errors of the
    // XML layer and of the class and instance readers pass unchanged; what was appended or
    // registered before a failure stays.
    void parseFile(const std::string& fileName, DesignDevices& devices);
    // A loaded design document: its "Design" root must have Version 1 and child elements.
    virtual void parseDesign(DesignDevices& devices, ticpp::Document& document);

private:
    CPOParser& parser;
};

} // namespace Veyra
