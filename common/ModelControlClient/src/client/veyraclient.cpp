/*
 * Loads one device model from design files or from a stream and serves it by parameter path:
 * reads, writes, range checks, descriptions, checksums and subscriptions. Both loads end in
 * finishLoading, which builds the path index that the lookups depend on. Calls that take a format
 * name turn it into a code and go on to the call that takes the code. Changes in the model come
 * back through parameterChanged, which stamps them and passes them to the subscription engine. The
 * mutex is taken by the destructor, WriteModelToStream and TimeStep; the other methods here do not
 * take it themselves.
 */
#include "client/veyraclient.h"

#include "client/modeltree.h"
#include "client/valuetext.h"
#include "clientlog/clientlog.h"
#include "modelcontract/formats/valueformats.h"
#include "presets/veyraclientpresetstorage.h"
#include "subscriptions/veyraclientsubscriptionengine.h"

#include "veyra/console/quentaconsole.h"
#include "veyra/definitions/modelconstants.h"
#include "veyra/dsp/odalincreators.h"
#include "veyra/dsp/odalinrules.h"
#include "veyra/laws/controllawbase.h"
#include "veyra/objects/designapplication.h"
#include "veyra/objects/objectshash.h"
#include "veyra/parameters/parameterbase.h"
#include "veyra/parameters/parameterflags.h"
#include "veyra/parsers/poparser.h"
#include "veyra/presets/presetspo.h"
#include "veyra/presets/presettemplates.h"
#include "veyra/runtime/libcontext.h"
#include "veyra/values/modelstream.h"
#include "veyra/values/modeltext.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <list>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace Veyra {

namespace {

// The format code of a format name; logs and refuses an unknown name.
bool parseFormatName(const std::string& formatName, std::uint32_t& code)
{
    code = ParseValueFormat(formatName);
    if (code != ValueFormat::Invalid)
        return true;
    VCLIENT_ERROR("Invalid Format : " + formatName);
    return false;
}

constexpr const char* ConfigurationClass = "tavrin.common.configuration";
constexpr const char* EnumClass = "tavrin.common.enum";
// Every flag but SENSOR and WRITEONLY: what a parameter below a subscribed object must share.
constexpr std::uint32_t ObjectSubscriptionMask = 0xFFFFFFBD;
// The short flag names GetParameterInfo shows: UNIQUE, stored in presets (shown when clear),
// NOT_SYNCHRONIZED, NO_VALUE_OPTIMIZATION, NO_SUBSCRIBE_ALL.
constexpr std::uint32_t InfoFlagMask = 0x390100;

// Used in the constructor's base initialiser, so that the context is initialised before Device
// receives it; the constructor body would run too late for that.
LibContext* startedContext(LibContext& context)
{
    context.initialise();
    return &context;
}

// Compares the whole mask, not single bits: 5 (Number and String) equals none of the four codes
// and gives false, as does 0.
bool isSingleFormat(std::uint32_t mask)
{
    return mask == ValueFormat::Number || mask == ValueFormat::Norm || mask == ValueFormat::String ||
           mask == ValueFormat::Variant;
}

std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// A number read from text, the way the number and norm formats take it; false for text that does
// not start with a number, for a number out of range, and for NaN or infinity.
bool parseNumber(const std::string& text, double& number)
{
    // Most values written are whole numbers, bare or as "%f" writes them ("1000.000000"): those
    // are read without the locale-aware conversion, to the same double (exact below 2^53).
    const std::size_t first = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    // Up to 16 digits are counted although 15 is the limit, so that a longer number is noticed.
    // Stopping at 15 would leave the last digit of "1000000000000000" to the loop over zeros, and
    // the number would come out ten times too small.
    std::size_t digits = first;
    while (digits < text.size() && digits - first < 16 && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    // For "1000.000000" digits ends at 4 and zeros at 11, the full size, so 1000 is taken from
    // here. For "12.5" zeros stops at the 5 and strtod reads the text instead.
    std::size_t zeros = digits < text.size() && text[digits] == '.' ? digits + 1 : digits;
    while (zeros < text.size() && text[zeros] == '0')
        ++zeros;
    if (digits > first && digits - first <= 15 && zeros == text.size()) {
        std::int64_t whole = 0;
        for (std::size_t i = first; i < digits; ++i)
            whole = whole * 10 + (text[i] - '0');
        number = static_cast<double>(whole);
        // The sign is applied to the double, not the integer, so "-0" gives negative zero just as
        // strtod would.
        if (text[0] == '-')
            number = -number;
        return true;
    }
    const char* start = text.c_str();
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success; a stale ERANGE would
    // refuse a good number.
    errno = 0;
    number = std::strtod(start, &end);
    // Text after the number is accepted, so "12 dB" gives 12. The finite test is needed because
    // strtod reads "inf" and "nan" without a range error.
    return end != start && errno != ERANGE && std::isfinite(number);
}

// A number as a reply shows it: as short as it reads back.
std::string TextOf(double number)
{
    std::ostringstream text;
    // Ten significant digits in the stream's default notation, which writes no trailing zeros:
    // -3.0 becomes "-3" and 0.25 stays "0.25".
    text.precision(10);
    text << number;
    return text.str();
}

// The preset storage of a device whose GUID cannot name a folder: keeps and finds nothing.
class RefusingPresetStorage : public IPresetStorage {
public:
    bool load(const std::string&, const std::string&, const std::string&, std::string&) override { return false; }
    bool save(const std::string&, const std::string&, const std::string&, const std::string&) override { return false; }
    bool remove(const std::string&, const std::string&, const std::string&) override { return false; }
    bool rename(const std::string&, const std::string&, const std::string&, const std::string&) override
    {
        return false;
    }
    bool exists(const std::string&, const std::string&, const std::string&) override { return false; }
    // Listing succeeds and adds no name, so a caller sees a device without presets and not a
    // failed call.
    bool list(const std::string&, const std::string&, std::vector<std::string>&, bool) override { return true; }
};

} // namespace

// A 64-bit FNV-1a hash of the GUID's bytes, cut to its low 32 bits. The same text gives the same
// id in every run, but letter case counts, and two different GUIDs can share an id. The bytes are
// taken as unsigned so that those from 0x80 up are not sign-extended into the hash.
std::uint32_t DeviceIdFromGuid(const std::string& guid)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char byte : guid) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    return static_cast<std::uint32_t>(hash);
}

// The GUID becomes one folder name below the storage root, so it must be a single path component.
// Empty text, "." and "..", separators and a null byte are refused.
bool IsStorableGuid(const std::string& guid)
{
    if (guid.empty() || guid == "." || guid == "..")
        return false;
    for (char c : guid)
        if (c == '/' || c == '\\' || c == '\0')
            return false;
    // A letter followed by a colon reads as a drive on Windows: "C:x" is refused, while "ab:x"
    // passes this test.
    return !(guid.size() >= 2 && std::isalpha(static_cast<unsigned char>(guid[0])) && guid[1] == ':');
}

veyraClient::veyraClient(const std::string& guid, LibContext& context, const std::string& presetStorageRoot)
    : Device(startedContext(context), DeviceIdFromGuid(guid), "QuentaRoot", "DefaultClient"),
      design(std::make_unique<DesignDevices>()),
      guid(guid),
      context(&context),
      presetStorageRoot(presetStorageRoot)
{
    // The presets object first, then the amplified-speaker rule objects.
    registerPresetCreators(&context);
    registerOdalinCreators(&context);
}

veyraClient::~veyraClient()
{
    {
        // The engine forgets this GUID under the lock and before anything of the model is taken
        // down.
        std::lock_guard<std::mutex> lock(mutex);
        if (subscriptionEngine)
            subscriptionEngine->RemoveGuid(guid);
        // The console and the checksum list refer to the model, which belongs to the Device base.
        // They are released in this body because the base is destroyed after it.
        console.reset();
        checksumParameters.reset();
        VCLIENT_TRACE(" Name: " + deviceName + ", GUID: " + guid);
    }
    // presetManager and presetStorage are borrowed from the presets object, so they are set to
    // null and not deleted.
    presetManager = nullptr;
    presetLists.clear();
    paths.clear();
    design.reset();
    presetStorage = nullptr;
}

// ---- loading ----

bool veyraClient::Load(const std::string& name, const std::string& designFile,
                       const std::vector<std::string>& objectFiles, const std::vector<std::string>& meters,
                       const std::vector<std::string>& sensors)
{
    // Failures come back in two ways. An exception from either parser is logged and rethrown; a
    // std::exception from the steps after parsing, an empty design included, is logged and gives
    // false.
    VCLIENT_SCOPE("Load");
    CPOParser classes(context);
    CDesignParser designs(classes);
    // The object files are read first because the design parser is built on this class parser.
    for (const std::string& file : objectFiles) {
        try {
            classes.parseFile(file);
        } catch (const std::exception& error) {
            VCLIENT_ERROR(std::string("!!! Exception !!! Object parser exception!, Reason=") + error.what());
            throw;
        }
    }
    // Only the front device is applied below, so devices from an earlier load must not remain
    // ahead of the new ones.
    design->clear();
    try {
        designs.parseFile(designFile, *design);
    } catch (const std::exception& error) {
        VCLIENT_ERROR(std::string("!!! Exception !!! Design parser exception!, Reason=") + error.what());
        throw;
    }
    try {
        if (design->empty())
            throw std::runtime_error("The design holds no device: " + designFile);
        presetManager = nullptr;
        presetStorage = nullptr;
        applyDesignRoot(design->front(), *this, DesignSettingsNumber);
        finishLoading(name, guid, meters, sensors);
    } catch (const std::exception& error) {
        VCLIENT_ERROR(std::string("!!! Exception-1 !!!, Reason=") + error.what());
        return false;
    }
    return true;
}

bool veyraClient::LoadFromStream(const std::string& name, ModelStream& stream, const std::vector<std::string>& meters,
                                 const std::vector<std::string>& sensors,
                                 const std::shared_ptr<const ModelPathTable>& typePaths,
                                 const std::shared_ptr<PresetTemplates>& typePresets,
                                 const std::shared_ptr<SharedRecords>& typeRecords)
{
    VCLIENT_SCOPE("LoadFromStream");
    try {
        // The presets object goes with the old model.
        presetManager = nullptr;
        presetStorage = nullptr;
        // Id 1 is the main object, so the whole old model goes before the stream is read into this
        // device. The pointers cleared above led into it.
        removeObject(1);
        // Only the read takes the type's attributes; what the model reads later is its own.
        setSharedRecords(typeRecords);
        try {
            ModelRoot::read(stream, this);
        } catch (...) {
            // The records are taken back on failure too. The outer handler then turns a
            // std::exception into false; an exception of another type goes on to the caller.
            setSharedRecords(nullptr);
            throw;
        }
        setSharedRecords(nullptr);
        finishLoading(name, guid, meters, sensors, typePaths, typePresets, typeRecords);
    } catch (const std::exception& error) {
        VCLIENT_ERROR(std::string("!!! Exception-1 !!!, Reason=") + error.what());
        return false;
    }
    return true;
}

void veyraClient::WriteModelToStream(ModelStream& stream)
{
    // Held for the whole write, so that a TimeStep from another thread cannot advance the model
    // halfway through the stream.
    std::lock_guard<std::mutex> lock(mutex);
    write(stream);
}

void veyraClient::SetSubscriptionEngine(veyraClientSubscriptionEngine* engine)
{
    // The engine in place forgets the GUID before it is replaced, even when the same engine is
    // passed again. Null detaches the client; the engine is not owned here.
    if (subscriptionEngine)
        subscriptionEngine->RemoveGuid(guid);
    subscriptionEngine = engine;
}

void veyraClient::HandOnPresetFolder(const std::string& folder, const xClientPreset::ResolvedFolder& found)
{
    // Replaces a folder handed on earlier. finishLoading uses it only when the text equals the
    // folder it builds itself, and drops it after that load either way.
    presetFolderFound.emplace(folder, found);
}

void veyraClient::finishLoading(const std::string& name, const std::string& guidText,
                                const std::vector<std::string>& meters, const std::vector<std::string>& sensors,
                                const std::shared_ptr<const ModelPathTable>& typePaths,
                                const std::shared_ptr<PresetTemplates>& typePresets,
                                const std::shared_ptr<SharedRecords>& typeRecords)
{
    // The order of the steps below matters. The preset storage is set before finishInitialisation,
    // the index is built on the initialised tree, the meter and sensor paths are looked up in that
    // index, and loaded is set last.
    ModelObject* main = getMainObject();

    // The presets object keeps its files in the device's own folder under the storage root; it
    // takes the storage before its manager starts (in the first start-up pass).
    presetManager = nullptr;
    presetStorage = nullptr;
    presetTemplates = nullptr;
    PresetsPO* presets = nullptr;
    // The presets object is optional. When it is missing or of another class, presets stays null,
    // the guarded steps are skipped and presetManager remains null.
    if (main->hasObject("Presets", internalCaller))
        presets = dynamic_cast<PresetsPO*>(main->getObject("Presets", internalCaller));
    if (presets) {
        // The first model of a type fills the templates its later models take.
        presetTemplates = typePresets ? typePresets : std::make_shared<PresetTemplates>();
        presets->setPresetTemplates(presetTemplates);
        if (IsStorableGuid(guidText)) {
            // With the root "/data" and the GUID "ab12" this is "/data/ab12". The folder handed on
            // is compared with it as plain text, so one written differently, say with a slash at
            // the end, is not used.
            const std::string folder = presetStorageRoot + "/" + guidText;
            presets->setDeviceInfo(folder, std::string());
            auto storage = std::make_unique<xClientPreset>();
            if (presetFolderFound && presetFolderFound->first == folder)
                storage->SetStoragePath(folder, presetFolderFound->second);
            else
                storage->SetStoragePath(folder);
            // Taken before the move below hands ownership to the presets object; from then on this
            // is a borrowed pointer.
            presetStorage = storage.get();
            presets->setPresetStorage(std::move(storage));
        } else {
            // The presets object's default storage would build its folders from the GUID too: a
            // storage that refuses everything stands in, so every preset command fails.
            VCLIENT_ERROR("No preset storage for the device GUID [" + guidText + "]");
            presets->setPresetStorage(std::make_unique<RefusingPresetStorage>());
        }
    }

    // Found once, for the device's first load.
    presetFolderFound.reset();
    finishInitialisation();

    // Built anew by each load because it holds pointers into the current model. Parameters are
    // picked once here, and GetChecksum reads their values at the time it is called.
    checksumParameters = std::make_unique<std::vector<ParameterBase*>>();
    collectParameters(*checksumParameters, main, ChecksumExcludeMask);

    // A model read from its type's stream holds the values its type's first device derived in this
    // pass already (the stream is written after it): deriving them again changes nothing.
    if (!typeRecords)
        main->refreshParameters(true);
    main->syncDeviceAbstractions(true);
    main->setMarker(1);

    // Stays empty when the model has no configuration object.
    configurationPath.clear();
    paths.index(*main, typePaths);
    // The last configuration object of the walk names the configuration path.
    const ModelPathTable& table = *paths.table();
    // The table and objectAt share positions: index fills the object list in the same walk order
    // as the table.
    for (std::size_t i = 0; i < table.objectCount(); ++i) {
        if (paths.objectAt(i)->getClassName() == ConfigurationClass)
            configurationPath = table.objectPath(i);
    }

    if (presets)
        presetManager = presets->getPresetManager();

    console = std::make_unique<QuentaConsole>(getModelInterface(), false);
    console->setShowDeviceAbstractions(true);

    deviceName = name;
    // Both loads pass the guid member itself as guidText, so this assigns the string to itself,
    // which leaves it unchanged.
    guid = guidText;

    UpdatePresetList();

    // Paths that the model does not have, or that name something other than a sensor, are dropped
    // without a log entry. The order of the given lists is kept.
    meterPaths.clear();
    sensorPaths.clear();
    for (const std::string& path : meters)
        if (ParameterBase* parameter = FindParameter(path); parameter && parameter->isSensor())
            meterPaths.push_back(path);
    for (const std::string& path : sensors)
        if (ParameterBase* parameter = FindParameter(path); parameter && parameter->isSensor())
            sensorPaths.push_back(path);

    // On a first load this opens the client: until here TimeStep returns false and changes made
    // while loading do not reach the subscription engine. If an earlier step throws, it is not
    // set.
    loaded = true;
}

// ---- parameters ----

ParameterBase* veyraClient::FindParameter(const std::string& path) const
{
    // The pointer belongs to the model and is good only until the next load or the client's
    // destruction. Null for an unknown path, without a log entry.
    return paths.findParameter(path);
}

ModelObject* veyraClient::FindObject(const std::string& path) const
{
    return paths.findObject(path);
}

ParameterBase* veyraClient::KnownParameter(const std::string& path) const
{
    // The lookup for callers that want an unknown path logged; they only have to return on null.
    ParameterBase* parameter = FindParameter(path);
    if (!parameter)
        VCLIENT_ERROR("Invalid Parameter, Path=" + path);
    return parameter;
}

bool veyraClient::IsMeterPath(const std::string& path) const
{
    return std::find(meterPaths.begin(), meterPaths.end(), path) != meterPaths.end();
}

bool veyraClient::IsSensorPath(const std::string& path) const
{
    return std::find(sensorPaths.begin(), sensorPaths.end(), path) != sensorPaths.end();
}

bool veyraClient::GetParameter(const std::string& path, std::string& value, const std::string& formatName)
{
    std::uint32_t code = 0;
    return parseFormatName(formatName, code) && GetParameterByCode(path, value, code);
}

bool veyraClient::GetParameterByCode(const std::string& path, std::string& value, std::uint32_t formatCode)
{
    // A parameter's path has at least a separator and a name, as in "/x", so the empty path and
    // the root "/" are refused before the lookup.
    if (path.size() < 2) {
        VCLIENT_ERROR("Invalid Parameter, Value or Format, Path=" + path + ", Value=" + value +
                      ", Format:" + std::to_string(formatCode));
        return false;
    }
    ParameterBase* parameter = KnownParameter(path);
    if (!parameter)
        return false;
    try {
        // Formatting goes into a local text, so the caller's value stays as it was when the format
        // is unknown or the model throws.
        std::string text;
        if (!FormatParameterValue(*parameter, formatCode, text)) {
            VCLIENT_ERROR("Invalid Format : " + std::to_string(formatCode));
            return false;
        }
        value = std::move(text);
    } catch (const std::exception& error) {
        VCLIENT_ERROR("Invalid Parameter, Path=" + path + ", Reason=" + error.what());
        return false;
    }
    return true;
}

bool veyraClient::GetDefaultValue(const std::string& path, std::string& value, const std::string& formatName)
{
    std::uint32_t code = 0;
    return parseFormatName(formatName, code) && GetDefaultValueByCode(path, value, code);
}

bool veyraClient::GetDefaultValueByCode(const std::string& path, std::string& value, std::uint32_t formatCode)
{
    if (path.size() < 2) {
        VCLIENT_ERROR("Invalid Parameter Path=" + path);
        return false;
    }
    ParameterBase* parameter = KnownParameter(path);
    if (!parameter)
        return false;
    try {
        const AnyValue defaultValue = parameter->getAttribute(ParameterAttribute::Default);
        switch (formatCode) {
        // Unlike in GetParameterByCode, both codes give the value's own text here: a default of
        // 3.5 reads "3.5" and does not go through the parameter's display format.
        case ValueFormat::String:
        case ValueFormat::Variant:
            value = ValueText(defaultValue);
            return true;
        case ValueFormat::Norm:
            value = PercentFText(parameter->toNormalised(defaultValue));
            return true;
        // The default is converted to the numeric scale and written with six decimals, so 3
        // becomes "3.000000".
        case ValueFormat::Number:
            value = PercentFText(parameter->toNumeric(defaultValue));
            return true;
        default:
            VCLIENT_ERROR("Invalid Format : " + std::to_string(formatCode));
            return false;
        }
    } catch (const std::exception& error) {
        VCLIENT_ERROR("Invalid Parameter, Path=" + path + ", Reason=" + error.what());
        return false;
    }
}

bool veyraClient::SetParameter(const std::string& path, const std::string& value, const std::string& formatName,
                               bool passThrough)
{
    // Parsed here and not through parseFormatName, so that the log entry can also show the path
    // and the value.
    const std::uint32_t code = ParseValueFormat(formatName);
    if (code == ValueFormat::Invalid) {
        VCLIENT_ERROR("Invalid Format, Path=" + path + ", Value=" + value + ", Format:" + formatName);
        return false;
    }
    return SetParameterValue(path, value, code, passThrough);
}

bool veyraClient::SetParameterValue(const std::string& path, const std::string& value, std::uint32_t formatCode,
                                    bool passThrough)
{
    // Logs one refusal with path, value, format and an optional reason. It returns false, so that
    // each failing branch can end in a single return.
    const auto refuse = [&](const std::string& reason) {
        VCLIENT_ERROR("Invalid Parameter, Value or Format, Path=" + path + ", Value=" + value +
                      ", Format:" + std::to_string(formatCode) + reason);
        return false;
    };
    if (path.size() < 2)
        return refuse("");
    ParameterBase* parameter = KnownParameter(path);
    if (!parameter)
        return false;
    // In a batch, the owner derives what earlier writes below it left waiting before its own changes.
    if (OdalinRules::DeferredChanges::Active())
        OdalinRules::DeferredChanges::BeforeWriting(parameter->getOwner());
    try {
        // The number formats are parsed completely before the setter is called, so text that is
        // not a number never reaches the parameter. The String and Variant formats leave the
        // judgement to the parameter, whose exception becomes a refusal below.
        double number = 0.0;
        switch (formatCode) {
        case ValueFormat::Number:
            if (!parseNumber(value, number))
                return refuse("");
            parameter->setNumeric(number, internalCaller, true, passThrough);
            break;
        case ValueFormat::Norm:
            if (!parseNumber(value, number))
                return refuse("");
            parameter->setNormalised(number, internalCaller, true, passThrough);
            break;
        case ValueFormat::String:
            parameter->setText(value, internalCaller, true, passThrough);
            break;
        case ValueFormat::Variant:
            parameter->setAnyValue(parameter->fromText(value), internalCaller, true, passThrough);
            break;
        default:
            VCLIENT_ERROR("Invalid Format : " + std::to_string(formatCode));
            return false;
        }
    } catch (const std::exception& error) {
        return refuse(std::string(", Reason=") + error.what());
    }
    // Sensors do not travel the change relay; their subscribers hear of the write here. One that
    // is no polled meter or sensor may be among what a save writes: its write is a change.
    if (parameter->isSensor() && !IsMeterPath(path) && !IsSensorPath(path))
        changeStamp = NextChangeStamp();
    // Reached after each successful write to a sensor, whether or not the value differs from the
    // old one. Other parameters reach the engine through parameterChanged.
    if (parameter->isSensor() && loaded && subscriptionEngine)
        subscriptionEngine->OnParameterChanged(guid, parameter);
    return true;
}

bool veyraClient::CheckSetValue(const std::string& path, const std::string& value, std::uint32_t formatCode,
                                std::string& refusal) const
{
    // Judges a write without making it. The refusal text is set only when the result is false, and
    // a path that is too short counts as an unknown parameter.
    ParameterBase* parameter = path.size() < 2 ? nullptr : FindParameter(path);
    if (!parameter) {
        refusal = "the device has no parameter " + path;
        return false;
    }
    // Text and variant values are not judged here; SetParameterValue can still refuse them when
    // the parameter cannot take the text.
    if (formatCode != ValueFormat::Number && formatCode != ValueFormat::Norm)
        return true;
    double number = 0.0;
    if (!parseNumber(value, number)) {
        refusal = "the value " + value + " is not a number";
        return false;
    }
    // These limits stand for the norm format; the number format replaces them with the parameter's
    // own minimum and maximum.
    double lowest = 0.0;
    double highest = 1.0;
    if (formatCode == ValueFormat::Number) {
        try {
            lowest = parameter->toNumeric(parameter->getAttribute(ParameterAttribute::Min));
            highest = parameter->toNumeric(parameter->getAttribute(ParameterAttribute::Max));
        } catch (const std::exception&) {
            return true; // no range to tell
        }
        // A parameter without a numeric range (text, blocks) has nothing to compare with.
        if (!std::isfinite(lowest) || !std::isfinite(highest) || !(lowest < highest))
            return true;
    }
    // Rounding of the page's own arithmetic is no refusal.
    const double slack = (highest - lowest) * 1e-9;
    // With a range of 0 to 100 the slack is 1e-7, so 100.00000005 passes and 100.001 is refused. A
    // parameter with a min-out value in use takes any number below its range, and one with a
    // max-out value in use any number above.
    const bool below = number < lowest - slack && !(parameter->usesMinOut() && parameter->getMinOutValue().inUse());
    const bool above = number > highest + slack && !(parameter->usesMaxOut() && parameter->getMaxOutValue().inUse());
    if (!below && !above)
        return true;
    refusal = "the value " + TextOf(number) + " is outside the range " + TextOf(lowest) + " to " + TextOf(highest) +
              " of " + path;
    return false;
}

bool veyraClient::ValueFromText(const std::string& path, const std::string& text, double& number)
{
    if (path.size() < 2) {
        VCLIENT_ERROR("Invalid Parameter, Path=" + path);
        return false;
    }
    ParameterBase* parameter = FindParameter(path);
    if (!parameter) {
        VCLIENT_ERROR("Parameter not found, Path=" + path);
        return false;
    }
    try {
        // The parameter's own reading of the text, converted to its numeric scale; nothing is
        // written to the model. When the text cannot be read, the caller's number keeps its old
        // value.
        number = parameter->toNumeric(parameter->fromText(text));
    } catch (const std::exception& error) {
        VCLIENT_ERROR("Invalid Parameter, Path=" + path + ", Value=" + text + ", Reason=" + error.what());
        return false;
    }
    return true;
}

bool veyraClient::IsDefaultValue(const std::string& path, bool& isDefault)
{
    ParameterBase* parameter = FindParameter(path);
    // False means that the path is unknown, not that the value differs from the default; isDefault
    // is then left untouched.
    if (!parameter)
        return false;
    isDefault = parameter->isDefault();
    return true;
}

bool veyraClient::BumpParamBySteps(const std::string& path, std::int32_t steps)
{
    ParameterBase* parameter = FindParameter(path);
    if (!parameter) {
        VCLIENT_ERROR("Invalid Parameter, Path=" + path + ", Steps:" + std::to_string(steps));
        return false;
    }
    try {
        parameter->step(steps, internalCaller, true, false);
    } catch (const std::exception& error) {
        VCLIENT_ERROR("Invalid Parameter, Path=" + path + ", Steps:" + std::to_string(steps) +
                      ", Reason=" + error.what());
        return false;
    }
    return true;
}

bool veyraClient::GetParameterInfo(const std::string& path, ParameterProperties& properties)
{
    ParameterBase* parameter = FindParameter(path);
    if (!parameter) {
        VCLIENT_ERROR(" Device: " + deviceName + ", Invalid Parameter: '" + path + "'");
        return false;
    }
    try {
        // Filled as a local and moved out at the very end, so an exception halfway leaves the
        // caller's properties as they were.
        ParameterProperties info;
        info.name = parameter->getName();
        info.className = parameter->getClassName();
        info.minValue = ValueText(parameter->getAttribute(ParameterAttribute::Min));
        info.maxValue = ValueText(parameter->getAttribute(ParameterAttribute::Max));
        info.defaultValue = ValueText(parameter->getAttribute(ParameterAttribute::Default));
        info.stepSize = ValueText(parameter->getAttribute(ParameterAttribute::StepSize));
        if (ModelObject* owner = parameter->getOwner()) {
            info.parentName = owner->getInstanceName();
            info.parentClassName = owner->getClassName();
        }

        // Each name is followed by a comma and a space, the last one included, so the text ends in
        // a separator. The access text below is built the same way.
        std::list<std::string> flagNames;
        parameter->getFlagNames(flagNames, true, InfoFlagMask, 0);
        for (const std::string& flag : flagNames)
            info.flags += flag + ", ";

        // The constant mark is added to the others, while the three access marks exclude each
        // other and read-only is tested first. A constant read-only parameter gets "c" and then
        // "ro".
        const std::uint32_t flags = parameter->getFlags(true);
        if (flags & ParameterFlags::Const)
            info.access += "\"c\", ";
        if (flags & ParameterFlags::ReadOnly)
            info.access += "\"ro\", ";
        else if (flags & ParameterFlags::WriteOnly)
            info.access += "\"wo\", ";
        else
            info.access += "\"rw\", ";

        struct Mark {
            AnyValue value;
            std::string label;
        };
        std::vector<Mark> marks;
        // Set as soon as the property holds any text. If none of its marks can be read, the scale
        // stays empty and the law's values are not used instead.
        bool fromProperties = false;
        const ValueMap meta = parameter->getMetaMap();
        if (!meta.empty()) {
            const auto entry = meta.find("Veyra.ScaleMarks");
            const std::string text = entry == meta.end() ? std::string() : ValueText(entry->second);
            if (!text.empty()) {
                fromProperties = true;
                std::size_t position = 0;
                // Commas and spaces both separate marks, so a label cannot contain either. From
                // "0, 6,12" the loop takes "0", "6" and "12"; separators left at the end find no
                // start and end the loop.
                while (position < text.size()) {
                    const std::size_t start = text.find_first_not_of(", ", position);
                    if (start == std::string::npos)
                        break;
                    std::size_t end = text.find_first_of(", ", start);
                    if (end == std::string::npos)
                        end = text.size();
                    const std::string piece = text.substr(start, end - start);
                    try {
                        marks.push_back({parameter->fromText(piece), piece});
                    } catch (const std::exception&) {
                        // A mark the parameter cannot read is left out.
                    }
                    position = end;
                }
            }
        }
        if (!fromProperties) {
            std::list<AnyValue> values = parameter->getLawValues();
            // Without law values the two ends of the range serve as marks. An enum is left out of
            // this, so its scale can be empty.
            if (values.empty() && info.className != EnumClass) {
                values.push_back(parameter->getAttribute(ParameterAttribute::Min));
                values.push_back(parameter->getAttribute(ParameterAttribute::Max));
            }
            for (const AnyValue& value : values)
                marks.push_back({value, parameter->toText(value, defaultTextFormat())});
        }
        // The model's texts hold the degree sign in its own form: the description goes out in UTF-8.
        info.scale = "[";
        // Each mark is its normalised position with four decimals and its quoted label. Marks at
        // both ends labelled 0 and 12 give [0.0000,"0", 1.0000,"12", ], with a separator before
        // the closing bracket too.
        for (const Mark& mark : marks) {
            char position[64];
            std::snprintf(position, sizeof position, "%.4f", parameter->toNormalised(mark.value));
            info.scale += std::string(position) + "," + quoted(modelTextToUtf8(mark.label)) + ", ";
        }
        info.scale += "]";

        if (info.className == EnumClass)
            for (const std::string& name : parameter->getValueTexts())
                info.enums.push_back(modelTextToUtf8(name));

        properties = std::move(info);
    } catch (const std::exception& error) {
        VCLIENT_ERROR(" Device: " + deviceName + ", Invalid Parameter: '" + path + "', Reason=" + error.what());
        return false;
    }
    return true;
}

void veyraClient::SubscribeParameter(const std::string& path, const ValueCallback& callback, std::uint32_t formatMask)
{
    // The index finds a parameter by its own path: that text goes with the value instead of one
    // built again from the tree.
    if (ParameterBase* parameter = FindParameter(path)) {
        deliver(parameter, &path, callback, formatMask);
        return;
    }
    // An object's path stands for everything below it. A path that names neither a parameter nor
    // an object delivers nothing and is not logged.
    if (ModelObject* object = FindObject(path))
        deliverTree(object, callback, formatMask);
}

void veyraClient::deliverTree(ModelObject* object, const ValueCallback& callback, std::uint32_t formatMask)
{
    // The object's own parameters go out before those of its children, depth first. The mask test
    // skips a parameter that has no flag besides SENSOR and WRITEONLY.
    for (ParameterBase* parameter : parametersOf(object))
        if (parameter->getFlags(true) & ObjectSubscriptionMask)
            deliver(parameter, nullptr, callback, formatMask);
    for (ModelObject* child : childObjectsOf(object))
        deliverTree(child, callback, formatMask);
}

void veyraClient::deliver(ParameterBase* parameter, const std::string* path, const ValueCallback& callback,
                          std::uint32_t formatMask)
{
    // A mask with several formats delivers nothing here. Since one known format is left after this
    // test, the result of FormatParameterValue below needs no check.
    if (parameter->isWriteOnly() || parameter->isSensor() || !isSingleFormat(formatMask))
        return;
    std::string text;
    try {
        FormatParameterValue(*parameter, formatMask, text);
    } catch (const std::exception& error) {
        VCLIENT_ERROR("Invalid Parameter, Path=" + parameter->getPath() + ", Reason=" + error.what());
        return;
    }
    // Called outside the try block, so an exception from the callback goes to the subscriber's
    // caller and also ends a walk in deliverTree.
    callback(path ? *path : parameter->getPath(), std::move(text));
}

bool veyraClient::TimeStep(std::uint32_t milliseconds)
{
    // The lock is held during the whole step and std::mutex is not recursive, so code reached from
    // the step must not call TimeStep or WriteModelToStream on this client.
    std::lock_guard<std::mutex> lock(mutex);
    if (!loaded)
        return false;
    notifyChildren(milliseconds);
    return true;
}

const std::string& veyraClient::GetChecksum()
{
    // There is no list before the first load, and the checksum is then empty. Otherwise it is
    // computed anew on each call; the returned reference is to a member that the next call
    // overwrites, so copy it to compare two checksums.
    if (!checksumParameters) {
        lastChecksum.clear();
        return lastChecksum;
    }
    lastChecksum = ValueText(computeObjectsHash(*checksumParameters, "fnv1a"));
    return lastChecksum;
}

std::uint64_t veyraClient::NextChangeStamp()
{
    // One counter for all clients in the process, so stamps of different devices can be compared
    // and no two are equal. The first one handed out is 1.
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

void veyraClient::parameterChanged(ModelObject* source, ParameterBase* parameter, std::uint8_t flags,
                                   const GlobalAddress& caller)
{
    // Stamped before the base class relays the change, so whatever that relay reaches already
    // finds the new stamp. The engine is told last.
    changeStamp = NextChangeStamp();
    Device::parameterChanged(source, parameter, flags, caller);
    if (loaded && subscriptionEngine)
        subscriptionEngine->OnParameterChanged(guid, parameter);
}

bool veyraClient::hearsUnchangedValues() const
{
    // The second condition is the one under which parameterChanged passes changes to the engine;
    // keep the two alike.
    return Device::hearsUnchangedValues() || (loaded && subscriptionEngine);
}

} // namespace Veyra
