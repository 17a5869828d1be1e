#pragma once

#include <cstdint>

namespace Veyra {

class ModelStream;

// The caller's identity carried by every address: its 16-bit user id. User 1 is the
// library itself and holds every right; object addresses carry user 0.
class Session {
public:
    constexpr explicit Session(std::uint16_t userId = 0) : userId(userId) {}
    constexpr Session(const Session&) = default;
    constexpr Session& operator=(const Session&) = default;
    constexpr virtual ~Session() {}

    std::uint16_t userId;
};

// Kinds of address; equality first compares kinds.
enum class AddressKind : std::int32_t {
    LocalObject = 0, // LocalObjectAddress and the console callback address
    Console = 1,     // the text console's caller
    Internal = 2,    // the library itself
    PresetDummy = 3, // the preset code's placeholder caller; never equal to anything
};

// Polymorphic base of every address: who is asking (session) and, for object addresses,
// which object. Small values passed by const reference; no shared state.
class GlobalAddress {
public:
    constexpr virtual ~GlobalAddress() {}

    virtual AddressKind getKind() const = 0;
    // Same kind and the same identity as the kind defines it. Subclasses override equals;
    // operator== lives only here so that comparing two different subclasses is never ambiguous.
    virtual bool equals(const GlobalAddress& other) const = 0;
    bool operator==(const GlobalAddress& other) const { return equals(other); }

    std::uint16_t getUserId() const { return session.userId; }
    void setUserId(std::uint16_t userId) { session.userId = userId; }

    Session session;

protected:
    constexpr explicit GlobalAddress(std::uint16_t userId = 0) : session(userId) {}
    constexpr GlobalAddress(const GlobalAddress&) = default;
    constexpr GlobalAddress& operator=(const GlobalAddress&) = default;
};

// The address of a model object (kind 0), optionally with a member index behind it (a
// parameter id or a device-abstraction id). Identity is the object id alone; copies get user 0.
class LocalObjectAddress : public GlobalAddress {
public:
    constexpr explicit LocalObjectAddress(std::int32_t objectId = 0) : GlobalAddress(0), objectId(objectId) {}
    // The object of another address with a member index behind it.
    constexpr LocalObjectAddress(const LocalObjectAddress& object, std::uint32_t memberId)
        : GlobalAddress(0),
          objectId(object.objectId),
          memberId(memberId)
    {}
    constexpr LocalObjectAddress(const LocalObjectAddress& other)
        : GlobalAddress(0),
          objectId(other.objectId),
          memberId(other.memberId)
    {}
    constexpr LocalObjectAddress& operator=(const LocalObjectAddress& other)
    {
        objectId = other.objectId;
        memberId = other.memberId;
        return *this;
    }

    constexpr ~LocalObjectAddress() override {}

    AddressKind getKind() const override { return AddressKind::LocalObject; }
    bool equals(const GlobalAddress& other) const override;
    bool isSameObject(const LocalObjectAddress& other) const { return objectId == other.objectId; }

    // The object id as u32; user id, kind and member index are not part of the record.
    void writeToStream(ModelStream& stream) const;
    void readFromStream(ModelStream& stream);

    std::int32_t objectId = 0;
    std::uint32_t memberId = 0;
};

// The library as a caller (kind 2). Any two internal addresses are equal: the token is
// null for every one of them and user ids are not compared.
class InternalAddress : public GlobalAddress {
public:
    constexpr explicit InternalAddress(std::uint16_t userId = 1) : GlobalAddress(userId) {}
    constexpr InternalAddress(const InternalAddress&) = default;
    constexpr InternalAddress& operator=(const InternalAddress&) = default;

    constexpr ~InternalAddress() override {}

    AddressKind getKind() const override { return AddressKind::Internal; }
    bool equals(const GlobalAddress& other) const override;

    std::uint64_t token = 0;
};

// The constant addresses every part of the library works with.
inline constexpr InternalAddress internalCaller{1}; // the library's own reads and writes
inline constexpr InternalAddress internalCallerUser0{0};
inline constexpr LocalObjectAddress rootObjectAddress{1}; // the root object of a device model

} // namespace Veyra
