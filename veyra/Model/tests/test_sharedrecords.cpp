// Devices read from one model stream share its attributes and member names: each record is read
// once, a later device takes the same attribute, and a device that changes one changes a copy of
// its own, for every kind of attribute; a name one device adds is its own. A stream that is not
// the pool's, or one written to since, reads as usual.

#include "libcontext_test_support.h"

#include "definitions/memberinfo.h"
#include "definitions/modelobjectstructure.h"
#include "definitions/objectclassregistry.h"
#include "objects/attributetable.h"
#include "objects/device.h"
#include "objects/modelobject.h"
#include "objects/sharedrecords.h"
#include "parameters/attribute.h"
#include "values/modelstream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using namespace Veyra;
using VeyraTest::LibContextTest;

// A value of each kind, different for each n.
template <class T>
T sample(int n)
{
    if constexpr (std::is_same_v<T, bool>)
        return n % 2 == 1;
    else if constexpr (std::is_same_v<T, MString>)
        return "text " + std::to_string(n);
    else if constexpr (std::is_same_v<T, MBlock>)
        return MBlock(std::vector<unsigned char>{static_cast<unsigned char>(n), 0xA5, 7});
    else if constexpr (std::is_same_v<T, MDString>)
        return MDString{"a" + std::to_string(n), "b"};
    else if constexpr (std::is_same_v<T, MNull>)
        return MNull();
    else
        return static_cast<T>(n);
}

// The first attribute id a test object gives its typed attributes (0 and 1 are the names).
constexpr std::uint16_t FirstTyped = 2;

// A device and an object read for it from a stream; the object goes first.
struct ReadObject {
    std::unique_ptr<Device> device;
    std::unique_ptr<ModelObject> object;
};

class SharedRecordsTest : public LibContextTest {
protected:
    void SetUp() override
    {
        LibContextTest::SetUp();
        structure = std::make_unique<ModelObjectStructure>(context.get());
        context->getClassRegistry()->registerClass("test.box", *structure);
        // One attribute of every kind, minimum 0 and maximum 100 for the numbers.
        auto box = std::make_unique<ModelObject>(5, "test.box", "Box", "", structure.get());
        MemberInfo info;
        box->initialise({}, info, nullptr);
        std::uint16_t id = FirstTyped;
#define VEYRA_TEST_ADD(T)                                                                                              \
    box->addAttribute(                                                                                                 \
        new Attribute<T>(id, "Kind " + std::to_string(id), sample<T>(0), sample<T>(100), sample<T>(5), nullptr));      \
    ++id;
        VEYRA_FOR_EACH_VALUE_TYPE(VEYRA_TEST_ADD)
#undef VEYRA_TEST_ADD
        kinds = id - FirstTyped;
        box->write(stream);
    }

    void TearDown() override
    {
        structure.reset();
        LibContextTest::TearDown();
    }

    // An object read from the stream for a device of its own, sharing attributes through pool.
    ReadObject read(const std::shared_ptr<SharedRecords>& pool, ModelStream& from, std::uint32_t deviceId)
    {
        ReadObject read;
        read.device = std::make_unique<Device>(context.get(), deviceId, "QuentaRoot", "Dev");
        read.device->setSharedRecords(pool);
        read.object = read.device->getClassObject("test.box");
        read.object->setDevice(read.device.get());
        read.object->read(from);
        read.device->setSharedRecords(nullptr);
        objects.push_back(read.object.get());
        return read;
    }

    std::unique_ptr<ModelObjectStructure> structure;
    MemoryStream stream;
    std::uint16_t kinds = 0;
    std::vector<ModelObject*> objects;
};

TEST_F(SharedRecordsTest, DevicesReadFromOneStreamShareEachAttributeAndChangeOnlyTheirOwn)
{
    ASSERT_EQ(kinds, 15);
    auto pool = std::make_shared<SharedRecords>(stream);
    auto first = read(pool, stream, 1);
    EXPECT_EQ(stream.getPosition(), stream.size());
    stream.clear();
    auto second = read(pool, stream, 2);
    EXPECT_EQ(stream.getPosition(), stream.size());
    ModelObject& a = *objects[0];
    ModelObject& b = *objects[1];
    // The two names and every typed attribute, read once; the class structure too, found again by
    // where its record lies.
    EXPECT_EQ(pool->attributeCount(), 2u + kinds);
    EXPECT_EQ(pool->structureCount(), 1u);
    EXPECT_EQ(a.getStructure(), b.getStructure());
    for (std::uint16_t id = 0; id < FirstTyped + kinds; ++id)
        EXPECT_EQ(a.peekAttribute(id), b.peekAttribute(id)) << "attribute " << id;

    for (std::uint16_t id = FirstTyped; id < FirstTyped + kinds; ++id) {
        const AttributeBase* typeOne = b.peekAttribute(id);
        const std::string before = typeOne->getValueText();
        const AnyValue changed = typeOne->getMaximum();
        SCOPED_TRACE(typeOne->getName() + " = " + before);
        a.setAttribute(id, changed, internalCaller);
        // The changed device holds a copy of its own, found by id and by name alike.
        EXPECT_NE(a.peekAttribute(id), typeOne);
        EXPECT_EQ(a.getAttributeId(typeOne->getName()), id);
        EXPECT_EQ(a.getVariable(typeOne->getName()), a.peekAttribute(id)->getValue());
        if (typeOne->getType() != valueTypeCode<MNull>) {
            EXPECT_NE(a.peekAttribute(id)->getValueText(), before);
        }
        // The other device, and the pool, keep the type's value.
        EXPECT_EQ(b.peekAttribute(id), typeOne);
        EXPECT_EQ(typeOne->getValueText(), before);
        EXPECT_EQ(b.getVariable(typeOne->getName()), typeOne->getValue());
        // The copy carries everything the attribute had.
        EXPECT_EQ(a.peekAttribute(id)->getName(), typeOne->getName());
        EXPECT_EQ(a.peekAttribute(id)->getMinimum(), typeOne->getMinimum());
        EXPECT_EQ(a.peekAttribute(id)->getMaximum(), typeOne->getMaximum());
    }

    // The names of the object's members were kept once; a name one device adds is its own.
    EXPECT_EQ(pool->nameCount(), 1u);
    a.addAttribute(new Attribute<int>(40, "Added", 0, 9, 3, nullptr));
    EXPECT_TRUE(a.hasAttribute("Added"));
    EXPECT_FALSE(b.hasAttribute("Added"));
    for (std::uint16_t id = 0; id < FirstTyped + kinds; ++id) {
        const std::string name = b.peekAttribute(id)->getName();
        EXPECT_EQ(a.getAttributeId(name), id) << name;
        EXPECT_EQ(b.getAttributeId(name), id) << name;
    }

    // What each device writes is its own: the changed one's values, the other's as read.
    MemoryStream fromA;
    a.write(fromA);
    MemoryStream fromB;
    b.write(fromB);
    EXPECT_EQ(fromB.getData(), stream.getData());
    EXPECT_NE(fromA.getData(), stream.getData());
}

TEST_F(SharedRecordsTest, LaterDevicesHoldTheTypesAttributeTableUntilTheirsChanges)
{
    auto pool = std::make_shared<SharedRecords>(stream);
    std::vector<ReadObject> devices;
    for (std::uint32_t n = 1; n <= 4; ++n) {
        stream.clear();
        devices.push_back(read(pool, stream, n));
        EXPECT_EQ(stream.getPosition(), stream.size());
    }
    const std::uint16_t all = FirstTyped + kinds;
    ModelObject& type = *objects[0];
    // The first reader's table was kept; every later one holds it.
    EXPECT_EQ(pool->attributeTableCount(), 1u);
    EXPECT_FALSE(type.sharesAttributeTable());
    for (std::size_t d = 1; d < objects.size(); ++d)
        EXPECT_TRUE(objects[d]->sharesAttributeTable()) << "device " << d;
    for (ModelObject* object : objects) {
        std::vector<std::uint16_t> ids;
        object->listAttributeIds(ids, internalCaller);
        EXPECT_EQ(ids.size(), all);
        for (std::uint16_t id = 0; id < all; ++id) {
            EXPECT_EQ(object->peekAttribute(id), type.peekAttribute(id)) << "attribute " << id;
            EXPECT_EQ(object->getAttributeId(type.peekAttribute(id)->getName()), id);
            EXPECT_TRUE(object->hasAttribute(id));
        }
    }

    // A change takes the table back first: the changed attribute is the device's own copy, the
    // rest still the type's, and the other devices keep the table and the type's value.
    const std::uint16_t changedId = FirstTyped + 3;
    const AttributeBase* typeOne = type.peekAttribute(changedId);
    const std::string before = typeOne->getValueText();
    ModelObject& changed = *objects[1];
    changed.setAttribute(changedId, typeOne->getMaximum(), internalCaller);
    EXPECT_FALSE(changed.sharesAttributeTable());
    EXPECT_NE(changed.peekAttribute(changedId), typeOne);
    EXPECT_NE(changed.peekAttribute(changedId)->getValueText(), before);
    EXPECT_EQ(changed.getAttributeId(typeOne->getName()), changedId);
    for (std::uint16_t id = 0; id < all; ++id) {
        if (id != changedId) {
            EXPECT_EQ(changed.peekAttribute(id), type.peekAttribute(id)) << "attribute " << id;
        }
    }
    EXPECT_TRUE(objects[2]->sharesAttributeTable());
    EXPECT_EQ(objects[2]->peekAttribute(changedId), typeOne);
    EXPECT_EQ(typeOne->getValueText(), before);

    // An attribute added is the device's own alone.
    objects[3]->addAttribute(new Attribute<int>(40, "Added", 0, 9, 3, nullptr));
    EXPECT_FALSE(objects[3]->sharesAttributeTable());
    EXPECT_TRUE(objects[3]->hasAttribute("Added"));
    EXPECT_FALSE(objects[2]->hasAttribute("Added"));
    EXPECT_FALSE(type.hasAttribute("Added"));
    for (std::uint16_t id = 0; id < all; ++id)
        EXPECT_EQ(objects[3]->peekAttribute(id), type.peekAttribute(id)) << "attribute " << id;

    // Each writes what it holds: a device holding the table the stream's bytes.
    MemoryStream fromShared;
    objects[2]->write(fromShared);
    EXPECT_EQ(fromShared.getData(), stream.getData());
    MemoryStream fromChanged;
    changed.write(fromChanged);
    EXPECT_NE(fromChanged.getData(), stream.getData());

    // A device read after the changes still takes the table as the type read it.
    stream.clear();
    devices.push_back(read(pool, stream, 5));
    EXPECT_TRUE(objects[4]->sharesAttributeTable());
    EXPECT_EQ(objects[4]->peekAttribute(changedId), typeOne);

    // The pool and the first reader go first; the table lives on with those holding it.
    pool.reset();
    devices[0].object.reset();
    devices[0].device.reset();
    EXPECT_EQ(objects[2]->peekAttribute(FirstTyped + 9)->getValueText(), "text 5");
    EXPECT_EQ(objects[4]->getAttributeId("Kind " + std::to_string(FirstTyped + 9)), FirstTyped + 9);
}

TEST_F(SharedRecordsTest, ATableKeptThatTheRecordNoLongerGivesIsLeftForTheObjectsOwn)
{
    auto pool = std::make_shared<SharedRecords>(stream);
    const unsigned char* record = pool->recordAt(stream);
    ASSERT_NE(record, nullptr);
    auto first = read(pool, stream, 1);
    ModelObject& type = *objects[0];
    const std::uint16_t all = FirstTyped + kinds;
    // Tables the record does not give: one attribute short, and two entries swapped part way.
    const auto tableOf = [&](std::uint16_t count, std::uint16_t swapAt) {
        auto table = std::make_shared<AttributeTable::Map>();
        for (std::uint16_t id = 0; id < count; ++id) {
            const std::uint16_t from = id == swapAt ? id + 1 : id == swapAt + 1 ? swapAt : id;
            (*table)[id] = AttributeTable::Held(const_cast<AttributeBase*>(type.peekAttribute(from)), false);
        }
        return table;
    };
    for (const auto& [count, swapAt] :
         {std::pair<std::uint16_t, std::uint16_t>{all - 1, all}, std::pair<std::uint16_t, std::uint16_t>{all, 0},
          std::pair<std::uint16_t, std::uint16_t>{all, FirstTyped + 5},
          std::pair<std::uint16_t, std::uint16_t>{all, all - 2}}) {
        SCOPED_TRACE("count " + std::to_string(count) + ", swapped at " + std::to_string(swapAt));
        pool->keepAttributeTable(record, tableOf(count, swapAt));
        stream.clear();
        auto device = read(pool, stream, 2);
        EXPECT_EQ(stream.getPosition(), stream.size());
        ModelObject& object = *objects.back();
        EXPECT_FALSE(object.sharesAttributeTable());
        for (std::uint16_t id = 0; id < all; ++id) {
            EXPECT_EQ(object.peekAttribute(id), type.peekAttribute(id)) << "attribute " << id;
            EXPECT_EQ(object.getAttributeId(type.peekAttribute(id)->getName()), id);
        }
        // The object's own table is kept in its place: the next device holds that.
        stream.clear();
        auto next = read(pool, stream, 3);
        EXPECT_TRUE(objects.back()->sharesAttributeTable());
        for (std::uint16_t id = 0; id < all; ++id)
            EXPECT_EQ(objects.back()->peekAttribute(id), type.peekAttribute(id)) << "attribute " << id;
        objects.resize(1);
    }
}

TEST_F(SharedRecordsTest, SharedRecordsOutliveThePoolAndTheDeviceThatReadThem)
{
    auto pool = std::make_shared<SharedRecords>(stream);
    std::weak_ptr<SharedRecords> watch = pool;
    auto first = read(pool, stream, 1);
    stream.clear();
    auto second = read(pool, stream, 2);
    pool.reset();
    first.object.reset();
    first.device.reset();
    EXPECT_FALSE(watch.expired());
    const std::string text = objects[1]->peekAttribute(FirstTyped + 9)->getValueText();
    EXPECT_EQ(text, "text 5");
    second.object.reset();
    second.device.reset();
    EXPECT_TRUE(watch.expired());
}

TEST_F(SharedRecordsTest, AnotherStreamOrOneWrittenToSinceReadsAttributesOfItsOwn)
{
    auto pool = std::make_shared<SharedRecords>(stream);
    auto first = read(pool, stream, 1);

    // The same bytes in another stream.
    MemoryStream other;
    objects[0]->write(other);
    auto second = read(pool, other, 2);
    EXPECT_EQ(other.getPosition(), other.size());
    for (std::uint16_t id = 0; id < FirstTyped + kinds; ++id)
        EXPECT_NE(objects[1]->peekAttribute(id), objects[0]->peekAttribute(id)) << "attribute " << id;

    // The pool's stream after more was written to it.
    stream.writeUInt(0);
    stream.clear();
    auto third = read(pool, stream, 3);
    for (std::uint16_t id = 0; id < FirstTyped + kinds; ++id)
        EXPECT_NE(objects[2]->peekAttribute(id), objects[0]->peekAttribute(id)) << "attribute " << id;
    EXPECT_EQ(objects[2]->peekAttribute(FirstTyped + 9)->getValueText(), "text 5");
    EXPECT_EQ(pool->attributeCount(), 2u + kinds);
    EXPECT_EQ(pool->structureCount(), 1u);
}

TEST_F(SharedRecordsTest, ADeviceReadWithoutAPoolHoldsItsOwn)
{
    auto first = read(nullptr, stream, 1);
    stream.clear();
    auto second = read(nullptr, stream, 2);
    for (std::uint16_t id = 0; id < FirstTyped + kinds; ++id)
        EXPECT_NE(objects[0]->peekAttribute(id), objects[1]->peekAttribute(id)) << "attribute " << id;
}

} // namespace
