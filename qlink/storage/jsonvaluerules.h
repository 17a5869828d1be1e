#pragma once

#include "storage/istorage.h"
#include "storage/jsonmodel_paths.h"

#include <json/value.h>

#include <string>

namespace Quenta {

// The typing rules of descriptor values: what reading a descriptor gives in each format, and
// whether a written value fits its descriptor and in which stored form. Holds no state: its
// functions work on the nodes the caller passes, under the caller's serialisation of the document.
class JsonValueRules {
public:
    // The descriptor's ".type", "string" where it has none.
    static std::string TypeOf(const Json::Value& descriptor);

    // `value` holds the descriptor's stored value (or its default) and becomes what is read.
    static IStorage::STATUS Read(const Json::Value& descriptor, jsonmodel::Format format, Json::Value& value);
    // The same for a plain value kept without a descriptor.
    static IStorage::STATUS ReadPlain(jsonmodel::Format format, Json::Value& value);
    // Checks a value written to the descriptor and turns it into the form it is stored in;
    // anything but PathOk leaves the descriptor as it is.
    static IStorage::STATUS Write(const Json::Value& descriptor, jsonmodel::Format format, Json::Value& value);

private:
    static IStorage::STATUS ProcessBooleanGet(jsonmodel::Format format, Json::Value& value);
    static IStorage::STATUS ProcessStringGet(jsonmodel::Format format, Json::Value& value);
    static IStorage::STATUS ProcessFloatGet(const Json::Value& node, jsonmodel::Format format, Json::Value& value);
    static IStorage::STATUS ProcessIntegerGet(const Json::Value& node, jsonmodel::Format format, Json::Value& value);
    static IStorage::STATUS ProcessEnumGet(const Json::Value& node, jsonmodel::Format format, Json::Value& value);
    static IStorage::STATUS ProcessBlockGet(jsonmodel::Format format);

    static IStorage::STATUS ProcessBlockSet(const Json::Value& node, jsonmodel::Format format, Json::Value& value);
    static IStorage::STATUS ProcessBooleanSet(jsonmodel::Format format, Json::Value& value);
    static IStorage::STATUS ProcessBooleanSetAsDouble(jsonmodel::Format format, Json::Value& value);
    static IStorage::STATUS ProcessBooleanSetAsInteger(Json::Value& value);
    static IStorage::STATUS ProcessFloatSet(const Json::Value& node, jsonmodel::Format format, Json::Value& value);
    static IStorage::STATUS ProcessFloatSetAsDouble(const Json::Value& node, jsonmodel::Format format,
                                                    Json::Value& value);
    static IStorage::STATUS ProcessIntegerSet(const Json::Value& node, jsonmodel::Format format, Json::Value& value);
    static IStorage::STATUS ProcessIntegerSetAsDouble(const Json::Value& node, jsonmodel::Format format,
                                                      Json::Value& value);
    static IStorage::STATUS ProcessIntegerSetAsInteger(const Json::Value& node, jsonmodel::Format format,
                                                       Json::Value& value);
    static IStorage::STATUS ProcessStringSet(const Json::Value& node, jsonmodel::Format format, Json::Value& value);
    static IStorage::STATUS ProcessEnumSet(const Json::Value& node, jsonmodel::Format format, Json::Value& value);
    static IStorage::STATUS ProcessEnumSetAsDouble(const Json::Value& node, jsonmodel::Format format,
                                                   Json::Value& value);
    static IStorage::STATUS ProcessEnumSetAsInteger(const Json::Value& node, jsonmodel::Format format,
                                                    Json::Value& value);
};

} // namespace Quenta
