/*
 * Reads attribute definitions for class bodies and attribute values for instances from XML. For a
 * definition, the type code decides both how the limit texts are parsed and which factory creates
 * the object; the finished definition, with its enum texts and scripts, is then handed to the
 * parent. For an instance, values are stored as plain text by name. Both paths rethrow failures
 * with the line context of the element concerned.
 */
#include "parsers/attributeparser.h"

#include "definitions/attributedefinitionbase.h"
#include "definitions/objectdefinition.h"
#include "objects/modelobjectsettings.h"
#include "values/anyvalue.h"
#include "values/modeltypefactory.h"
#include "values/valuetypes.h"

#include "ticpp/ticpp.h"

#include <memory>
#include <string>

namespace Veyra {

void CAttributeParser::parseAttribute(const ticpp::Element& element, std::uint32_t typeCode,
                                      StructureMember& parent) const
{
    try {
        // 0xFFFF stays in place when the element has no ID.
        std::uint16_t id = 0xFFFF;
        element.readAttribute("ID", id, false);
        std::string name;
        std::string minimumText;
        std::string maximumText;
        std::string defaultText;
        element.readAttribute("Name", name);
        element.readAttribute("Min", minimumText);
        element.readAttribute("Max", maximumText);
        element.readAttribute("Default", defaultText);
        const auto type = static_cast<ValueType>(typeCode);
        // The values get their type first, since fromString has to read each text as a value of
        // that type.
        AnyValue minimum(type);
        AnyValue maximum(type);
        AnyValue defaultValue(type);
        minimum.fromString(minimumText);
        maximum.fromString(maximumText);
        defaultValue.fromString(defaultText);
        std::string condition;
        element.readAttribute("Condition", condition, false);

        std::unique_ptr<AttributeDefinitionBase> definition(
            ModelTypeFactoryBase::forType(typeCode).createAttributeDefinition(parent.getContext()));
        definition->init(parent.getContext(), id, name, minimum, maximum, defaultValue);
        parseMetaAndProperties(element, *definition);
        definition->setCondition(condition);

        // Children of other names are passed over here; Meta and Property were dealt with by
        // parseMetaAndProperties above.
        for (ticpp::Element* child = element.childElement(false); child; child = ticpp::nextElement(*child)) {
            const std::string childName = child->name();
            if (childName == "Enum") {
                std::string text;
                child->readText(text);
                definition->addChild(std::make_unique<EnumDefinition>(definition->getContext(), text, false));
            } else if (childName == "Script") {
                std::string scriptName;
                child->readAttribute("Name", scriptName);
                std::string scriptCondition;
                child->readAttribute("Condition", scriptCondition, false);
                std::string script;
                child->readText(script);
                auto value = std::make_unique<AttributeValueDefinition>(definition->getContext(), scriptName, script);
                value->setCondition(scriptCondition);
                definition->addChild(std::move(value));
            }
        }
        // Ownership moves to the parent only after all the XML has been read; until then the
        // unique_ptr frees the definition on a throw.
        parent.addChild(std::move(definition));
    } catch (const std::exception& error) {
        throw withLineContext(error, element);
    }
}

void CAttributeParser::readAttributeValues(const ticpp::Element& element, ModelObjectSettings& settings) const
{
    for (ticpp::Element* child = element.childElement(false); child; child = ticpp::nextElement(*child)) {
        if (child->name() != "AttributeValue")
            continue;
        try {
            std::string text;
            child->readText(text);
            std::string name;
            child->readAttribute("Name", name);
            // Only a name and a text are read, with no type code at hand, so the value goes in as
            // an MString.
            settings.set(name, AnyValue(MString(text)));
        } catch (const std::exception& error) {
            // The children after a failing one are not read.
            throw withLineContext(error, *child);
        }
    }
}

} // namespace Veyra
