/*
 * Applies a property descriptor object to one property of a script value, adding the property or
 * changing it in place. The descriptor's fields are read first, then their combination is checked,
 * then a missing property is created or an existing one is tested against its own flags and
 * rewritten. Every refusal returns its text before anything is changed, so a refused call leaves
 * the property as it was; an empty string means success. The enumerable and configurable bits are
 * set last, on the path shared by new and existing properties.
 */
#include "interpreter/tinyjs.h"
#include "tokens/tokenkinds.h"

namespace {

struct DescriptorField {
    bool present = false;
    CScriptVarPtr value;
};

DescriptorField readField(const CScriptVarPtr& descriptor, const char* name)
{
    // Own properties only, and an accessor is taken as itself: no getter runs.
    CScriptPropertyHandle link = descriptor->findOwnProperty(name);
    if (!link)
        return {};
    // A property without a value still counts as present and reads as undefined, so callers may
    // use value without a null test once present is true.
    return {true, link->value ? link->value : descriptor->getContext()->constUndefined};
}

void setBit(int32_t& flags, int bit, bool on)
{
    flags = on ? (flags | bit) : (flags & ~bit);
}

CScriptVarPtr functionOrNone(const DescriptorField& field)
{
    // A field that is present but no function, such as get: undefined, gives an empty pointer,
    // which the accessor takes as having no such half.
    return field.present && field.value->isFunction() ? field.value : CScriptVarPtr();
}

} // namespace

std::string CScriptVar::applyPropertyDescriptor(const std::string& name, const CScriptVarPtr& descriptor)
{
    CScriptPropertyHandle record = findOwnProperty(name);
    const DescriptorField value = readField(descriptor, "value");
    const DescriptorField writable = readField(descriptor, "writable");
    const DescriptorField get = readField(descriptor, "get");
    const DescriptorField set = readField(descriptor, "set");
    const DescriptorField enumerable = readField(descriptor, "enumerable");
    const DescriptorField configurable = readField(descriptor, "configurable");

    const bool accessorDescriptor = get.present || set.present;
    if (accessorDescriptor && (value.present || writable.present))
        return "property descriptors must not specify a value or be writable when a getter or setter has been "
               "specified";

    if (!record) {
        if (!extensible)
            return "is not extensible";
        if (!accessorDescriptor) {
            // A new property starts with flags 0 and gains just the bits the descriptor turns on:
            // {value: 5} creates one that is not writable, enumerable or configurable.
            record = addProperty(name, value.present ? value.value : context->constUndefined, 0);
            if (writable.present)
                setBit(record->flags, SCRIPTVARLINK_WRITABLE, writable.value->toBoolean());
        } else {
            record = addProperty(
                name, new (context->pools()) CScriptVarAccessor(context, functionOrNone(get), functionOrNone(set)),
                SCRIPTVARLINK_WRITABLE);
        }
    } else {
        const bool isAccessor = record->value && record->value->isAccessor();
        // A non-configurable property still accepts a descriptor that restates what it has:
        // {configurable: false} passes, {configurable: true} is refused.
        if (!record->isConfigurable()) {
            const char* const refused = "can't redefine non-configurable property";
            if (configurable.present && configurable.value->toBoolean())
                return refused;
            if (enumerable.present && enumerable.value->toBoolean() != record->isEnumerable())
                return refused;
            if (isAccessor) {
                auto* accessor = record->value.as<CScriptVarAccessor>();
                if (!accessorDescriptor)
                    return refused;
                auto differs = [](const DescriptorField& field, const CScriptVarPtr& current) {
                    return field.present && field.value != (current ? current : CScriptVarPtr());
                };
                if (differs(get, accessor->getter()) || differs(set, accessor->setter()))
                    return refused;
            } else {
                if (accessorDescriptor)
                    return refused;
                // For a fixed data property the writable bit may go from on to off, but not back.
                if (!record->isWritable() && writable.present && writable.value->toBoolean())
                    return refused;
                if (!record->isWritable() && value.present &&
                    !context->applyOperator(value.value, record->value, LEX_EQUAL)->toBoolean())
                    return refused;
            }
        }
        if (!accessorDescriptor) {
            if (isAccessor) {
                // Accessors carry the writable bit, so it is cleared when one turns into a data
                // property; otherwise {value: 5} would leave the property writable without having
                // asked for it.
                setBit(record->flags, SCRIPTVARLINK_WRITABLE, false);
                record->replaceValue(value.present ? value.value : context->constUndefined);
            } else if (value.present) {
                record->replaceValue(value.value);
            }
            if (writable.present)
                setBit(record->flags, SCRIPTVARLINK_WRITABLE, writable.value->toBoolean());
        } else {
            CScriptVarPtr getter = functionOrNone(get);
            CScriptVarPtr setter = functionOrNone(set);
            if (isAccessor) {
                auto* accessor = record->value.as<CScriptVarAccessor>();
                // A half that the descriptor leaves out is carried over from the old accessor:
                // {get: g} replaces the getter and keeps the setter.
                if (!get.present)
                    getter = accessor->getter();
                if (!set.present)
                    setter = accessor->setter();
            }
            record->replaceValue(new (context->pools()) CScriptVarAccessor(context, getter, setter));
            setBit(record->flags, SCRIPTVARLINK_WRITABLE, true);
        }
    }
    if (enumerable.present)
        setBit(record->flags, SCRIPTVARLINK_ENUMERABLE, enumerable.value->toBoolean());
    if (configurable.present)
        setBit(record->flags, SCRIPTVARLINK_CONFIGURABLE, configurable.value->toBoolean());
    return {};
}
