// Preset collections: the request texts, the checksum, reading peers' collections, answers
// filled from storage, storing received collections and comparing two collections.

#include "presets/presetcollection.h"
#include "presets/presetjson.h"
#include "presets/presetstorage.h"
#include "runtime_test_support.h"
#include "values/modeladdress.h"

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Veyra;

using Holder = std::unique_ptr<PresetCollection>;

TEST(PresetCollectionRequest, RequestKindsWriteTheirExactTexts)
{
    // An empty holder is enough for these request kinds, since they carry no stored presets.
    Holder none;
    std::string request;
    // The third argument selects the kind of request and the fourth is a bit mask of types. 1023
    // has all ten type bits set and is written as "all".
    ASSERT_TRUE(PresetCollection::writeJson(none, request, 4, 1023, {}));
    EXPECT_EQ(request, R"({"collection":"complete","metadata":["all"],"types":["all"]})");
    // Kind 6 asks for the presets listed by key. The key's empty group is left out of the text.
    ASSERT_TRUE(PresetCollection::writeJson(none, request, 6, 0x10, {{"Local", "", "Preset 1"}}));
    EXPECT_EQ(
        request,
        R"({"collection":"partial","metadata":["all"],"presets":[{"name":"Preset 1","type":"Local"}],"types":["Local"]})");
    // Kind 1 asks for names and modified times. The two bits are 0x10 for Local and 0x08 for
    // Scene; the names come out from the lowest bit up, so Scene is first.
    ASSERT_TRUE(PresetCollection::writeJson(none, request, 1, 0x10 | 0x08, {}));
    EXPECT_EQ(request, R"({"collection":"complete","metadata":["name","modified time"],"types":["Scene","Local"]})");
    // 0xc0 is 0x40 for System plus 0x80 for Speaker. Kind 2 asks for checksums in place of times.
    ASSERT_TRUE(PresetCollection::writeJson(none, request, 2, 0xc0, {}));
    EXPECT_EQ(request, R"({"collection":"complete","metadata":["name","checksum"],"types":["System","Speaker"]})");
    // An empty mask gives an empty list, not "all", and writing still succeeds, although parse
    // refuses a complete collection with an empty list of types.
    ASSERT_TRUE(PresetCollection::writeJson(none, request, 2, 0, {}));
    EXPECT_EQ(request, R"({"collection":"complete","metadata":["name","checksum"],"types":[]})");
    // With a group that is not empty, the group member is written.
    ASSERT_TRUE(PresetCollection::writeJson(none, request, 6, 0x08, {{"Scene", "G", "S"}}));
    EXPECT_EQ(
        request,
        R"({"collection":"partial","metadata":["all"],"presets":[{"group":"G","name":"S","type":"Scene"}],"types":["Scene"]})");
}

TEST(PresetCollectionRequest, StoringKindsCarryTheHeldPresetsAndNeedAHolder)
{
    Holder none;
    std::string request = "untouched";
    // Kinds 3, 5 and 7 fail without a held collection, and the output string must keep its old
    // content.
    EXPECT_FALSE(PresetCollection::writeJson(none, request, 3, 0x10, {}));
    EXPECT_FALSE(PresetCollection::writeJson(none, request, 5, 0x10, {}));
    EXPECT_FALSE(PresetCollection::writeJson(none, request, 7, 0x10, {}));
    EXPECT_EQ(request, "untouched");

    Holder held;
    // On success the holder owns the parsed collection, whose preset text the next call writes
    // out.
    ASSERT_TRUE(PresetCollection::parseJson(
        held, R"({"collection":"partial","presets":[{"name":"P","type":"Local","text":{"parameters":[]}}]})"));
    // Kind 5 sends the held presets with their texts as a partial collection. Here the empty group
    // is written out as "", unlike in the requests that only name presets.
    ASSERT_TRUE(PresetCollection::writeJson(held, request, 5, 0x10, {}));
    EXPECT_EQ(request, R"({"collection":"partial","metadata":["name","text"],"presets":[{"group":"","name":"P",)"
                       R"("text":{"parameters":[]},"type":"Local"}],"types":["Local"]})");
    // Kind 3 sends the same presets as a complete collection. Searching backwards from position 0
    // can match only at the start, so this checks the beginning of the text and nothing after it.
    ASSERT_TRUE(PresetCollection::writeJson(held, request, 3, 1023, {}));
    EXPECT_EQ(request.rfind(R"({"collection":"complete","metadata":["name","text"],"presets":)", 0), 0u);
}

TEST(PresetCollectionChecksum, IsBase64OfMd5OfLengthAndText)
{
    // Differs from the plain MD5 of "abc" because the length is hashed along with the text.
    EXPECT_EQ(PresetCollection::checksum("abc"), "3ReZKXIYWCauWhVd95Sg3g==");
    // MD5 gives 16 bytes, and Base64 turns them into 24 characters: five groups of three bytes,
    // then one last byte padded with "==".
    EXPECT_EQ(PresetCollection::checksum("{}").size(), 24u);
    // The text is hashed as it stands, so a mere difference in spacing changes the checksum.
    EXPECT_NE(PresetCollection::checksum("{}"), PresetCollection::checksum("{ }"));
}

struct ParseCase {
    const char* text;
    bool ok;
};

class PresetCollectionParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(PresetCollectionParse, AcceptsOnlyWellFormedCollections)
{
    // No storage is attached: parsing checks and holds the text without needing one.
    PresetCollection collection(nullptr, false);
    EXPECT_EQ(collection.parse(GetParam().text, ""), GetParam().ok) << GetParam().text;
}

// A complete collection needs a list of known types that is not empty, while a partial one can do
// without types and presets. An entry needs a name and an accepted type, a Scene also needs a
// group, and a checksum must not be empty if given. Two entries with the same key are refused. The
// doubled backslash in one name is a JSON escape, so the name that gets checked is a\b.
INSTANTIATE_TEST_SUITE_P(
    Cases, PresetCollectionParse,
    ::testing::Values(
        ParseCase{R"({"collection":"all"})", false}, ParseCase{R"({"collection":"complete"})", false},
        ParseCase{R"({"collection":"complete","types":[]})", false},
        ParseCase{R"({"collection":"complete","types":["Globals"]})", false},
        ParseCase{R"({"collection":"complete","types":[3]})", false}, ParseCase{R"({"collection":"partial"})", true},
        ParseCase{R"({"types":["all"]})", false}, ParseCase{"not json", false},
        ParseCase{R"({"collection":"partial","metadata":[]})", false},
        ParseCase{R"({"collection":"partial","metadata":["size"]})", false},
        ParseCase{R"({"collection":"partial","presets":{}})", false},
        ParseCase{R"({"collection":"partial","presets":[]})", true},
        ParseCase{R"({"collection":"partial","presets":[{}]})", false},
        ParseCase{R"({"collection":"partial","presets":[{"name":"","type":"Local"}]})", false},
        ParseCase{R"({"collection":"partial","presets":[{"name":"P","type":"Globals"}]})", false},
        ParseCase{R"({"collection":"partial","presets":[{"name":"P","type":"Provisioning"}]})", false},
        ParseCase{R"({"collection":"partial","presets":[{"name":"P","type":"Scene"}]})", false},
        ParseCase{R"({"collection":"partial","presets":[{"name":"P","type":"Local","text":"x"}]})", false},
        ParseCase{R"({"collection":"partial","presets":[{"name":"P","type":"Local","checksum":""}]})", false},
        ParseCase{R"({"collection":"partial","presets":[{"name":"P","type":"Local"},)"
                  R"({"name":"P","type":"Local"}]})",
                  false},
        // Names that would leave their folder never reach storage.
        ParseCase{R"({"collection":"partial","presets":[{"name":"../x","type":"Local"}]})", false},
        ParseCase{R"({"collection":"partial","presets":[{"name":"..","type":"Local"}]})", false},
        ParseCase{R"({"collection":"partial","presets":[{"name":"a\\b","type":"Local"}]})", false},
        ParseCase{R"({"collection":"partial","presets":[{"name":"P","type":"Scene","group":"a/b"}]})", false},
        // Comments are allowed.
        ParseCase{"{/* c */\"collection\":\"partial\"}", true}));

// A text nested past the reader's depth (a device's answer, a file, a request's argument) is
// refused like any other malformed one: the reader throws there, and nothing may leave the parse.
TEST(PresetCollectionParseDepth, ATextNestedTooDeepIsRefusedNotThrown)
{
    // 65 lies just past what the reader takes, and 100000 shows that the refusal does not depend
    // on recursing through the whole text.
    for (const int depth : {65, 1000, 100000}) {
        const std::string nested = std::string(depth, '[') + std::string(depth, ']');
        PresetCollection collection(nullptr, false);
        // Starts as true, so that a throw, which would skip the assignment, also fails the check
        // below.
        bool parsed = true;
        EXPECT_NO_THROW(parsed = collection.parse(R"({"collection":"partial","presets":)" + nested + "}", "")) << depth;
        EXPECT_FALSE(parsed) << depth;
        Json::Value root;
        EXPECT_NO_THROW(parsed = parsePresetJson(nested, root)) << depth;
        EXPECT_FALSE(parsed) << depth;
    }
    // Within the limit the same shape reads.
    Json::Value root;
    // Sixty levels still read, which keeps the limit from being lowered unnoticed.
    EXPECT_TRUE(parsePresetJson(std::string(60, '[') + std::string(60, ']'), root));
}

TEST(PresetCollectionParseVersion, AVersionMustMatchANonEmptyExpectedOne)
{
    const std::string text = R"({"collection":"partial","version":"v1"})";
    EXPECT_FALSE(PresetCollection(nullptr, false).parse(text, "v2"));
    EXPECT_TRUE(PresetCollection(nullptr, false).parse(text, "v1"));
    EXPECT_TRUE(PresetCollection(nullptr, false).parse(text, ""));
    // A version that is present but empty is still compared, and does not match "v1".
    EXPECT_FALSE(PresetCollection(nullptr, false).parse(R"({"collection":"partial","version":""})", "v1"));
    PresetCollection noVersion(nullptr, false);
    EXPECT_TRUE(noVersion.parse(R"({"collection":"partial"})", "v1"));
    // When the text names no version, the collection takes over the expected one, and its answers
    // carry it.
    EXPECT_EQ(noVersion.getVersion(), "v1");
}

TEST(PresetCollectionParseEscapes, EscapedQuotesAreReadOnlyWhenTheTextDoesNotParseAsItIs)
{
    // A name holding an escaped quote keeps it.
    PresetCollection quoted(nullptr, false);
    // The text is tried as it is first. Removing the backslashes beforehand would let the quote
    // before hi end the name early and spoil a valid text.
    ASSERT_TRUE(quoted.parse(R"({"collection":"partial","presets":[{"name":"say \"hi\"","type":"Local"}]})", ""));
    ASSERT_EQ(quoted.getEntries().size(), 1u);
    EXPECT_EQ(quoted.getEntries().begin()->first.name, "say \"hi\"");
    // A whole collection that arrived escaped is read as if it were not.
    PresetCollection escaped(nullptr, false);
    // In a raw string the backslashes are part of the text, so it is not valid JSON as it stands
    // and parses only after they are removed.
    ASSERT_TRUE(escaped.parse(R"({\"collection\":\"partial\",\"presets\":[{\"name\":\"P\",\"type\":\"Local\"}]})", ""));
    EXPECT_EQ(escaped.getEntries().size(), 1u);
}

TEST(PresetCollectionParseTypes, TypeNamesSetTheirBitsAndProtectionDropsSpeaker)
{
    PresetCollection all(nullptr, false);
    ASSERT_TRUE(all.parse(R"({"collection":"complete","types":["all"]})", ""));
    // Ten type bits, the same value that a request writes as "all".
    EXPECT_EQ(all.getTypes(), 0x3ffu);
    PresetCollection protectedAll(nullptr, true);
    ASSERT_TRUE(protectedAll.parse(R"({"collection":"complete","types":["all"],"metadata":["all"]})", ""));
    // Protection clears the Speaker bit: 0x3ff without 0x80 is 0x37f. The metadata mask is not
    // affected.
    EXPECT_EQ(protectedAll.getTypes(), 0x37fu);
    EXPECT_EQ(protectedAll.getMetadata(), 15u);
    PresetCollection some(nullptr, true);
    ASSERT_TRUE(
        some.parse(R"({"collection":"complete","types":["Scene","Speaker","System"],"metadata":["name","checksum"],)"
                   R"("presets":[{"name":"S","type":"Speaker"},{"name":"L","type":"Local"}]})",
                   ""));
    // Scene is 0x08 and System 0x40, together 0x48; the requested Speaker bit is dropped without
    // failing the parse.
    EXPECT_EQ(some.getTypes(), 0x48u);
    EXPECT_EQ(some.getMetadata(), 5u);
    // The Speaker entry is dropped as well. The Local entry stays although Local is not among the
    // listed types, because types do not filter the entries.
    ASSERT_EQ(some.getEntries().size(), 1u);
    EXPECT_EQ(some.getEntries().begin()->first.name, "L");
}

class PresetCollectionStorageTest : public TestSupport::WorkingFolderTest {
protected:
    // The member is initialised before SetUp runs, so it relies on the base fixture having set the
    // folder in its constructor.
    PresetStorage storage{(folder / "base").string(), (folder / "base-ro").string()};
};

TEST_F(PresetCollectionStorageTest, PartialAnswerCarriesEveryFieldForMetadataAll)
{
    ASSERT_TRUE(storage.save("Local", "", "Preset 1", "{}"));
    PresetCollection collection(&storage, false);
    ASSERT_TRUE(collection.parse(
        R"({"collection":"partial","metadata":["all"],"presets":[{"name":"Preset 1","type":"Local"}]})", "v9"));
    // The order is parse, fill, writeAnswer: parse takes in the wanted presets and metadata, fill
    // loads their data from storage, and writeAnswer turns the result into text.
    ASSERT_TRUE(collection.fill());
    std::string answer;
    ASSERT_TRUE(collection.writeAnswer(answer));
    // The stored text is embedded as a JSON object, not as a quoted string. The request had no
    // version, so the answer carries the "v9" handed to parse.
    EXPECT_EQ(answer, R"({"collection":"partial","metadata":["all"],"presets":[{"checksum":")" +
                          PresetCollection::checksum("{}") +
                          R"(","modified time":0,"name":"Preset 1","text":{},"type":"Local"}],"version":"v9"})");
}

TEST_F(PresetCollectionStorageTest, MissingPresetInAPartialRequestFailsTheAnswer)
{
    PresetCollection collection(&storage, false);
    ASSERT_TRUE(collection.parse(
        R"({"collection":"partial","metadata":["checksum"],"presets":[{"name":"X","type":"Local"}]})", ""));
    // A partial request names its presets, so one that storage lacks fails the whole fill instead
    // of being left out.
    EXPECT_FALSE(collection.fill());
}

TEST_F(PresetCollectionStorageTest, CompleteAnswerListsTypesAndLeavesSpeakerOutWhenProtected)
{
    ASSERT_TRUE(storage.save("Local", "", "L", "{\"a\":1}"));
    ASSERT_TRUE(storage.save("Scene", "G", "S", "{}"));
    ASSERT_TRUE(storage.save("System", "", "Default", "{}"));
    ASSERT_TRUE(storage.save("Speaker", "", "Sp", "{}"));
    PresetCollection collection(&storage, true);
    // The request asks for all types, but protection removes Speaker before fill goes to the
    // storage, so "Sp" does not appear.
    ASSERT_TRUE(collection.parse(R"({"collection":"complete","types":["all"],"metadata":["name"]})", ""));
    ASSERT_TRUE(collection.fill());
    std::string answer;
    ASSERT_TRUE(collection.writeAnswer(answer));
    // The answer lists just the types for which presets were found, not every type that was asked
    // for.
    EXPECT_EQ(answer, R"({"collection":"complete","metadata":["name"],"presets":[{"name":"L","type":"Local"},)"
                      R"({"group":"G","name":"S","type":"Scene"},{"name":"Default","type":"System"}],)"
                      R"("types":["Local","Scene","System"],"version":""})");

    // Without protection the same stored Speaker preset is delivered. Name and type are written
    // even though only the text was asked for, since they identify the preset.
    PresetCollection open(&storage, false);
    ASSERT_TRUE(open.parse(R"({"collection":"complete","types":["Speaker"],"metadata":["text"]})", ""));
    ASSERT_TRUE(open.fill());
    ASSERT_TRUE(open.writeAnswer(answer));
    EXPECT_EQ(answer,
              R"({"collection":"complete","metadata":["text"],"presets":[{"name":"Sp","text":{},"type":"Speaker"}],)"
              R"("types":["Speaker"],"version":""})");
}

TEST_F(PresetCollectionStorageTest, ApplyingACompleteCollectionReplacesItsTypes)
{
    ASSERT_TRUE(storage.save("Local", "", "Old 1", "{}"));
    ASSERT_TRUE(storage.save("Local", "", "Old 2", "{}"));
    ASSERT_TRUE(storage.save("System", "", "Default", "{}"));
    PresetCollection empty(&storage, false);
    // A complete collection without presets is a valid way to empty a type.
    ASSERT_TRUE(empty.parse(R"({"collection":"complete","types":["Local"]})", ""));
    ASSERT_TRUE(empty.applyToStorage());
    std::vector<std::string> names;
    // Listing an emptied type still succeeds and returns no names.
    ASSERT_TRUE(storage.list("Local", "", names, false));
    EXPECT_TRUE(names.empty());
    // System was not among the listed types, so its preset survives.
    EXPECT_TRUE(storage.exists("System", "", "Default"));

    // Entries of other types are stored too; the types only select what is cleared.
    PresetCollection mixed(&storage, false);
    ASSERT_TRUE(mixed.parse(R"({"collection":"complete","types":["Local"],"presets":[)"
                            R"({"name":"New","type":"Local","text":{"parameters":[]}},)"
                            R"({"name":"S","type":"Scene","group":"G"}]})",
                            ""));
    ASSERT_TRUE(mixed.applyToStorage());
    std::string text;
    ASSERT_TRUE(storage.load("Local", "", "New", text));
    EXPECT_EQ(text, R"({"parameters":[]})");
    ASSERT_TRUE(storage.load("Scene", "G", "S", text));
    // The entry had no text member, and this is what gets stored for it: the JSON word null, not
    // an empty file.
    EXPECT_EQ(text, "null");
}

TEST_F(PresetCollectionStorageTest, ProtectedCollectionsNeitherClearNorStoreSpeakerPresets)
{
    ASSERT_TRUE(storage.save("Speaker", "", "Keep", "{}"));
    PresetCollection collection(&storage, true);
    ASSERT_TRUE(collection.parse(
        R"({"collection":"complete","types":["all"],"presets":[{"name":"New","type":"Speaker"}]})", ""));
    // Succeeds although the Speaker entry is not stored. Parsing has already dropped both the
    // entry and the type bit, so there is nothing to clear or save for Speaker.
    ASSERT_TRUE(collection.applyToStorage());
    EXPECT_TRUE(storage.exists("Speaker", "", "Keep"));
    EXPECT_FALSE(storage.exists("Speaker", "", "New"));
}

TEST(PresetCollectionDiff, ComparesKeysAndChecksums)
{
    Holder a;
    Holder b;
    std::list<PresetKey> onlyA;
    std::list<PresetKey> onlyB;
    std::list<PresetKey> changed;
    // With nothing held on either side there is nothing to compare, and the call reports that by
    // returning false.
    EXPECT_FALSE(PresetCollection::diff(a, b, onlyA, onlyB, changed));
    ASSERT_TRUE(PresetCollection::parseJson(a, R"({"collection":"partial","presets":[)"
                                               R"({"name":"Same","type":"Local","checksum":"c1"},)"
                                               R"({"name":"Diff","type":"Local","checksum":"c1"},)"
                                               R"({"name":"NoSum","type":"Local"},)"
                                               R"({"name":"A","type":"Scene","group":"G"}]})"));
    ASSERT_TRUE(PresetCollection::parseJson(b, R"({"collection":"partial","presets":[)"
                                               R"({"name":"Same","type":"Local","checksum":"c1"},)"
                                               R"({"name":"Diff","type":"Local","checksum":"c2"},)"
                                               R"({"name":"NoSum","type":"Local"},)"
                                               R"({"name":"B","type":"System"}]})"));
    ASSERT_TRUE(PresetCollection::diff(a, b, onlyA, onlyB, changed));
    // Keys decide which side a preset belongs to; checksums matter only for keys found in both.
    EXPECT_EQ(onlyA, (std::list<PresetKey>{{"Scene", "G", "A"}}));
    EXPECT_EQ(onlyB, (std::list<PresetKey>{{"System", "", "B"}}));
    // "Diff" has c1 on one side and c2 on the other. "NoSum" has no checksum on either side, so
    // equality cannot be shown and it counts as changed.
    EXPECT_EQ(changed, (std::list<PresetKey>{{"Local", "", "Diff"}, {"Local", "", "NoSum"}}));

    const PresetEntries* entries = nullptr;
    // Hands out a pointer to the holder's own entries instead of a copy, so it is valid only while
    // the holder keeps its collection.
    EXPECT_TRUE(PresetCollection::getEntries(a, entries));
    ASSERT_NE(entries, nullptr);
    EXPECT_EQ(entries->size(), 4u);
    Holder empty;
    // On failure the pointer is reset to null, so the entries from the earlier call cannot be
    // mistaken for a result.
    EXPECT_FALSE(PresetCollection::getEntries(empty, entries));
    EXPECT_EQ(entries, nullptr);
}

} // namespace
