#include "runtime_test_support.h"
#include "storage/jsonmodel.h"
#include "storage/storagemodel.h"
#include "storage_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <stdexcept>

using namespace Quenta;
using qlinktest::LogRecorder;
using qlinktest::TempWorkDir;

namespace {
// A storage whose busy calls throw, and which reports its own destruction.
class ThrowingStorage : public IStorage {
public:
    // The destroyed flag belongs to the test and must outlive the storage, because the destructor
    // writes to it; null means nobody wants to know. The standard flag chooses what Throw throws.
    explicit ThrowingStorage(bool* destroyed = nullptr, bool standard = true)
        : _destroyed(destroyed),
          _standard(standard)
    {}
    ~ThrowingStorage() override
    {
        if (_destroyed)
            *_destroyed = true;
    }
    // Throws either a std::runtime_error or a plain int. The int does not derive from
    // std::exception, so only a catch-all handler can stop it, and the guard logs the two cases
    // differently.
    void Throw()
    {
        if (_standard)
            throw std::runtime_error("boom");
        throw 42;
    }
    std::ostream& Stream(std::ostream& out) override { return out << "stream"; }
    void SetStorageEventHandler(ISubscriptionService*) override {}
    STATUS GetValueForPath(const char*, const char*, Json::Value&) override
    {
        Throw();
        return PathOk;
    }
    STATUS GetValueForPath(const char*, const char*, std::string&) override { return PathOk; }
    bool GetAttributesForPath(const char*, Json::Value&) override { return true; }
    STATUS SetValueForPath(const char*, const char*, const char*, bool) override { return PathOk; }
    STATUS SetValueForPath(const char*, const char*, Json::Value, bool) override
    {
        Throw();
        return PathOk;
    }
    void AddObjectToPath(const char*, const char*, std::string&) override {}
    std::string GetStatusString(STATUS) override { return "text"; }
    // Throws a runtime_error whatever the standard flag says, so the check that presets are not
    // guarded can expect the same type in both rounds.
    bool StorePreset(const std::string&, const std::map<std::string, std::string>&, std::string&) override
    {
        throw std::runtime_error("preset");
    }
    bool RecallPreset(const std::string&, const std::map<std::string, std::string>&, std::string&) override
    {
        return true;
    }
    bool AddPreset(const std::string&, const std::map<std::string, std::string>&, std::string&) override
    {
        return true;
    }
    void GetObjectsParameters(ObjectParamContainer&, bool) override {}
    void SetObjectsParameters(ObjectParamContainer&) override {}
    STATUS VerifyPath(const char*, const char*) override { return PathReadonly; }
    // Throws like the JSON read and the JSON write. These three are the calls whose exceptions the
    // guard is expected to catch.
    std::vector<std::string> GetDescriptorForPath(const char*, unsigned) override
    {
        Throw();
        return {"x"};
    }
    bool StoreEvent(const std::string&) override { return true; }
    bool RetrieveEvents(int64_t, uint32_t, std::vector<std::string>&) override { return true; }

private:
    bool* _destroyed;
    bool _standard;
};
} // namespace

TEST(StorageModel, WithoutAStorageEveryCallAnswersItsFallback)
{
    LogRecorder log;
    // The cast picks the constructor that takes a plain pointer and hands it a null one, which
    // must be accepted and not fail until a call is made, and then only with a fallback.
    auto guard = std::make_shared<StorageModel>(static_cast<IStorage*>(nullptr));
    Json::Value value;
    std::string text;
    std::vector<std::string> events;
    std::map<std::string, std::string> parameters;
    std::ostringstream out;
    // The caller gets its own stream back with nothing written to it, so a chain of output still
    // works without a storage.
    EXPECT_EQ(&guard->Stream(out), &out);
    EXPECT_EQ(out.str(), "");
    // This call returns nothing, so its log line is the only sign that the missing storage was
    // noticed. The same goes for AddObjectToPath below.
    guard->SetStorageEventHandler(nullptr);
    EXPECT_EQ(guard->GetValueForPath("/a", nullptr, value), IStorage::InvalidAccess);
    EXPECT_EQ(guard->GetValueForPath("/a", nullptr, text), IStorage::InvalidAccess);
    EXPECT_FALSE(guard->GetAttributesForPath("/a", value));
    EXPECT_EQ(guard->SetValueForPath("/a", nullptr, Json::Value(1), false), IStorage::InvalidAccess);
    std::string json = "{}";
    guard->AddObjectToPath("/a", "b", json);
    EXPECT_EQ(guard->GetStatusString(IStorage::InvalidPath), "");
    EXPECT_FALSE(guard->StorePreset("", parameters, text));
    EXPECT_FALSE(guard->RecallPreset("", parameters, text));
    EXPECT_FALSE(guard->AddPreset("", parameters, text));
    EXPECT_EQ(guard->VerifyPath("/a", nullptr), IStorage::InvalidAccess);
    // The fallback is a list with one empty entry, not an empty list. After a caught exception the
    // list has no entries, so the two failures look different to a caller that checks the size.
    EXPECT_EQ(guard->GetDescriptorForPath("/a", 0), (std::vector<std::string>{""}));
    EXPECT_FALSE(guard->StoreEvent("{}"));
    EXPECT_FALSE(guard->RetrieveEvents(1, 0, events));
    EXPECT_FALSE(guard->GetStorage());
    // Fifteen calls were made above but fourteen lines are listed, because the JSON read and the
    // text read share QN5207E.
    for (const char* line :
         {"STOR QN5201E No storage", "STOR QN5203E No storage", "STOR QN5207E No storage", "STOR QN5243E No storage",
          "STOR QN5212E No storage", "STOR QN5217E No storage", "STOR QN5220E No storage", "STOR QN5222I No storage",
          "STOR QN5224E No storage", "STOR QN5226I No storage", "STOR QN5232E No storage", "STOR QN5234E No storage",
          "STOR QN5239E No storage", "STOR QN5241E No storage"})
        EXPECT_TRUE(log.Has(line)) << line;
    EXPECT_EQ(log.Count("QN5207E No storage"), 2u) << "the text read goes through the JSON read";
}

TEST(StorageModel, ForwardsToAJsonModelAndRefusesTextWrites)
{
    // Declared before the model and the guard, so it is destroyed after both and the directory
    // outlasts whatever uses it.
    TempWorkDir dir;
    auto model =
        std::make_shared<JsonModel>(std::string(R"({"a": {".kind": "param", ".type": "boolean", ".value": true},
                        "o": {".kind": "obj", "p": {".kind": "param", ".value": "x"}}})"));
    auto guard = std::make_shared<StorageModel>(model);
    EXPECT_EQ(guard->GetStorage(), model);
    // A string literal picks the overload that takes text, and the guard refuses that one even
    // with a storage present. The model's value is checked to be still "x"; the same write as a
    // Json::Value goes through.
    EXPECT_EQ(guard->SetValueForPath("/o/p", "string", "y", false), IStorage::InvalidAccess);
    EXPECT_EQ(model->valueForPath("/o/p")[".value"], Json::Value("x"));
    EXPECT_EQ(guard->SetValueForPath("/o/p", "string", Json::Value("y"), false), IStorage::PathOk);
    EXPECT_EQ(model->valueForPath("/o/p")[".value"], Json::Value("y"));
    std::string text;
    EXPECT_EQ(guard->GetValueForPath("/a", nullptr, text), IStorage::PathOk);
    // The value is a JSON boolean, so the text read converts it instead of handing on a stored
    // string.
    EXPECT_EQ(text, "true");
    EXPECT_EQ(guard->GetValueForPath("/nothing", nullptr, text), IStorage::InvalidPath);
    EXPECT_EQ(guard->VerifyPath("/o/p", nullptr), IStorage::PathReadWrite);
    // The node is listed by its full path, and ".kind" is left out: names with a leading dot are
    // attributes of a node, not children.
    EXPECT_EQ(guard->GetDescriptorForPath("/o", 0), (std::vector<std::string>{"/o/p"}));
    EXPECT_EQ(guard->GetStatusString(IStorage::AttributeDisabled), "Attribute Disabled");
    EXPECT_TRUE(guard->StoreEvent("{}"));
    std::vector<std::string> events;
    EXPECT_TRUE(guard->RetrieveEvents(1, 0, events));
    EXPECT_EQ(events.size(), 1u);
}

TEST(StorageModel, TextReadOfAnObjectAnswersOutOfRange)
{
    TempWorkDir dir;
    LogRecorder log;
    auto model = std::make_shared<JsonModel>(std::string(R"({"list": [1, 2], "n": {"x": 5}})"));
    StorageModel guard(model);
    std::string text;
    // JsonCpp's asString throws for an array or an object. The text read turns that into a status
    // and a log line of its own, so the caller never sees the exception.
    EXPECT_EQ(guard.GetValueForPath("/list", nullptr, text), IStorage::ValueOutOfRange);
    EXPECT_TRUE(log.Has("STOR QN5205E Json::Value.asString exception"));
}

TEST(StorageModel, CatchesWhatTheWrappedStorageThrows)
{
    for (bool standard : {true, false}) {
        // A fresh recorder for each round, so lines logged for the runtime_error cannot satisfy
        // the checks for the int.
        LogRecorder log;
        auto guard = std::make_shared<StorageModel>(std::make_shared<ThrowingStorage>(nullptr, standard));
        Json::Value value;
        // Only "not PathOk" is required, so a caller should not rely on one particular code after
        // an exception.
        EXPECT_NE(guard->GetValueForPath("/a", nullptr, value), IStorage::PathOk);
        EXPECT_NE(guard->SetValueForPath("/a", nullptr, Json::Value(1), false), IStorage::PathOk);
        EXPECT_TRUE(guard->GetDescriptorForPath("/a", 1).empty());
        if (standard) {
            EXPECT_TRUE(log.Has("STOR QN5208E Standard exception from GetValueForPath (boom)"));
            EXPECT_TRUE(log.Has("STOR QN5213E Standard exception from SetValueForPath (boom)"));
            EXPECT_TRUE(log.Has("STOR QN5235E Standard exception from GetDescriptorForPath (boom)"));
        } else {
            EXPECT_TRUE(log.Has("STOR QN5209E Non-standard exception from GetValueForPath"));
            EXPECT_TRUE(log.Has("STOR QN5214E Non-standard exception from SetValueForPath"));
            EXPECT_TRUE(log.Has("STOR QN5236E Non-standard exception from GetDescriptorForPath"));
        }
        // The end lines follow the caught exception.
        EXPECT_TRUE(log.Has("STOR QN5210I GetValueForPath(Json::Value) end"));
        EXPECT_TRUE(log.Has("STOR QN5215I SetValueForPath end"));
        EXPECT_TRUE(log.Has("STOR QN5237I GetDescriptorForPath end"));
        // Other calls let exceptions through.
        std::string result;
        // The guard does not cover presets: the exception travels on to the caller, who has to be
        // ready for it.
        EXPECT_THROW(guard->StorePreset("", {}, result), std::runtime_error);
    }
}

TEST(StorageModel, NumberOutside32BitsIsCaughtAsAFailure)
{
    TempWorkDir dir;
    // Five billion is past both 32-bit limits, 2147483647 signed and 4294967295 unsigned. It is
    // stored as a string, so the trouble starts only when the read asks for a "number".
    auto model = std::make_shared<JsonModel>(std::string(R"({"s": {".kind": "param", ".value": "5000000000"}})"));
    StorageModel guard(model);
    Json::Value value;
    // The failed conversion has to come back as a status; an exception leaving this call would end
    // the test.
    EXPECT_NE(guard.GetValueForPath("/s", "number", value), IStorage::PathOk);
}

TEST(StorageModel, TracesCarryThePathAndTheStorageAddress)
{
    LogRecorder log;
    auto storage = std::make_shared<ThrowingStorage>();
    StorageModel guard(storage);
    Json::Value value;
    // The storage throws on this read, so the result is ignored. Both trace lines must be there
    // all the same, which means a failing call can still be followed by its path and its storage.
    guard.GetValueForPath("/x/y", nullptr, value);
    EXPECT_TRUE(log.Has("STOR QN5206I GetValueForPath(Json::Value) begin (/x/y)"));
    std::ostringstream address;
    // The address differs from run to run, so the expected text is built here from the same
    // pointer the guard was given.
    address << static_cast<const void*>(storage.get());
    EXPECT_TRUE(log.Has("STOR QN5244I Storage address at GetValueForPath (" + address.str() + ")"));
}

TEST(StorageModel, PlainPointerIsOwnedSharedPointerIsShared)
{
    bool destroyed = false;
    {
        // Given a plain pointer without an owner, the guard takes it over: nothing here deletes
        // the storage, yet the flag must be set once the block ends.
        auto guard = std::make_shared<StorageModel>(new ThrowingStorage(&destroyed));
        auto inner = guard->GetStorage();
        ASSERT_TRUE(inner);
        // weak_from_this is empty for an object that no shared_ptr has adopted, so a match proves
        // that the guard holds the storage through a proper shared owner.
        EXPECT_EQ(inner->weak_from_this().lock(), inner) << "the adopted storage can hand out itself";
    }
    EXPECT_TRUE(destroyed);

    destroyed = false;
    auto shared = std::make_shared<ThrowingStorage>(&destroyed);
    {
        auto guard = std::make_shared<StorageModel>(shared);
    }
    // The guard is gone but the test still holds its own pointer, so the storage has to live on.
    EXPECT_FALSE(destroyed);

    // A plain pointer to a storage that already has a shared owner joins that owner.
    {
        // The dangerous case: making a second, separate owner from this pointer would delete the
        // storage at the end of the block and again at the reset. The guard has to find the
        // existing owner and join it.
        auto guard = std::make_shared<StorageModel>(shared.get());
        EXPECT_EQ(guard->GetStorage(), shared);
    }
    EXPECT_FALSE(destroyed);
    // Now the last owner lets go. Had the guard kept a share behind, the flag would stay false.
    shared.reset();
    EXPECT_TRUE(destroyed);
}

TEST(StorageModel, StatusTextsOfEveryCode)
{
    // The position in this list is the numeric value of the status, from 0 for "Path OK" to 13 for
    // "Attribute Disabled". Inserting or reordering codes in the enum means changing this list and
    // the loop bound with it.
    const char* texts[] = {"Path OK",
                           "Path Readonly",
                           "Path Writeonly",
                           "Invalid Path",
                           "Invalid Format",
                           "Invalid Format syntax",
                           "Value Out Of Range/Invalid Value",
                           "Path Locked",
                           "Path Disabled",
                           "Path Constant",
                           "Path Read/Write",
                           "Invalid Access",
                           "Path No Subscribe",
                           "Attribute Disabled"};
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(StorageStatusText(static_cast<IStorage::STATUS>(i)), texts[i]);
    // NoModel has no text of its own and is answered like a number outside the enum, such as 99.
    EXPECT_EQ(StorageStatusText(IStorage::NoModel), "");
    EXPECT_EQ(StorageStatusText(static_cast<IStorage::STATUS>(99)), "");
}
