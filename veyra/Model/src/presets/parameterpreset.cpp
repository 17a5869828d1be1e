/*
 * Keeps a list of model parameters with their values in step with a JSON text and with the live
 * model. Loading clears the entries, then fills them from a shared template, from the text, or
 * from content the preset generates itself; saving writes them back beside the text's other
 * members. Recall sets the entries on the model in two passes, storing captures the live values
 * into them, and polling compares a few at a time until one differs. Templates hold positions in a
 * walk of the model instead of pointers, so that another device of the same type can reuse them.
 */
#include "presets/preset.h"

#include "console/quentapathutils.h"
#include "objects/device.h"
#include "objects/modelobject.h"
#include "objects/modelroot.h"
#include "parameters/parameterbase.h"
#include "parameters/parameterflags.h"
#include "presets/presetjson.h"
#include "presets/presettemplates.h"
#include "values/base64.h"
#include "values/modeladdress.h"
#include "values/stringformat.h"
#include "values/valuetypes.h"

#include <json/value.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <unordered_map>

namespace Veyra {

namespace {

// The text form of non-numeric values in preset content.
constexpr StringFormat contentTextFormat(6, 1, 0);

// Hexadecimal digits keep the binary value without decimal rounding. The precision counts digits
// after the point: 6 cover the 23 fraction bits of a float and 13 the 52 of a double. A float of
// 1.5 typically reads "0x1.800000p+0".
std::string hexFloat(double value, int precision)
{
    char buffer[64];
    const int length = std::snprintf(buffer, sizeof buffer, "%.*a", precision, value);
    if (length <= 0)
        return std::string();
    // snprintf returns the length it wanted to write, which may exceed the buffer, so the count is
    // cut to what the buffer can hold.
    return std::string(buffer, static_cast<std::size_t>(std::min<int>(length, sizeof buffer - 1)));
}

// Casting a double outside the target's range is undefined, so such values are clamped first. The
// negated test also catches NaN, for which every comparison is false, and turns it into 0 like the
// negatives.
std::uint64_t toUnsigned64(double value)
{
    if (!(value > 0.0))
        return 0;
    // The bound is 2 to the power 64. The largest 64-bit number has no exact double, so the
    // comparison uses the next one up and includes it.
    if (value >= 18446744073709551616.0)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

std::int64_t toSigned64(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::max();
    // The lower limit, minus 2 to the power 63, is itself a valid result and exact as a double, so
    // only values below it are clamped; the upper bound above is one past the largest and is
    // included.
    if (value < -9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

// Accepts whole groups of four characters only; an empty text gives an empty block. The buffer is
// sized for no padding and cut afterwards to the length the decoder reports: "QUI=" reserves 3
// bytes and ends with 2. On failure out is left as it was.
bool decodeBase64(const std::string& text, MBlock& out)
{
    if (text.size() % 4 != 0)
        return false;
    std::vector<unsigned char> bytes(text.size() / 4 * 3);
    std::size_t length = text.size();
    if (!text.empty() && base64Decode(bytes.data(), text.data(), length) == 0)
        return false;
    if (text.empty())
        length = 0;
    bytes.resize(length);
    out = MBlock(std::move(bytes));
    return true;
}

// Restores the enforcement marker of the main object when a recall ends, however it ends.
class MarkerPause {
public:
    // With no main object, or a marker already 0, the saved marker is 0 and both ends do nothing.
    explicit MarkerPause(ModelObject* main) : main(main), marker(main ? main->getMarker() : 0)
    {
        if (marker != 0)
            main->setMarker(0);
    }
    ~MarkerPause()
    {
        if (marker != 0)
            main->setMarker(marker);
    }
    // A copy would put the marker back at its own end, while the recall might still be running.
    MarkerPause(const MarkerPause&) = delete;
    MarkerPause& operator=(const MarkerPause&) = delete;

private:
    ModelObject* main;
    std::uint8_t marker;
};

} // namespace

// The value's own type chooses the form, except for blocks, which are recognised by the
// parameter's type. Without a parameter a block is therefore written as text. ok turns false only
// when Base64 encoding fails, and the returned value is then null.
Json::Value encodePresetValue(const AnyValue& value, ParameterBase* parameter, bool& ok)
{
    ok = true;
    switch (value.getValueType()) {
    case ValueType::Byte:
    case ValueType::Word:
    case ValueType::Long:
    case ValueType::Long64:
        return Json::Value(static_cast<Json::Int64>(toSigned64(value.toDouble())));
    case ValueType::UByte:
    case ValueType::UWord:
    case ValueType::ULong:
    case ValueType::ULong64:
    // A Boolean is stored as a number, not as JSON true or false; applyValue accepts both forms.
    case ValueType::Boolean:
        return Json::Value(static_cast<Json::UInt64>(toUnsigned64(value.toDouble())));
    case ValueType::Float32:
        return Json::Value(hexFloat(static_cast<double>(value.get<float>()), 6));
    case ValueType::Float64:
        return Json::Value(hexFloat(value.get<double>(), 13));
    default:
        break;
    }
    if (parameter && parameter->getType() == static_cast<std::uint8_t>(ValueType::Block)) {
        const MBlock& block = value.get<MBlock>();
        std::string encoded(base64EncodedSize(block.size(), 0), '\0');
        std::size_t length = block.size();
        if (!block.empty() && base64Encode(encoded.data(), block.data(), length, 0) != 1) {
            ok = false;
            return Json::Value();
        }
        // length went in as the block's size and is now the number of characters written, so the
        // estimate is cut to the real text.
        encoded.resize(block.empty() ? 0 : length);
        return Json::Value(encoded);
    }
    return Json::Value(value.toString(contentTextFormat));
}

// ---- Preset ----

Preset::Preset(ModelRoot* root, const std::string& name) : name(name), root(root) {}

// ---- ParameterPreset ----

ParameterPreset::ParameterPreset(ModelRoot* root, const std::string& name) : Preset(root, name) {}

// The new preset knows no templates until setTemplates is called on it.
std::unique_ptr<Preset> ParameterPreset::createEmpty()
{
    return std::make_unique<ParameterPreset>(root, std::string());
}

// Leaves the text and the modified flag alone; loadText relies on that, as it reads the text right
// afterwards.
void ParameterPreset::clearEntries()
{
    entries.clear();
    hasWritableEntry = false;
    startUpTemplate = false;
}

std::size_t ParameterPreset::addEntry(ParameterEntry entry)
{
    // Looked at before the entry is moved away below. The flag only goes up here and falls in
    // clearEntries; storePreset and pollChanges do nothing while it is down.
    if (!hasWritableEntry && !entry.parameter->isConst() && !entry.parameter->isReadOnly())
        hasWritableEntry = true;
    entries.push_back(std::move(entry));
    return entries.size() - 1;
}

AnyValue ParameterPreset::initialEntryValue(ParameterBase* parameter)
{
    return parameter->getAttribute(ParameterAttribute::Default);
}

// One of the three uses is enough. readText makes this test before it calls applyValue, which does
// not repeat it.
bool ParameterPreset::isEligible(ParameterBase* parameter)
{
    return parameter->isStoredInCurrent() || parameter->isStoredInPresets() || parameter->isInFaults();
}

// Order matters: the entries are cleared, an empty text gets its starting content, and only then
// is the text compared with a template's source. A text still empty after initText is a valid
// preset without entries. When reading fails, entries added before the failure stay until the next
// clear.
bool ParameterPreset::loadText(bool tolerant)
{
    clearEntries();
    if (text.empty()) {
        initText();
        if (text.empty())
            return true;
    }
    // Only the classes that fill themselves from the model have a template.
    const bool shared = templates && selectionClass() >= 2;
    // A failed takeTemplate leaves no entries behind, so the reading below starts from an empty
    // list.
    if (shared && takeTemplate())
        return true;
    bool populated = false;
    std::string source;
    if (!readText(tolerant, populated, source))
        return false;
    // Only content that was filled from the model is worth sharing. A tolerant load that skipped a
    // path has set modified, which keeps the incomplete result out of the templates.
    if (shared && populated && !modified)
        keepTemplate(source);
    return true;
}

// Rebuilds the entries from positions in the model walk instead of resolving paths. Any mismatch
// or exception ends in false with the entries empty and the text untouched, so loadText can fall
// back to the ordinary way.
bool ParameterPreset::takeTemplate()
{
    const std::shared_ptr<const PresetTemplates::Content> content = templates->find(selectionClass());
    // The source is the text as it was before the content was filled in, so a preset that starts
    // from a different text does not take this template.
    if (!content || !content->text || content->source != text.str())
        return false;
    bool duringStartUp = false;
    try {
        ModelObject* main = root->getMainObject();
        std::vector<ParameterBase*> own;
        // The device's start-up walk is reused when it has one for this main object; otherwise a
        // walk is made here. own is declared outside the branch because walked points to it until
        // the entries are built.
        const std::vector<ParameterBase*>* walked = startUpWalk ? startUpWalk->of(main) : nullptr;
        duringStartUp = walked != nullptr;
        if (!walked) {
            own = PresetTemplates::walk(main);
            walked = &own;
        }
        const std::vector<ParameterBase*>& all = *walked;
        // A different number of parameters means a different model, and is found before any entry
        // is added.
        if (all.size() != content->parameterCount)
            return false;
        entries.reserve(content->entries.size());
        for (const PresetTemplates::Entry& entry : content->entries) {
            // A model that is not of the template's type fills itself as before.
            if (entry.position >= all.size() || all[entry.position]->getId() != entry.id) {
                clearEntries();
                return false;
            }
            addEntry(ParameterEntry{all[entry.position], entry.value});
        }
    } catch (...) {
        clearEntries();
        return false;
    }
    // Shares the template's string instead of copying it. As parametersOnly then refers to that
    // same string, a later writeContentJson can skip parsing it.
    text = content->text;
    parametersOnly.reset();
    if (content->parametersOnly)
        parametersOnly = content->text;
    startUpTemplate = duringStartUp;
    return true;
}

// The inverse of takeTemplate: each entry's parameter is replaced by its place in the walk and its
// id, so the template holds no pointer into this model. Nothing is remembered until every entry
// has been converted.
void ParameterPreset::keepTemplate(const std::string& source)
{
    try {
        const std::vector<ParameterBase*> all = PresetTemplates::walk(root->getMainObject());
        std::unordered_map<const ParameterBase*, std::uint32_t> positions;
        positions.reserve(all.size());
        for (std::size_t i = 0; i < all.size(); ++i)
            positions.emplace(all[i], static_cast<std::uint32_t>(i));
        auto content = std::make_shared<PresetTemplates::Content>();
        content->source = source;
        content->text = text.share();
        content->parameterCount = all.size();
        const std::shared_ptr<const std::string> written = parametersOnly.lock();
        // An expired parametersOnly locks to null, and a text that was never set shares null too;
        // testing written first keeps those two from counting as equal.
        content->parametersOnly = written && written == text.share();
        content->entries.reserve(entries.size());
        for (const ParameterEntry& entry : entries) {
            const auto found = positions.find(entry.parameter);
            // A parameter outside the walk has no position another model could use, so no template
            // is kept at all.
            if (found == positions.end())
                return;
            content->entries.push_back({found->second, entry.parameter->getId(), entry.value});
        }
        templates->remember(selectionClass(), std::move(content));
    } catch (...) {
        // A model that cannot be walked keeps no template; its presets fill themselves each time.
    }
}

// Works in two stages. A document without "parameters" is first filled by populate and taken
// again; then the list is turned into entries. False means unusable content; tolerant forgives
// only paths that name no eligible parameter, not malformed elements or values.
bool ParameterPreset::readText(bool tolerant, bool& populated, std::string& source)
{
    Json::Value document;
    if (!parsePresetJson(text, document))
        return false;
    if (!document.isObject() || !document.isMember("parameters")) {
        // Dropped first so that a document found after populate is certain to come from this call.
        writtenDocument.reset();
        source = text;
        populated = populate();
        // The kept document is used only while the text is still exactly what was written from it;
        // if populate changed the text afterwards, the text is parsed instead.
        if (writtenDocument && text.str() == writtenText) {
            // What parsing the text just written would give.
            document = std::move(*writtenDocument);
        } else if (!parsePresetJson(text, document)) {
            writtenDocument.reset();
            // Swapping with a temporary gives the memory back, which clearing the string need not
            // do.
            std::string().swap(writtenText);
            return false;
        }
        writtenDocument.reset();
        std::string().swap(writtenText);
        // The default populate writes nothing, so a document such as {} still has no list here and
        // loads as it is.
        if (!document.isObject() || !document.isMember("parameters"))
            return true;
    }
    const Json::Value& list = document["parameters"];
    if (!list.isArray())
        return false;
    if (list.empty())
        return true;
    if (list.size() > MaxPresetEntries)
        return false;
    // An element is one entry, or (an object's path) one per member: at least this many.
    entries.reserve(list.size());
    try {
        QuentaPathUtils paths(root);
        // One parse per path: the parameter when the path names one, else the path's kind.
        const auto resolve = [&](const std::string& path, ParameterBase*& parameter) {
            // The result is 2 for a parameter, 1 for an object and 0 for neither. findParameter
            // reports a miss by throwing, so the kind of the path is asked only in the handler. An
            // exception from there reaches the outer catch and fails the load, tolerant or not.
            try {
                parameter = paths.findParameter(path);
                return 2;
            } catch (...) {
                parameter = nullptr;
                return paths.getPathKind(path) == 1 ? 1 : 0;
            }
        };
        // A path that names no eligible parameter: skipped (and the preset written again) when
        // tolerant, fatal otherwise.
        const auto usable = [&](int kind, ParameterBase* parameter) -> int {
            // Answers 1 to use the parameter, 0 to skip it and -1 to give up the load.
            if (kind == 2 && parameter && isEligible(parameter))
                return 1;
            if (!tolerant)
                return -1;
            modified = true;
            return 0;
        };
        for (const Json::Value& element : list) {
            if (element.isNull() || ((element.isArray() || element.isObject()) && element.empty()))
                return false;
            if (!element.isObject() || !element.isMember("path") || !element["path"].isString())
                return false;
            const std::string path = element["path"].asString();
            ParameterBase* parameter = nullptr;
            const int kind = resolve(path, parameter);
            // An object's path is not judged here, since its members are resolved and tested one
            // by one further down.
            if (kind != 1) {
                const int use = usable(kind, parameter);
                if (use < 0)
                    return false;
                if (use == 0)
                    continue;
            }
            // On a const value, a missing member reads as null and is not created, so taking the
            // reference before the isMember test is fine.
            const Json::Value& value = element["value"];
            if (!element.isMember("value") || value.isNull() ||
                ((value.isArray() || value.isObject()) && value.empty()))
                return false;
            if (kind == 2) {
                if (!applyValue(parameter, value))
                    return false;
                continue;
            }
            // An object path carries its parameters by name; each must pass the same test.
            if (!value.isObject())
                return false;
            // The root is already a slash: with an empty prefix the member "Gain" gives "/Gain",
            // not "//Gain".
            const std::string prefix = path == "/" ? std::string() : path;
            for (const std::string& member : value.getMemberNames()) {
                ParameterBase* memberParameter = nullptr;
                // Only one level is opened: a member whose path names another object is not kind
                // 2, so it is skipped or fails like an unknown path.
                const int memberKind = resolve(prefix + "/" + member, memberParameter);
                const int use = usable(memberKind, memberParameter);
                if (use < 0)
                    return false;
                if (use > 0 && !applyValue(memberParameter, value[member]))
                    return false;
            }
            // The earlier limit counted list elements, but one object element can add many
            // entries, so the total is checked again after each of them.
            if (entries.size() > MaxPresetEntries)
                return false;
        }
    } catch (...) {
        return false;
    }
    return true;
}

// A path that cannot be found gives false here, not an exception.
bool ParameterPreset::applyEntryValue(QuentaPathUtils& paths, const std::string& path, const Json::Value& json)
{
    try {
        return applyValue(paths.findParameter(path), json);
    } catch (...) {
        return false;
    }
}

// Adds the entry only after the value has been converted; a wrong JSON type or a failed conversion
// gives false and leaves the list unchanged.
bool ParameterPreset::applyValue(ParameterBase* parameter, const Json::Value& json)
{
    try {
        // Starts with the parameter's type so that fromDouble and fromString have a type to
        // convert into.
        AnyValue value(static_cast<ValueType>(parameter->getType()));
        if (parameter->getType() == static_cast<std::uint8_t>(ValueType::Block)) {
            MBlock block;
            if (!json.isString() || !decodeBase64(json.asString(), block))
                return false;
            value = AnyValue(std::move(block));
        } else {
            switch (json.type()) {
            case Json::intValue:
                value.fromDouble(static_cast<double>(json.asInt64()));
                break;
            case Json::uintValue:
                value.fromDouble(static_cast<double>(json.asUInt64()));
                break;
            case Json::realValue:
                value.fromDouble(json.asDouble());
                break;
            case Json::stringValue:
                // The floats encodePresetValue writes as hexadecimal texts come back this way, as
                // do plain texts.
                value.fromString(json.asString());
                break;
            case Json::booleanValue:
                value = AnyValue(json.asBool());
                break;
            default:
                return false;
            }
        }
        addEntry(ParameterEntry{parameter, value});
        return true;
    } catch (...) {
        return false;
    }
}

// The text is replaced only once every entry has been encoded, so a failure leaves the old text in
// place.
bool ParameterPreset::writeContentJson()
{
    Json::Value document(Json::objectValue);
    const std::shared_ptr<const std::string> written = parametersOnly.lock();
    // The old text is parsed to keep its members other than "parameters". This is skipped when the
    // text is the very string known to hold nothing else; the test compares pointers, not
    // characters, so any newly assigned text is parsed again.
    if (!text.empty() && !(written && written == text.share())) {
        if (!parsePresetJson(text, document))
            return false;
        // Valid JSON that is no object, such as an array, cannot take the member and is replaced
        // by an empty object.
        if (!document.isObject())
            document = Json::Value(Json::objectValue);
    }
    Json::Value list(Json::arrayValue);
    // Entries come object by object: the owner's path is built once for each run of them.
    const ModelObject* pathOwner = nullptr;
    std::string ownerPath;
    for (const ParameterEntry& entry : entries) {
        Json::Value element(Json::objectValue);
        ModelObject* owner = entry.parameter->getOwner();
        if (owner != pathOwner) {
            pathOwner = owner;
            ownerPath = owner->getPath();
            if (ownerPath != "/")
                ownerPath += '/';
        }
        // What the owner's getParameterPath gives: its path and the name of its parameter of the id.
        element["path"] = ownerPath + owner->getParameter(entry.parameter->getId(), internalCaller)->getName();
        bool ok = true;
        element["value"] = encodePresetValue(entry.value, entry.parameter, ok);
        if (!ok)
            return false;
        list.append(std::move(element));
    }
    document["parameters"] = std::move(list);
    text = writePresetJson(document);
    parametersOnly.reset();
    // One member means that only "parameters" is there. This must be asked before the document is
    // moved away below.
    if (document.size() == 1)
        parametersOnly = text.share();
    if (keepWrittenDocument) {
        writtenDocument = std::make_unique<Json::Value>(std::move(document));
        writtenText = text;
    }
    return true;
}

void ParameterPreset::applyEntry(const ParameterEntry& entry, bool keepTexts, RecallScope& scope)
{
    // With keepTexts, an empty stored text does not wipe the text the parameter has now.
    if (keepTexts && entry.parameter->getType() == static_cast<std::uint8_t>(ValueType::String) &&
        entry.value.toString().empty())
        return;
    if (startUpTemplate && holdsAlready(entry, &scope))
        return;
    // Forgotten before the set, not after, so it is gone even if the set throws.
    scope.unheard = nullptr;
    entry.parameter->setAnyValue(entry.value, internalCaller, true, true);
}

// Answers false whenever it is unsure, which costs only a set that was not needed. The cheap tests
// on type and kind come before the climb through the parents.
bool ParameterPreset::holdsAlready(const ParameterEntry& entry, RecallScope* scope)
{
    ParameterBase& parameter = *entry.parameter;
    // Of the entry's own type only: another type's value would go through its text when set.
    if (entry.value.getType() != parameter.getType())
        return false;
    // A sensor or write-only value reads as something other than what was set: always set.
    if (parameter.isSensor() || parameter.isWriteOnly())
        return false;
    // Whoever would hear the set: the callbacks (bindings, the console) of its object and of those
    // above it, which a change travels up through, and the device. The rule objects follow changes
    // only.
    ModelObject* owner = parameter.getOwner();
    if (!owner)
        return false;
    // The entries of one object come one after another: their owner is looked at once.
    if (!scope || scope->unheard != owner) {
        // Starts at the owner itself and goes up to the root. Only a climb that finds no listener
        // is remembered; an owner that is heard is looked at again for its next entry.
        for (ModelObject* object = owner; object; object = object->getParent())
            if (object->hasCallbacks() || !object->getBindings().empty())
                return false;
        if (const Device* device = owner->getDevice(); device && device->hearsUnchangedValues())
            return false;
        if (scope)
            scope->unheard = owner;
    }
    return parameter.holdsValue(entry.value);
}

// Sets the entries that need no mute first, then the others together inside a hold. An exception
// ends the recall with false, and the values set until then stay set.
bool ParameterPreset::recallPreset(const std::string&, const std::string&, const std::string&, const GlobalAddress&)
{
    const bool keep = keepsTextValues();
    try {
        // Lives inside the try, so the marker is back before either return.
        MarkerPause pause(root->getMainObject());
        bool anyMute = false;
        RecallScope scope;
        for (const ParameterEntry& entry : entries) {
            if (entry.parameter->requiresMute())
                anyMute = true;
            else
                applyEntry(entry, keep, scope);
        }
        if (anyMute) {
            // Parameters that must not change audibly change together, inside one hold.
            root->holdDuringRecall(true);
            // The hold itself may be heard.
            scope.unheard = nullptr;
            try {
                for (const ParameterEntry& entry : entries)
                    if (entry.parameter->requiresMute())
                        applyEntry(entry, keep, scope);
            } catch (...) {
                // The hold must be released on this way out too; the exception then goes on to the
                // outer handler, which returns false.
                root->holdDuringRecall(false);
                throw;
            }
            root->holdDuringRecall(false);
        }
    } catch (...) {
        return false;
    }
    return true;
}

// With keep, a text parameter that shows its own non-empty default does not replace the stored
// text. storePreset and pollChanges both read through here, so polling does not report a
// difference that storing would ignore.
AnyValue ParameterPreset::capturedValue(const ParameterEntry& entry, bool keep)
{
    AnyValue current = entry.parameter->getAnyValue(internalCaller, false, true);
    if (keep && entry.parameter->getType() == static_cast<std::uint8_t>(ValueType::String) &&
        current == entry.parameter->getAttribute(ParameterAttribute::Default) && !current.toString().empty())
        return entry.value;
    return current;
}

// Only the entries are updated; the text follows when saveText is called.
bool ParameterPreset::storePreset(const std::string&, const std::string&, const std::string&, std::string&,
                                  const GlobalAddress&)
{
    // A preset made up only of constant or read-only parameters, or of none, has nothing to
    // capture.
    if (!hasWritableEntry)
        return false;
    const bool keep = keepsTextValues();
    for (ParameterEntry& entry : entries)
        entry.value = capturedValue(entry, keep);
    return true;
}

// Spreads a full comparison over about three seconds of polls. It stops once modified is set and
// starts again when that flag is lowered.
void ParameterPreset::pollChanges(std::uint32_t periodMs)
{
    if (!hasWritableEntry || modified || entries.empty())
        return;
    const bool keep = keepsTextValues();
    if (perPollCount == 0) {
        // Worked out on the first poll and kept. At 100 ms there are 30 rounds, so 900 entries
        // give 30 a poll, and 20 entries give 0, raised to 1. A period of 0 or above 3000 gives
        // one round, which is the whole list at once.
        std::uint64_t rounds = periodMs == 0 ? 1 : 3000 / periodMs;
        if (rounds == 0)
            rounds = 1;
        perPollCount = entries.size() / rounds;
        if (perPollCount == 0)
            perPollCount = 1;
    }
    try {
        for (std::uint64_t i = 0; i < perPollCount; ++i) {
            // The list may have become shorter since the last poll, so a cursor past its end
            // starts over.
            if (pollCursor >= entries.size())
                pollCursor = 0;
            const ParameterEntry& entry = entries[pollCursor];
            // Moved on before the value is read, so an entry that throws is not tried first again;
            // the next poll continues with the one after it.
            pollCursor = pollCursor + 1 >= entries.size() ? 0 : pollCursor + 1;
            if (capturedValue(entry, keep) != entry.value) {
                modified = true;
                return;
            }
        }
    } catch (...) {
        // A parameter that cannot be read now is looked at again on a later round.
    }
}

} // namespace Veyra
