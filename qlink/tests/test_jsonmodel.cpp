/*
 * Exercises JsonModel on documents given as text: path lookup, expansion of array descriptors,
 * load failures, access and flag checks, descriptor listings and output. Tests that need a model
 * build their own, often from kDocument through Model(), so one test's changes do not reach
 * another. A failed load is observed from two sides, the logged message and a null root, because
 * the constructor does not throw. Tests that expect a message create the LogRecorder before the
 * model, since loading already happens in the constructor.
 */
#include "allocation_counter.h"
#include "runtime_test_support.h"
#include "storage/jsonmodel.h"
#include "storage_test_support.h"

#include <gtest/gtest.h>

#include <json/reader.h>

#include <memory>
#include <sstream>

using namespace Quenta;
using qlinktest::LogRecorder;
using qlinktest::TempWorkDir;

namespace {
// The device object mixes parameter descriptors, each with its own access or flag case, with the
// plain values label and count. The array at a has no elements in the text, so /a/1 and /a/2 exist
// only once the model has expanded it.
const char* kDocument = R"({
  "configuration": {
    ".kind": "obj",
    "device": {
      ".kind": "obj",
      "name": {".kind": "param", ".type": "string", ".value": "speaker"},
      "label": "plain label",
      "count": 7,
      "locked": {".kind": "param", ".access": "ro", ".flags": ["lock"], ".value": "x"},
      "constant": {".kind": "param", ".access": "c", ".flags": ["lock"], ".value": "x"},
      "secret": {".kind": "param", ".access": "wo", ".value": "hidden"},
      "quiet": {".kind": "param", ".flags": ["nsub", "bogus"], ".value": "q"},
      "odd": {".kind": "param", ".access": "zz", ".value": "q"}
    }
  },
  "a": {".kind": "array", ".size": 2, ".prototype": {"x": {".kind": "param", ".value": 1}}}
})";

std::shared_ptr<JsonModel> Model(const std::string& text)
{
    return std::make_shared<JsonModel>(text);
}
} // namespace

class JsonModelTest : public ::testing::Test {
protected:
    TempWorkDir dir;
};

TEST_F(JsonModelTest, PathsIgnoreLeadingAndRepeatedSeparators)
{
    auto model = Model(kDocument);
    const Json::Value& device = model->valueForPath("/configuration/device");
    ASSERT_TRUE(device.isObject());
    // Addresses are compared, not contents: each spelling has to reach the very same node, which
    // an equal copy would not satisfy.
    EXPECT_EQ(&model->valueForPath("configuration/device"), &device);
    EXPECT_EQ(&model->valueForPath("/configuration//device"), &device);
    // The escaped literal is \configuration\device, so a backslash separates names just as a slash
    // does.
    EXPECT_EQ(&model->valueForPath("\\configuration\\device"), &device);
    EXPECT_EQ(&model->valueForPath("/"), &model->GetRoot());
    EXPECT_EQ(&model->valueForPath(""), &model->GetRoot());
    // A separator at the end is not ignored like a leading or doubled one: it makes the path name
    // nothing.
    EXPECT_TRUE(model->valueForPath("/configuration/device/").isNull());
    // "." and ".." are looked up as ordinary member names and have no directory meaning, so they
    // find nothing here.
    EXPECT_TRUE(model->valueForPath("/configuration/./device").isNull());
    EXPECT_TRUE(model->valueForPath("/configuration/../configuration").isNull());
}

TEST_F(JsonModelTest, SteppingThroughAPlainValueNamesNothing)
{
    auto model = Model(kDocument);
    // The label is a string and count a number, and jsoncpp does not allow a member lookup on
    // either. The walk has to stop at such a value, and the read, write, verify and listing calls
    // below depend on the same stop.
    EXPECT_TRUE(model->valueForPath("/configuration/device/label/deeper").isNull());
    EXPECT_TRUE(model->valueForPath("/configuration/device/count/x").isNull());
    Json::Value v;
    EXPECT_EQ(model->GetValueForPath("/configuration/device/label/deeper", nullptr, v), IStorage::InvalidPath);
    EXPECT_EQ(model->SetValueForPath("/configuration/device/count/x", nullptr, Json::Value(1), false),
              IStorage::InvalidPath);
    EXPECT_EQ(model->VerifyPath("/configuration/device/label/x", nullptr), IStorage::InvalidPath);
    EXPECT_TRUE(model->GetDescriptorForPath("/configuration/device/label/x", 1).empty());
}

TEST_F(JsonModelTest, ArrayDescriptorIsExpandedFromItsPrototype)
{
    auto model = Model(kDocument);
    Json::Value v;
    // Elements are named from 1, so .size 2 gives "1" and "2", each filled from the prototype, and
    // "3" is already outside.
    ASSERT_EQ(model->GetValueForPath("/a/2/x", "variant", v), IStorage::PathOk);
    EXPECT_EQ(v, Json::Value(1));
    EXPECT_TRUE(model->valueForPath("/a/1/x").isObject());
    EXPECT_TRUE(model->valueForPath("/a/3").isNull());
}

TEST_F(JsonModelTest, StaticArrayKeepsItsOwnElements)
{
    // The arrays s and n differ only in .static, and both bring their own element "1". In s that
    // element survives and just the absent "2" comes from the prototype; in n both are made from
    // the prototype.
    const char* doc = R"({"s": {".kind": "array", ".size": 2, ".static": true, "1": {"mine": 5},
                             ".prototype": {"x": 1}},
                         "n": {".kind": "array", ".size": 2, "1": {"mine": 5}, ".prototype": {"x": 1}}})";
    auto model = Model(doc);
    EXPECT_EQ(model->valueForPath("/s/1/mine"), Json::Value(5));
    EXPECT_EQ(model->valueForPath("/s/2/x"), Json::Value(1));
    EXPECT_TRUE(model->valueForPath("/n/1/mine").isNull()) << "without .static elements are replaced";
    EXPECT_EQ(model->valueForPath("/n/1/x"), Json::Value(1));
}

TEST_F(JsonModelTest, ArrayWithoutSizeWarnsAndCreatesNothing)
{
    LogRecorder log;
    auto model = Model(R"({"a": {".kind": "array", ".prototype": {"x": 1}}})");
    EXPECT_TRUE(log.Has("JMOD QN6004W Missing .prototype or .size member"));
    EXPECT_TRUE(model->valueForPath("/a/1").isNull());
}

TEST_F(JsonModelTest, NestedArraysInsidePrototypesAreExpandedPerElement)
{
    // Two outer elements with two inner ones each give four copies of v. The path below takes the
    // last of them, which exists only if the copy under /a/2 was itself expanded.
    auto model = Model(R"({"a": {".kind": "array", ".size": 2, ".prototype":
                            {".kind": "obj", "b": {".kind": "array", ".size": 2, ".prototype": {"v": 3}}}}})");
    EXPECT_EQ(model->valueForPath("/a/2/b/2/v"), Json::Value(3));
    EXPECT_TRUE(model->valueForPath("/a/.prototype/b/1").isNull()) << "the prototype itself stays unexpanded";
}

// Array sizes come from the document, and sizes nested in prototypes multiply: what expansion
// would add is counted before it is made, and a document past the bound fails to load.
TEST_F(JsonModelTest, ArrayExpansionIsBounded)
{
    // The bound can be passed in two ways. Here three modest sizes multiply to 1000 * 1000 * 1000
    // innermost elements, while the second text asks for 2147483647, the largest signed 32-bit
    // value, in a single array.
    const std::string nested = R"({"a": {".kind": "array", ".size": 1000, ".prototype":
        {"b": {".kind": "array", ".size": 1000, ".prototype":
            {"c": {".kind": "array", ".size": 1000, ".prototype": {"v": 1}}}}}}})";
    const std::string wide = R"({"a": {".kind": "array", ".size": 2147483647, ".prototype": {"v": 1}}})";
    for (const std::string& text : {nested, wide}) {
        LogRecorder log;
        // The level before construction is kept and the peak reset right after, so the difference
        // taken below covers what this load adds and not what earlier tests used.
        const int64_t before = AllocationCounter::Current();
        AllocationCounter::ResetPeak();
        std::unique_ptr<JsonModel> model;
        ASSERT_NO_THROW(model = std::make_unique<JsonModel>(text));
        EXPECT_TRUE(log.Has("JMOD QN6000E JsonModel error (Array expansion exceeds")) << log.Lines().front();
        // Nothing of the document is kept, not even the part that would have fitted.
        EXPECT_TRUE(model->GetRoot().isNull());
        // About a million small values at most, some 120 bytes each.
        EXPECT_LT(AllocationCounter::Peak() - before, int64_t(256) << 20);
    }

    // Up to the bound a document expands; an array without a prototype creates nothing, however
    // large its size.
    auto within = Model(R"({"a": {".kind": "array", ".size": 1000, ".prototype":
        {"b": {".kind": "array", ".size": 500, ".prototype": {"v": 1}}}}})");
    // 1000 outer elements and 1000 * 500 inner ones make 501000. Reading the very last one shows
    // that expansion ran to its end.
    EXPECT_EQ(within->valueForPath("/a/1000/b/500/v"), Json::Value(1));
    auto empty = Model(R"({"a": {".kind": "array", ".size": 2147483647}})");
    EXPECT_TRUE(empty->valueForPath("/a/1").isNull());
    // The descriptor keeps its size as written, which also shows that the document loaded and was
    // not dropped for its large number.
    EXPECT_EQ(empty->GetRoot()["a"][".size"], Json::Value(2147483647));
}

// An allocation the system cannot give while a document loads is a load failure like any
// other, never an exception out of the constructor.
TEST_F(JsonModelTest, FailedAllocationIsALoadFailure)
{
    // The value holds 4 << 20 = 4194304 characters, four times the threshold of 1 << 20 used
    // below, so holding it takes a large allocation.
    const std::string text = R"({"big": ")" + std::string(4 << 20, 'x') + R"("})";
    LogRecorder log;
    std::unique_ptr<JsonModel> model;
    {
        // The failure is limited to this block: the text is built before it, and the checks after
        // it must be able to allocate again.
        AllocationCounter::FailLargeAllocations outOfMemory(1 << 20);
        ASSERT_NO_THROW(model = std::make_unique<JsonModel>(text));
    }
    EXPECT_TRUE(log.Has("JMOD QN6000E JsonModel error")) << log.Lines().front();
    EXPECT_TRUE(model->GetRoot().isNull());
    std::string value;
    EXPECT_EQ(model->GetValueForPath("/big", nullptr, value), IStorage::NoModel);
}

TEST_F(JsonModelTest, MalformedDocumentsLeaveAnEmptyModel)
{
    struct Case {
        const char* text;
        const char* why;
    };
    // The first two texts are not JSON at all. The last two parse, but an array member has the
    // wrong type, so they fail later, during expansion, and must end in the same state.
    const Case cases[] = {
        {"{\"a\": ", "truncated"},
        {"not json", "garbage"},
        {R"({"a": {".kind": "array", ".size": "two", ".prototype": {}}})", ".size of the wrong type"},
        {R"({"a": {".kind": "array", ".size": 1, ".static": "yes", ".prototype": {}}})", ".static of the wrong type"},
    };
    for (const auto& c : cases) {
        LogRecorder log;
        std::unique_ptr<JsonModel> model;
        // The assertion also guards the lines after it, which dereference the model.
        ASSERT_NO_THROW(model = std::make_unique<JsonModel>(std::string(c.text))) << c.why;
        EXPECT_TRUE(log.Has("JMOD QN6000E JsonModel error")) << c.why;
        EXPECT_TRUE(model->GetRoot().isNull()) << c.why;
        std::string text;
        // On an empty model a read answers NoModel while a write answers InvalidPath, so callers
        // cannot test for one status in both directions.
        EXPECT_EQ(model->GetValueForPath("/a", nullptr, text), IStorage::NoModel) << c.why;
        EXPECT_EQ(model->SetValueForPath("/a", nullptr, Json::Value(1), false), IStorage::InvalidPath) << c.why;
        EXPECT_TRUE(model->GetDescriptorForPath("/", 1).empty()) << c.why;
        std::string result;
        EXPECT_FALSE(model->StorePreset(dir.Path().string(), {{"preset name", "p"}, {"preset type", "t"}}, result));
    }
    LogRecorder log;
    // Construction from a stream reports under its own code, QN6001E, where construction from text
    // uses QN6000E.
    std::istringstream in("{broken");
    JsonModel fromStream(in);
    EXPECT_TRUE(log.Has("JMOD QN6001E JsonModel error"));
}

TEST_F(JsonModelTest, DocumentThatIsNotAnObjectAnswersNoModelToTextReads)
{
    // The text is valid JSON with an array at the top, yet reading its root as text gives the same
    // status as a failed load.
    auto model = Model("[1, 2]");
    std::string text;
    EXPECT_EQ(model->GetValueForPath("/", nullptr, text), IStorage::NoModel);
}

TEST_F(JsonModelTest, VerifyPathReportsWhatAPathAllows)
{
    LogRecorder log;
    auto model = Model(kDocument);
    struct Case {
        const char* path;
        const char* format;
        IStorage::STATUS expected;
    };
    // Two entries settle precedence. "locked" is both "ro" and locked and reports PathLocked, so
    // the lock outranks read-only; "constant" has access "c" and the same lock but reports
    // PathConstant, so constant outranks the lock. An unknown access such as "zz" is an error of
    // its own, and a format is checked only when one is given.
    const Case cases[] = {
        {"/configuration/device/name", nullptr, IStorage::PathReadWrite},
        {"/configuration/device/name", "DEFAULT", IStorage::PathReadWrite},
        {"/configuration/device/name", "NUMBER", IStorage::InvalidFormat},
        {"/configuration/device/name", "norm", IStorage::PathReadWrite},
        {"/configuration/device/constant", nullptr, IStorage::PathConstant},
        {"/configuration/device/secret", nullptr, IStorage::PathWriteonly},
        {"/configuration/device/locked", nullptr, IStorage::PathLocked},
        {"/configuration/device/quiet", nullptr, IStorage::PathNoSubscribe},
        {"/configuration/device/odd", nullptr, IStorage::InvalidAccess},
        {"/configuration/device/label", nullptr, IStorage::PathReadWrite},
        {"/configuration/device/nothing", nullptr, IStorage::InvalidPath},
        {nullptr, nullptr, IStorage::InvalidPath},
    };
    for (const auto& c : cases)
        EXPECT_EQ(model->VerifyPath(c.path, c.format), c.expected) << (c.path ? c.path : "(null)");
    // An unknown flag is logged and skipped: "quiet" still reported PathNoSubscribe from its valid
    // "nsub".
    EXPECT_TRUE(log.Has("JMOD QN6005E .flags: unknown flag: (bogus)"));
}

TEST_F(JsonModelTest, FlagBitsCombine)
{
    auto model = Model("{}");
    Json::Value node;
    Json::Reader().parse(R"({".flags": ["nsub", "lock", "poll", "atomic"]})", node);
    // Each flag name adds one bit, here 0x701 together, and the order in the list does not matter.
    EXPECT_EQ(model->GetFlagInt(node), 0x001 | 0x200 | 0x400 | 0x100);
    EXPECT_TRUE(model->isNoSub(node));
    EXPECT_EQ(model->GetFlagInt(node[".flags"]), 0x001 | 0x200 | 0x400 | 0x100) << "a bare list counts too";
    // A string is neither a node with .flags nor a list, so it counts as no flags even when it
    // spells a flag's name.
    EXPECT_EQ(model->GetFlagInt(Json::Value("lock")), 0);
}

TEST_F(JsonModelTest, DescriptorListingsImmediateAndRecursive)
{
    auto model = Model(R"({"o": {".kind": "obj",
        "p": {".kind": "param", ".value": 1}, "s": "text", "n": 5,
        "inner": {".kind": "obj", "q": {".kind": "param", ".value": 2}}}})");
    // With 0 just the direct children that are descriptors are listed, so the plain values s and n
    // are absent.
    EXPECT_EQ(model->GetDescriptorForPath("/o", 0), (std::vector<std::string>{"/o/inner", "/o/p"}));
    // With 1 the listing descends: inner is replaced by its parameter q. The plain string s now
    // counts as an entry, while the number n still does not.
    EXPECT_EQ(model->GetDescriptorForPath("/o", 1), (std::vector<std::string>{"/o/inner/q", "/o/p", "/o/s"}));
    EXPECT_TRUE(model->GetDescriptorForPath(nullptr, 1).empty());
    EXPECT_TRUE(model->GetDescriptorForPath("/o/p", 0).empty());
}

TEST_F(JsonModelTest, AttributesAndAddedObjects)
{
    auto model = Model(kDocument);
    Json::Value attributes;
    EXPECT_TRUE(model->GetAttributesForPath("/configuration/device/name", attributes));
    EXPECT_EQ(attributes[".value"], Json::Value("speaker"));
    // False means that the node is no descriptor, but the output is still set to the plain value
    // found.
    EXPECT_FALSE(model->GetAttributesForPath("/configuration/device/label", attributes));
    EXPECT_EQ(attributes, Json::Value("plain label"));
    EXPECT_FALSE(model->GetAttributesForPath("/nothing", attributes));

    std::string json = R"({"k": 1})";
    model->AddObjectToPath("/configuration", "extra", json);
    EXPECT_EQ(model->valueForPath("/configuration/extra/k"), Json::Value(1));
    std::string broken = "{not json";
    model->AddObjectToPath("/configuration", "empty", broken);
    // Text that does not parse still creates the member, as an object, so a caller cannot take its
    // presence as proof of good input.
    EXPECT_TRUE(model->valueForPath("/configuration/empty").isObject());
    model->AddObjectToPath("/configuration/device/label", "x", json); // a plain value takes no member
    EXPECT_EQ(model->valueForPath("/configuration/device/label"), Json::Value("plain label"));
    // A missing parent is not created on the way.
    model->AddObjectToPath("/missing", "x", json);
    EXPECT_TRUE(model->valueForPath("/missing").isNull());
    // Nothing is checked after this call; it only has to return on a null path.
    model->AddObjectToPath(nullptr, "x", json);
}

TEST_F(JsonModelTest, StreamWritesTheDocumentAndStatusTextsMatch)
{
    auto model = Model(R"({"a": {"b": 1}})");
    std::ostringstream out;
    model->Stream(out);
    Json::Value back;
    // The output is parsed again and compared as a value, so the layout is tested separately by
    // the search for the indented member.
    ASSERT_TRUE(Json::Reader().parse(out.str(), back));
    EXPECT_EQ(back, model->GetRoot());
    EXPECT_NE(out.str().find("    \"a\""), std::string::npos) << "four-blank indentation";
    EXPECT_EQ(model->GetStatusString(IStorage::InvalidPath), "Invalid Path");
    EXPECT_EQ(model->GetStatusString(IStorage::AttributeDisabled), "Attribute Disabled");
    EXPECT_EQ(model->GetStatusString(IStorage::ValueOutOfRange), "Value Out Of Range/Invalid Value");
    EXPECT_EQ(model->GetStatusString(IStorage::NoModel), "");
}

TEST_F(JsonModelTest, ConvertJsonValueToString)
{
    EXPECT_EQ(JsonModel::ConvertJsonValueToString(Json::Value("abc")), "abc");
    // Strings come back bare, without quotes or line end. Other values are written as JSON and end
    // in a newline.
    EXPECT_EQ(JsonModel::ConvertJsonValueToString(Json::Value(5)), "5\n");
    Json::Value object;
    // b is set before a but comes out after it, because jsoncpp keeps object members sorted by
    // name.
    object["b"] = 1;
    object["a"] = true;
    EXPECT_EQ(JsonModel::ConvertJsonValueToString(object), "{\"a\":true,\"b\":1}\n");
}
