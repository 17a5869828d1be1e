#include "modelstorage.h"
#include "presetexchange.h"

#include "modelclient/client/modeltree.h"
#include "modelcontract/formats/valueformats.h"
#include "qlink/storage/logrow.h"
#include "veyra/objects/execcommand.h"
#include "veyra/objects/modelobject.h"
#include "veyra/parameters/parameterbase.h"
#include "veyra/values/modeladdress.h"
#include "veyra/values/valuetypes.h"

#include <json/writer.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace DeviceSim {

namespace {

bool IsTextType(std::uint8_t type)
{
    using Veyra::ValueType;
    const auto value = static_cast<ValueType>(type);
    return value == ValueType::String || value == ValueType::DString || value == ValueType::Block;
}

// The path's names below the root; empty for a path the JSON mirror cannot hold (a name that
// would read as a descriptor, or an empty one).
std::vector<std::string> Names(const std::string& path)
{
    std::vector<std::string> names;
    std::size_t start = 1;
    while (start <= path.size()) {
        const std::size_t end = path.find('/', start);
        const std::string name = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (name.empty() || name.front() == '.')
            return {};
        names.push_back(name);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return names;
}

void Walk(Veyra::ModelObject* object, const std::function<void(Veyra::ParameterBase&)>& visit)
{
    for (Veyra::ParameterBase* parameter : Veyra::parametersOf(object))
        visit(*parameter);
    for (Veyra::ModelObject* child : Veyra::childObjectsOf(object))
        Walk(child, visit);
}

} // namespace

void SimModel::parameterChanged(Veyra::ModelObject* source, Veyra::ParameterBase* parameter, std::uint8_t flags,
                                const Veyra::GlobalAddress& caller)
{
    NoteChanged(parameter);
    Veyra::veyraClient::parameterChanged(source, parameter, flags, caller);
}

void SimModel::NoteChanged(Veyra::ParameterBase* parameter)
{
    if (parameter && changedSet.insert(parameter).second)
        changed.push_back(parameter);
}

std::vector<Veyra::ParameterBase*> SimModel::TakeChanged()
{
    changedSet.clear();
    return std::exchange(changed, {});
}

Json::Value ModelStorage::MirrorValue(SimModel& client, Veyra::ParameterBase& parameter, bool numeric)
{
    // The model's own text forms, as the model client reads them.
    std::string text;
    if (numeric) {
        if (!client.GetParameter(parameter.getPath(), text, "number"))
            return Json::Value();
        const double number = std::strtod(text.c_str(), nullptr);
        return std::isfinite(number) ? Json::Value(number) : Json::Value();
    }
    if (!client.GetParameter(parameter.getPath(), text, "string"))
        return Json::Value();
    return Json::Value(text);
}

std::shared_ptr<ModelStorage> ModelStorage::Make(SimModel& model, std::mutex& modelLock)
{
    Json::Value root(Json::objectValue);
    {
        std::lock_guard<std::mutex> lock(modelLock);
        Walk(model.getMainObject(), [&](Veyra::ParameterBase& parameter) {
            if (parameter.isWriteOnly())
                return; // a secret stays in the model
            const std::vector<std::string> names = Names(parameter.getPath());
            if (names.empty())
                return;
            Json::Value* node = &root;
            for (std::size_t i = 0; i + 1 < names.size(); ++i) {
                node = &(*node)[names[i]];
                (*node)[".kind"] = "obj";
            }
            const bool numeric = !IsTextType(parameter.getType()) && parameter.getValueTexts().empty();
            Json::Value& leaf = (*node)[names.back()];
            leaf[".kind"] = "param";
            leaf[".type"] = numeric ? "float" : "string";
            leaf[".access"] = parameter.isReadOnly() || parameter.isSensor() ? "ro" : "rw";
            Json::Value value = MirrorValue(model, parameter, numeric);
            leaf[".value"] = value.isNull() ? (numeric ? Json::Value(0.0) : Json::Value("")) : value;
        });
        model.TakeChanged();
    }
    // The library writes its protocol version here at start; a model without the parameter
    // still keeps it beside the model's own values.
    Json::Value& device = root["configuration"]["device"];
    root["configuration"][".kind"] = "obj";
    device[".kind"] = "obj";
    if (!device.isMember("protocolversion")) {
        Json::Value& version = device["protocolversion"];
        version[".kind"] = "param";
        version[".type"] = "string";
        version[".access"] = "ro";
        version[".value"] = "";
    }
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    auto storage = std::make_shared<ModelStorage>(Json::writeString(writer, root), model, modelLock);
    std::lock_guard<std::mutex> lock(modelLock);
    Walk(model.getMainObject(), [&](Veyra::ParameterBase& parameter) {
        if (parameter.isWriteOnly() || Names(parameter.getPath()).empty())
            return;
        ParameterInfo info;
        info.numeric = !IsTextType(parameter.getType()) && parameter.getValueTexts().empty();
        info.readOnly = parameter.isReadOnly() || parameter.isSensor();
        storage->parameters.emplace(parameter.getPath(), info);
        if (parameter.isSensor() && info.numeric)
            storage->meters.push_back(parameter.getPath());
    });
    return storage;
}

ModelStorage::ModelStorage(const std::string& tree, SimModel& model, std::mutex& modelLock)
    : Quenta::JsonModel(tree),
      model(model),
      modelLock(modelLock)
{}

Quenta::IStorage::STATUS ModelStorage::GetValueForPath(const char* path, const char* format, Json::Value& value)
{
    const auto found = path ? parameters.find(path) : parameters.end();
    const std::uint32_t code = Veyra::ParseValueFormat(format ? format : "");
    if (found == parameters.end() || (code != Veyra::ValueFormat::Number && code != Veyra::ValueFormat::Norm))
        return Quenta::JsonModel::GetValueForPath(path, format, value);
    std::string text;
    if (!ReadModel(found->first, text, code == Veyra::ValueFormat::Norm ? "norm" : "number"))
        return InvalidFormat;
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    if (text.empty() || end == text.c_str() || !std::isfinite(number))
        return InvalidFormat;
    // Whole numbers go out as integers, as the library's own number reads do.
    const bool whole = number == std::trunc(number) && std::fabs(number) <= static_cast<double>(INT32_MAX);
    value = whole ? Json::Value(static_cast<Json::Int>(number)) : Json::Value(number);
    return PathOk;
}

Quenta::IStorage::STATUS ModelStorage::SetValueForPath(const char* path, const char* format, const char* value,
                                                       bool enforceAccess)
{
    if (!path || !value || !IsModelParameter(path))
        return Quenta::JsonModel::SetValueForPath(path, format, value, enforceAccess);
    return SetValueForPath(path, format, Json::Value(value), enforceAccess);
}

Quenta::IStorage::STATUS ModelStorage::SetValueForPath(const char* path, const char* format, Json::Value value,
                                                       bool enforceAccess)
{
    const auto found = path ? parameters.find(path) : parameters.end();
    if (found == parameters.end())
        return Quenta::JsonModel::SetValueForPath(path, format, std::move(value), enforceAccess);
    if (enforceAccess && found->second.readOnly)
        return PathReadonly;
    const std::string formatName = format ? format : "";
    if (formatName == "norm" && !value.isNumeric())
        return InvalidFormat;
    std::string text;
    std::string modelFormat;
    if (value.isBool()) {
        text = value.asBool() ? "1" : "0";
        modelFormat = "number";
    } else if (value.isNumeric()) {
        const double number = value.asDouble();
        if (!std::isfinite(number))
            return ValueOutOfRange;
        text = Json::valueToString(number);
        modelFormat = formatName == "norm" ? "norm" : "number";
    } else if (value.isString()) {
        text = value.asString();
        if (text.size() > kMaxValueText)
            return ValueOutOfRange;
        // A number written as text to a numeric parameter is still a number.
        char* end = nullptr;
        const double number = std::strtod(text.c_str(), &end);
        modelFormat = found->second.numeric && !text.empty() && end && *end == '\0' && std::isfinite(number) ? "number"
                                                                                                             : "string";
    } else {
        return InvalidFormat;
    }
    if (!WriteModel(found->first, text, modelFormat))
        return ValueOutOfRange;
    SyncChanged();
    return PathOk;
}

bool ModelStorage::WriteModel(const std::string& path, const std::string& value, const std::string& format)
{
    std::lock_guard<std::mutex> lock(modelLock);
    if (!model.SetParameter(path, value, format, true))
        return false;
    // Sensors do not pass the change hook.
    model.NoteChanged(model.FindParameter(path));
    return true;
}

bool ModelStorage::ReadModel(const std::string& path, std::string& value, const std::string& format)
{
    std::lock_guard<std::mutex> lock(modelLock);
    return model.GetParameter(path, value, format);
}

void ModelStorage::SyncChanged()
{
    std::vector<std::pair<std::string, Json::Value>> values;
    {
        std::lock_guard<std::mutex> lock(modelLock);
        for (Veyra::ParameterBase* parameter : model.TakeChanged()) {
            const auto found = parameters.find(parameter->getPath());
            if (found == parameters.end())
                continue;
            Json::Value value = MirrorValue(model, *parameter, found->second.numeric);
            if (!value.isNull())
                values.emplace_back(found->first, std::move(value));
        }
    }
    // What changed together is published together: one line per subscriber, not one per value
    // (a device's meters change every tick, and each publication waits for its answer).
    struct Together {
        explicit Together(ModelStorage& storage) : storage(storage) { storage.BeginChanges(); }
        ~Together() { storage.EndChanges(); }
        ModelStorage& storage;
    } together(*this);
    for (auto& [path, value] : values)
        Quenta::JsonModel::SetValueForPath(path.c_str(), "variant", std::move(value), false);
}

bool ModelStorage::Exec(const std::string& path, const std::string& command, const std::vector<std::string>& arguments,
                        std::string& result)
{
    if (path == "/" && command == "checksum")
        return Checksum(arguments, result);
    if (arguments.size() > kMaxExecArguments) {
        result = "Too many arguments";
        return false;
    }
    const std::size_t longest = MaxExecArgumentText(path, command, kMaxValueText);
    for (const std::string& argument : arguments)
        if (argument.size() > longest) {
            result = "Argument too long";
            return false;
        }
    if (command == "bump" && IsModelParameter(path))
        return Bump(path, arguments, result);
    bool ok = false;
    {
        std::lock_guard<std::mutex> lock(modelLock);
        Veyra::ModelObject* object = model.FindObject(path);
        if (!object) {
            result = "Object not found";
            return false;
        }
        try {
            Veyra::ExecCommand* found = object->getCommand(command, Veyra::internalCaller);
            std::vector<Veyra::AnyValue> values;
            for (const std::string& argument : arguments)
                values.emplace_back(Veyra::MString(argument));
            Veyra::AnyValue out;
            ok = found->exec(values, out, Veyra::internalCaller);
            result = out.getValueType() == Veyra::ValueType::String ? std::string(out.get<Veyra::MString>()) : "";
        } catch (const std::exception& error) {
            result = error.what();
            ok = false;
        }
    }
    SyncChanged();
    return ok;
}

bool ModelStorage::Bump(const std::string& path, const std::vector<std::string>& arguments, std::string& result)
{
    const std::string steps = arguments.empty() ? std::string() : arguments.front();
    errno = 0;
    char* end = nullptr;
    const long long count = std::strtoll(steps.c_str(), &end, 10);
    if (arguments.size() != 1 || steps.empty() || *end != '\0' || errno == ERANGE || count < INT32_MIN ||
        count > INT32_MAX || parameters.at(path).readOnly) {
        result = "Invalid steps";
        return false;
    }
    bool ok = false;
    {
        std::lock_guard<std::mutex> lock(modelLock);
        ok = model.BumpParamBySteps(path, static_cast<std::int32_t>(count));
        if (ok) {
            model.NoteChanged(model.FindParameter(path));
            ok = model.GetParameter(path, result, "number");
        }
    }
    SyncChanged();
    return ok;
}

bool ModelStorage::Exec(const std::string& path, const std::string& command,
                        const std::map<std::string, std::string>& arguments, std::string& result)
{
    if (arguments.size() > kMaxExecArguments) {
        result = "Too many arguments";
        return false;
    }
    std::vector<std::string> ordered;
    {
        std::lock_guard<std::mutex> lock(modelLock);
        Veyra::ModelObject* object = model.FindObject(path);
        if (!object) {
            result = "Object not found";
            return false;
        }
        try {
            // The named arguments in the command's order, up to the first one not given.
            for (const auto& declared : object->getCommand(command, Veyra::internalCaller)->getArguments()) {
                const auto given = arguments.find(declared.name);
                if (given == arguments.end())
                    break;
                ordered.push_back(given->second);
            }
        } catch (const std::exception& error) {
            result = error.what();
            return false;
        }
    }
    return Exec(path, command, ordered, result);
}

bool ModelStorage::StoreEvent(const std::string& json)
{
    Quenta::LOGROW row;
    return row.from_json(json) && StoreRow(row);
}

bool ModelStorage::StoreRow(Quenta::LOGROW& row)
{
    std::lock_guard<std::mutex> lock(eventLock);
    // Sequence numbers only grow; a row without one, or with one already used, takes the next.
    if (row.seqno == 0 || row.seqno <= lastSeqno)
        row.seqno = lastSeqno + 1;
    lastSeqno = row.seqno;
    events.emplace_back(row.seqno, std::make_pair(row.priority, row.to_json()));
    while (events.size() > kMaxEvents)
        events.pop_front();
    return true;
}

bool ModelStorage::RetrieveEvents(int64_t seqno, uint32_t priority, std::vector<std::string>& out)
{
    std::lock_guard<std::mutex> lock(eventLock);
    std::size_t first = events.size();
    if (seqno > 0) {
        for (std::size_t i = 0; i < events.size(); ++i)
            if (events[i].first >= static_cast<uint64_t>(seqno)) {
                first = i;
                break;
            }
    } else if (seqno < 0) {
        const uint64_t wanted = seqno == INT64_MIN ? UINT64_MAX : static_cast<uint64_t>(-seqno);
        first = wanted >= events.size() ? 0 : events.size() - static_cast<std::size_t>(wanted);
    }
    for (std::size_t i = first; i < events.size(); ++i)
        if (events[i].second.first >= priority)
            out.push_back(events[i].second.second);
    return true;
}

} // namespace DeviceSim
