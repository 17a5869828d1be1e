#pragma once

#include "definitions/attributedefinitionbase.h"
#include "definitions/dadefinition.h"
#include "definitions/memberinfo.h"
#include "definitions/modelobjectstructure.h"
#include "objects/deviceabstraction.h"
#include "objects/deviceabstractioninterface.h"
#include "objects/modelobject.h"
#include "parameters/attributebase.h"
#include "parameters/daparameterbase.h"
#include "runtime/libcontext.h"
#include "values/modelstream.h"
#include "values/veyraexception.h"

#include "libcontext_test_support.h"
#include "structure_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace TypedDefinitionTest {

using namespace Veyra;

using Bytes = std::vector<unsigned char>;

// Expected records written out by hand, big-endian like the model stream.
class ByteWriter {
public:
    ByteWriter& u8(std::uint8_t v)
    {
        bytes.push_back(v);
        return *this;
    }
    ByteWriter& u16(std::uint16_t v) { return u8(static_cast<std::uint8_t>(v >> 8)).u8(static_cast<std::uint8_t>(v)); }
    ByteWriter& u32(std::uint32_t v)
    {
        return u16(static_cast<std::uint16_t>(v >> 16)).u16(static_cast<std::uint16_t>(v));
    }
    ByteWriter& text(const std::string& s)
    {
        u32(static_cast<std::uint32_t>(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    ByteWriter& raw(const Bytes& more)
    {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
    // The record of a member with no meta, condition, alias or children.
    ByteWriter& emptyMemberHeader() { return u32(0).u32(0).u32(0).u32(0); }

    Bytes bytes;
};

inline MemoryStream streamOf(const Bytes& bytes)
{
    MemoryStream stream;
    if (!bytes.empty())
        stream.write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return stream;
}

// Three distinct values of each type for round trips.
template <class T>
struct Samples;
template <>
struct Samples<signed char> {
    static signed char a() { return -5; }
    static signed char b() { return 100; }
    static signed char c() { return 7; }
};
template <>
struct Samples<unsigned char> {
    static unsigned char a() { return 1; }
    static unsigned char b() { return 250; }
    static unsigned char c() { return 9; }
};
template <>
struct Samples<short> {
    static short a() { return -300; }
    static short b() { return 30000; }
    static short c() { return 12; }
};
template <>
struct Samples<unsigned short> {
    static unsigned short a() { return 2; }
    static unsigned short b() { return 65000; }
    static unsigned short c() { return 40; }
};
template <>
struct Samples<int> {
    static int a() { return -100000; }
    static int b() { return 100000; }
    static int c() { return 5; }
};
template <>
struct Samples<unsigned int> {
    static unsigned int a() { return 1; }
    static unsigned int b() { return 4000000000u; }
    static unsigned int c() { return 77; }
};
template <>
struct Samples<float> {
    static float a() { return -1.5f; }
    static float b() { return 2.25f; }
    static float c() { return 0.5f; }
};
template <>
struct Samples<double> {
    static double a() { return -1e100; }
    static double b() { return 1e100; }
    static double c() { return 3.25; }
};
template <>
struct Samples<MBlock> {
    static MBlock a() { return MBlock{1, 2}; }
    static MBlock b() { return MBlock{0xFF}; }
    static MBlock c() { return MBlock{0, 0, 7}; }
};
template <>
struct Samples<MString> {
    static MString a() { return "lo"; }
    static MString b() { return "hi"; }
    static MString c() { return "mid"; }
};
template <>
struct Samples<std::int64_t> {
    static std::int64_t a() { return -(std::int64_t(1) << 40); }
    static std::int64_t b() { return std::int64_t(1) << 40; }
    static std::int64_t c() { return 3; }
};
template <>
struct Samples<std::uint64_t> {
    static std::uint64_t a() { return 1; }
    static std::uint64_t b() { return std::uint64_t(1) << 63; }
    static std::uint64_t c() { return 5; }
};
template <>
struct Samples<bool> {
    static bool a() { return false; }
    static bool b() { return true; }
    static bool c() { return true; }
};
template <>
struct Samples<MDString> {
    static MDString a() { return {"a"}; }
    static MDString b() { return {"b", "c"}; }
    static MDString c() { return {"d", "", "e"}; }
};
template <>
struct Samples<MNull> {
    static MNull a() { return {}; }
    static MNull b() { return {}; }
    static MNull c() { return {}; }
};

using AllValueTypes = ::testing::Types<signed char, unsigned char, short, unsigned short, int, unsigned int, float,
                                       double, MBlock, MString, std::int64_t, std::uint64_t, bool, MDString, MNull>;

// Writes a tree holding the member and reads it back through the tree reader (kind, type
// byte, factory), returning the one child of the copy.
template <class Member>
std::unique_ptr<ModelObjectStructure> copyThroughTree(std::unique_ptr<Member> member, LibContext* context,
                                                      Member*& copy)
{
    ModelObjectStructure original(context);
    original.addChild(std::move(member));
    MemoryStream stream;
    original.writeToStream(stream);
    auto read = std::make_unique<ModelObjectStructure>(context);
    read->readFromStream(stream);
    EXPECT_EQ(stream.getPosition(), stream.size());
    copy = read->getChildren().size() == 1 ? dynamic_cast<Member*>(read->getChildren().front().get()) : nullptr;
    return read;
}

// Every strict prefix of a record must be refused as a short stream, never crash.
template <class Reader>
void expectEveryPrefixRefused(const Bytes& record, Reader read)
{
    for (std::size_t length = 0; length < record.size(); ++length) {
        MemoryStream stream = streamOf(Bytes(record.begin(), record.begin() + static_cast<long>(length)));
        EXPECT_THROW(read(stream), ModelStreamReadException) << "prefix of " << length << " bytes";
    }
}

// A listener that remembers every call and answers with a fixed result.
class RecordingListener : public DAParameterListener {
public:
    struct Call {
        DAParameterBase* control;
        DAParameterIndex index;
        bool changed;
    };
    bool onControlChanged(DAParameterBase* control, const DAParameterIndex& index, bool changed) override
    {
        calls.push_back({control, index, changed});
        if (onCall)
            onCall();
        return answer;
    }

    std::vector<Call> calls;
    bool answer = true;
    std::function<void()> onCall;
};

// A block of the kind, made without a definition member.
inline std::unique_ptr<DeviceAbstraction> makeBlock(const DeviceAbstractionInterface& kind)
{
    return std::make_unique<DeviceAbstraction>(1, "block", kind, nullptr);
}

// Tests that need the real law table and Lua, in a temporary working folder.
class ContextTest : public VeyraTest::LibContextTest {};

} // namespace TypedDefinitionTest
