#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

namespace Quenta {

// The 78 wire names a protocol body can carry, numbered as the protocol fixes them (not
// alphabetically); PARAM_NONE (78) means no parameter. Plain enumeration, shared by every thread.
enum Param : int32_t {
    PARAM_ARGUMENTS = 0,
    PARAM_BATCHID = 1,
    PARAM_BLOCKNO = 2,
    PARAM_BLOCKSIZE = 3,
    PARAM_CANCELED = 4,
    PARAM_CATEGORY = 5,
    PARAM_CHECKSUM = 6,
    PARAM_CLASSNAME = 7,
    PARAM_CODE = 8,
    PARAM_COMMAND = 9,
    PARAM_CONTAINER = 10,
    PARAM_CREATIONDATE = 11,
    PARAM_CURRENT = 12,
    PARAM_DATA = 13,
    PARAM_DEFAULTARGS = 14,
    PARAM_DESCRIPTORLOCATION = 15,
    PARAM_DESCRIPTORVERSION = 16,
    PARAM_DEVICELISTTIME = 17,
    PARAM_DEVICESTATE = 18,
    PARAM_DHCP = 19,
    PARAM_INCLUSIONS = 20,
    PARAM_ENDIDENTIFY = 21,
    PARAM_ENDPOINTS = 22,
    PARAM_ERROR = 23,
    PARAM_EVENT = 24,
    PARAM_EXCLUSIONS = 25,
    PARAM_ISDIRTY = 26,
    PARAM_FAMILY = 27,
    PARAM_FINGERPRINT = 28,
    PARAM_FILES = 29,
    PARAM_FORMAT = 30,
    PARAM_GATEWAY = 31,
    PARAM_GUID = 32,
    PARAM_IP = 33,
    PARAM_IPV4 = 34,
    PARAM_IPV6 = 35,
    PARAM_ISFLAGS = 36,
    PARAM_LABEL = 37,
    PARAM_LENGTH = 38,
    PARAM_LEVEL = 39,
    PARAM_LOCATESTATE = 40,
    PARAM_LOCATING = 41,
    PARAM_LOCATION = 42,
    PARAM_MAC = 43,
    PARAM_MANUFACTURER = 44,
    PARAM_MARK = 45,
    PARAM_MARKER = 46,
    PARAM_MESSAGE = 47,
    PARAM_MODE = 48,
    PARAM_MODEL = 49,
    PARAM_MODIFIEDDATE = 50,
    PARAM_MUTEPARAM = 51,
    PARAM_NAME = 52,
    PARAM_NEW = 53,
    PARAM_PARAMS = 54,
    PARAM_PATH = 55,
    PARAM_PORT = 56,
    PARAM_PRIORITY = 57,
    PARAM_PROTOCOLVERSION = 58,
    PARAM_REASON = 59,
    PARAM_READONLY = 60,
    PARAM_REPLYPORT = 61,
    PARAM_REQUESTID = 62,
    PARAM_RESULT = 63,
    PARAM_SERIALNUMBER = 64,
    PARAM_SERVICE = 65,
    PARAM_SIZE = 66,
    PARAM_STATUS = 67,
    PARAM_TARGETS = 68,
    PARAM_TIMEOUT = 69,
    PARAM_TYPE = 70,
    PARAM_VALUE = 71,
    PARAM_SEQNO = 72,
    PARAM_STATE = 73,
    PARAM_SUBNETMASK = 74,
    PARAM_TIME = 75,
    PARAM_VERSION = 76,
    PARAM_WRITEONLY = 77,
    PARAM_NONE = 78,
};

constexpr int32_t PARAM_COUNT = 78;

// The wire name of a parameter; "" for PARAM_NONE and anything outside 0..77. Static text.
const char* ParamWireName(Param p);

// The two process-wide lookup tables, built on first use and never changed afterwards, so
// readers need no lock. Exact (case-sensitive) lookups; PARAM_NONE is in neither.
const std::unordered_map<std::string, Param>& WireNameToParam();
const std::map<Param, std::string>& ParamToWireName();

} // namespace Quenta
