#pragma once

#include "parsers/parser.h"

#include <cstdint>
#include <string>

namespace ticpp {
class Element;
}

namespace Veyra {

class LibContext;
class ModelObjectSettings;
class StructureMember;

// Reads the Parameter and Event elements of a class body (with their Enum, Binding,
// AttributeValue, Script, Meta and Property children) into parameter definitions, and the
// parameter values of an instance into its settings. Keeps only the library context, whose
// control-law table gives each parameter its law; one thread at a time.
class CParameterParser : public virtual CParser {
public:
    explicit CParameterParser(LibContext* context) : context(context) {}

    // A Parameter or Event element: a parameter definition appended to parent. The control-law
    // class must exist ("Parameter type missmatch. ...") and the element must be one of the
    // two ("Unknown Parameter Type").
    void parseParameter(const ticpp::Element& element, StructureMember& parent) const;
    // The body of parseParameter, for a known law class.
    void buildParameter(const ticpp::Element& element, StructureMember& parent, const std::string& className) const;
    // The flag word of the flag attributes; InCurrent and InPreset hold unless set false.
    std::uint32_t readParameterFlags(const ticpp::Element& element) const;
    // A Binding element: a binding definition appended to parent. An empty parameter name
    // means the element names its parameter itself.
    void parseBinding(const ticpp::Element& element, StructureMember& parent, const std::string& parameterName) const;
    // A scripted AttributeValue (others add nothing) or a Script child of a parameter.
    void parseAttributeValue(const ticpp::Element& element, StructureMember& definition) const;
    void parseScript(const ticpp::Element& element, StructureMember& definition) const;
    // The ParameterValue and PValue children of an instance: values (as texts) and "Min"/"Max".
    void readParameterValues(const ticpp::Element& element, ModelObjectSettings& settings) const;

    LibContext* getContext() const { return context; }

private:
    LibContext* context;
};

} // namespace Veyra
