/*
 * Turns Parameter and Event elements into definitions, and the parameter value elements of an
 * instance into settings. The control law named by ClassName decides the value type, the
 * conversions and the fallback limits, and the type in turn selects the factory that creates the
 * definition. Once set up, the definition is handed to the parent, and only then are its enum
 * texts, scripts and bindings added: enums and scripts go to the parameter, bindings to the parent
 * beside it.
 */
#include "parsers/parameterparser.h"

#include "definitions/dadefinition.h"
#include "definitions/objectdefinition.h"
#include "definitions/parameterdefinitionbase.h"
#include "laws/controllawbase.h"
#include "laws/controllawstringformat.h"
#include "laws/controllawtable.h"
#include "objects/modelobjectsettings.h"
#include "runtime/libcontext.h"
#include "values/modeltypefactory.h"
#include "values/valuetypes.h"

#include "ticpp/ticpp.h"

#include <memory>
#include <set>

namespace Veyra {

namespace {

// absentMeans is the answer when the element lacks the attribute. It is true only for InCurrent
// and InPreset, so an element without flag attributes starts at 0x50000.
struct FlagAttribute {
    const char* name;
    bool absentMeans;
    std::uint32_t mask;
};

// Read in this order, every one of them, even when an earlier one set the same bit.
constexpr FlagAttribute flagAttributes[] = {
    {"InFaults", false, 0x2000000},
    {"Unique", false, 0x100},
    {"RequiresMute", false, 0x1000000},
    {"IsResettable", false, 0x800000},
    {"Const", false, 0x80},
    {"IsProvisioning", false, 0x400000},
    {"WriteOnly", false, 0x40},
    {"NoSubscribeAll", false, 0x200000},
    {"NoValueOptimization", false, 0x100000},
    {"ReadOnly", false, 0x20},
    {"Readonly", false, 0x20},
    {"NotSynchronized", false, 0x80000},
    {"InCurrent", true, 0x40000},
    {"InPreset", true, 0x10000},
    {"Event", false, 0x10},
    {"NoInitialSet", false, 0x20000},
    {"Modified", false, 0x8},
    {"Sensor", false, 0x2},
};

// An Event is always an event, read-only, without initial set, not synchronised, without
// value optimisation, and neither in presets nor in the current state.
constexpr std::uint32_t EventClearedFlags = 0x10000 | 0x40000;
// 0x100000 + 0x80000 + 0x20000 + 0x20 + 0x10: the bits an event gets whatever its attributes say.
constexpr std::uint32_t EventFlags = 0x1A0030;

// The three forms of one limit, in the order they are looked for.
struct ValueForms {
    const char* units;
    const char* text;
    const char* plain;
};

constexpr ValueForms stepForms{"StepSizeUnits", "StepSizeString", "StepSize"};
constexpr ValueForms minimumForms{"MinUnits", "MinString", "Min"};
constexpr ValueForms maximumForms{"MaxUnits", "MaxString", "Max"};
constexpr ValueForms defaultForms{"DefaultUnits", "DefaultString", "Default"};

// Gathered once per element, so that the form lookups for step, minimum, maximum and default
// search a set instead of walking the attributes again.
std::set<std::string> attributeNames(const ticpp::Element& element)
{
    std::set<std::string> names;
    for (ticpp::Attribute* attribute = element.attributesBegin(true); attribute;
         attribute = attribute->following(false))
        names.insert(attribute->attributeName());
    return names;
}

// The first form present of one value, or the fallback.
AnyValue readValue(const ticpp::Element& element, const std::set<std::string>& present, const ValueForms& forms,
                   const ControlLawBase& law, const AnyValue& fallback)
{
    // The first form found wins and the others are ignored: with both MinUnits and Min present,
    // only MinUnits is read. It is a linear number that the law converts to the value.
    if (present.count(forms.units)) {
        double linear = 0;
        element.readAttribute(forms.units, linear);
        return law.valueFromLinear(linear);
    }
    if (present.count(forms.text))
        return law.valueFromString(element.attributeText(forms.text));
    // The plain form skips the law's conversion and is parsed directly as the law's value type.
    if (present.count(forms.plain)) {
        AnyValue value(static_cast<ValueType>(law.getType()));
        value.fromString(element.attributeText(forms.plain));
        return value;
    }
    return fallback;
}

} // namespace

void CParameterParser::parseParameter(const ticpp::Element& element, StructureMember& parent) const
{
    std::string className;
    element.readAttribute("ClassName", className);
    // Both checks stand outside the try block, so their exceptions leave without line context.
    // This one also lets buildParameter dereference the law it finds without testing for null.
    if (!context->getControlLawTable()->contains(className))
        throw BadParameterTypeException("Unknown", className);
    const std::string kind = element.name();
    if (kind != "Parameter" && kind != "Event")
        throw VeyraException("Unknown Parameter Type");
    try {
        buildParameter(element, parent, className);
    } catch (const std::exception& error) {
        throw withLineContext(error, element);
    }
}

void CParameterParser::buildParameter(const ticpp::Element& element, StructureMember& parent,
                                      const std::string& className) const
{
    try {
        std::uint16_t id = ParameterDefinitionBase::FreeId;
        element.readAttribute("ID", id, false);
        std::string name;
        element.readAttribute("Name", name);
        const std::string alias = optionalText(element, "Alias");

        std::uint32_t flags = readParameterFlags(element);
        // These are the bits of ParameterStateFlags. Each is on unless switched off, so no
        // attributes give 0x7 and UseMinOut set to false gives 0x5.
        std::uint32_t access = 0;
        if (readBool(element, "Enabled", true))
            access |= 0x1;
        if (readBool(element, "UseMinOut", true))
            access |= 0x2;
        if (readBool(element, "UseMaxOut", true))
            access |= 0x4;
        // Applied after the attributes, so they cannot override these bits. An event with only
        // Sensor set starts at 0x50002, drops to 0x2 once the cleared bits are gone, and ends as
        // 0x1A0032.
        if (element.name() == "Event")
            flags = (flags & ~EventClearedFlags) | EventFlags;

        const std::set<std::string> present = attributeNames(element);
        const ControlLawBase& law = *context->getControlLawTable()->find(className);
        const AnyValue step = readValue(element, present, stepForms, law, law.getDefaultStep());
        const AnyValue minimum = readValue(element, present, minimumForms, law, law.getMinValue());
        const AnyValue maximum = readValue(element, present, maximumForms, law, law.getMaxValue());
        // Without a default form the value is the law's minimum, not the element's own Min.
        const AnyValue defaultValue = readValue(element, present, defaultForms, law, law.getMinValue());
        const std::string condition = optionalText(element, "Condition");

        std::unique_ptr<ParameterDefinitionBase> created(
            ModelTypeFactoryBase::forType(static_cast<std::uint32_t>(law.getType()))
                .createParameterDefinition(parent.getContext()));
        created->init(context, id, className, name, alias, flags, access, minimum, maximum, defaultValue, step);
        parseMetaAndProperties(element, *created);
        created->setCondition(condition);

        const std::string formatText = optionalText(element, "Format");
        // The read format is applied on top of the one the definition has after init, so this must
        // follow init. An absent or empty Format leaves that one as it is.
        if (!formatText.empty()) {
            ControlLawStringFormat read;
            read.fromString(formatText);
            ControlLawStringFormat format = created->getStringFormat();
            format.assignFormat(read);
            created->setStringFormat(format);
        }

        // Taken before the move, which leaves created null; the child loop needs the definition
        // afterwards.
        ParameterDefinitionBase& definition = *created;
        // The parameter enters the parent before its children are read, so its bindings are added
        // after it. A child that fails later leaves the parameter in the parent.
        parent.addChild(std::move(created));

        // Meta and Property children were read above, once: a scripted property must not be
        // appended a second time here.
        for (ticpp::Element* child = element.childElement(false); child; child = ticpp::nextElement(*child)) {
            const std::string childName = child->name();
            if (childName == "Enum") {
                std::string text;
                child->readText(text);
                definition.addChild(std::make_unique<EnumDefinition>(context, text, false));
            } else if (childName == "Binding") {
                parseBinding(*child, parent, name);
            } else if (childName == "AttributeValue") {
                parseAttributeValue(*child, definition);
            } else if (childName == "Script") {
                parseScript(*child, definition);
            }
        }
    } catch (const std::exception& error) {
        throw withLineContext(error, element);
    }
}

// Bits are only ever added: with ReadOnly false and Readonly true, bit 0x20 ends up set, and a
// later false cannot clear an earlier true.
std::uint32_t CParameterParser::readParameterFlags(const ticpp::Element& element) const
{
    std::uint32_t flags = 0;
    for (const FlagAttribute& flag : flagAttributes)
        if (readBool(element, flag.name, flag.absentMeans))
            flags |= flag.mask;
    return flags;
}

void CParameterParser::parseBinding(const ticpp::Element& element, StructureMember& parent,
                                    const std::string& parameterName) const
{
    try {
        std::string parameter = parameterName;
        // A binding nested in a parameter takes that parameter's name. With an empty name passed
        // in, the element itself has to say which parameter it binds.
        if (parameter.empty())
            element.readAttribute("Parameter", parameter);
        std::string abstraction;
        std::string control = "p_param";
        // Two spellings exist: DeviceAbstraction comes with a DAParameter naming the control,
        // while DAParam names only the abstraction and leaves the control at p_param.
        if (element.attributeExists("DeviceAbstraction")) {
            element.readAttribute("DeviceAbstraction", abstraction);
            element.readAttribute("DAParameter", control);
        } else {
            element.readAttribute("DAParam", abstraction);
        }
        std::uint32_t x = 0;
        std::uint32_t y = 0;
        element.readAttribute("IndexX", x, false);
        element.readAttribute("IndexY", y, false);
        const std::string condition = optionalText(element, "Condition");
        const std::string script = optionalText(element, "Script");

        bool rawCopy = false;
        bool onChange = false;
        bool toFullScale = false;
        bool fromFullScale = false;
        readBoolAttribute(element, "RawCopy", rawCopy, false, true);
        readBoolAttribute(element, "OnChange", onChange, false, true);
        readBoolAttribute(element, "ConvertToFS", toFullScale, false, true);
        readBoolAttribute(element, "ConvertFromFS", fromFullScale, false, true);
        // OnChange is validated but does not change the word: bit 1 is always set.
        std::uint32_t flags = BindingDefinition::OnChange;
        if (rawCopy)
            flags |= BindingDefinition::RawCopy;
        if (toFullScale)
            flags |= BindingDefinition::ConvertToFS;
        if (fromFullScale)
            flags |= BindingDefinition::ConvertFromFS;

        auto binding = std::make_unique<BindingDefinition>(parent.getContext(), parameter, abstraction, control, flags,
                                                           DAParameterIndex(x, y), script);
        binding->setCondition(condition);
        parent.addChild(std::move(binding));
    } catch (const std::exception& error) {
        throw withLineContext(error, element);
    }
}

void CParameterParser::parseAttributeValue(const ticpp::Element& element, StructureMember& definition) const
{
    std::string name;
    element.readAttribute("Name", name);
    const std::string condition = optionalText(element, "Condition");
    // Without a Script attribute nothing is added, though the Name has been read by then.
    if (!element.attributeExists("Script"))
        return;
    std::string script;
    element.readAttribute("Script", script);
    auto value = std::make_unique<AttributeValueDefinition>(definition.getContext(), name, script);
    value->setCondition(condition);
    definition.addChild(std::move(value));
}

// Builds the same kind of child as parseAttributeValue, but takes the script from the element
// text.
void CParameterParser::parseScript(const ticpp::Element& element, StructureMember& definition) const
{
    std::string name;
    element.readAttribute("Name", name);
    const std::string condition = optionalText(element, "Condition");
    std::string script;
    element.readText(script);
    auto value = std::make_unique<AttributeValueDefinition>(definition.getContext(), name, script);
    value->setCondition(condition);
    definition.addChild(std::move(value));
}

// Values and limits are kept as text, since no type is read from the instance element. There is no
// try block here; for a child instance, parseChildInstance adds the line context.
void CParameterParser::readParameterValues(const ticpp::Element& element, ModelObjectSettings& settings) const
{
    for (ticpp::Element* child = element.childElement(false); child; child = ticpp::nextElement(*child)) {
        const std::string childName = child->name();
        if (childName != "ParameterValue" && childName != "PValue")
            continue;
        std::string name;
        child->readAttribute("Name", name);
        std::string value;
        // The Value attribute wins over the element text, and having neither is allowed.
        if (!child->findAttribute("Value", value))
            child->readText(value, false);
        // An empty value stores no setting, but the limits below are still read. A PValue with
        // just Name and Min therefore sets only Min.
        if (!value.empty())
            settings.setParameterSetting(name, AnyValue(MString(value)));
        std::string limit;
        if (child->findAttribute("Min", limit))
            settings.setParameterSetting(name, "Min", AnyValue(MString(limit)));
        if (child->findAttribute("Max", limit))
            settings.setParameterSetting(name, "Max", AnyValue(MString(limit)));
    }
}

} // namespace Veyra
