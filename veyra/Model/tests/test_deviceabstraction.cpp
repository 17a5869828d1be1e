// Device abstractions: blocks of controls made from their kind, reporting value sets to the
// object that owns them, read requests, the factory and the block's stream form.
#include "modelobject_test_support.h"

#include "definitions/dadefinition.h"
#include "definitions/daparameterdefinition.h"
#include "exception_test_support.h"
#include "objects/deviceabstraction.h"
#include "objects/deviceabstractionfactory.h"
#include "objects/deviceabstractioninterface.h"
#include "parameters/daparameterbase.h"
#include "values/modelstream.h"
#include "values/veyraexception.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace ModelObjectTest {
namespace {

using Events = std::vector<std::string>;
using VeyraTest::thrownText;

// These ids tie the file together: the kind defines its controls under them, the tests address
// controls by them, and the recorded texts spell them as numbers. "controlChanged Amp 9 1" is the
// owner Amp, its block 9 and control Gain; "read 4 [2,0]" is element x 2, y 0 of Level.
constexpr std::uint32_t Gain = 1;   // write control, float, 4 by 2
constexpr std::uint32_t Always = 2; // write control that reports every set
constexpr std::uint32_t Never = 3;  // write control that never reports
constexpr std::uint32_t Level = 4;  // read control, 3 by 1
constexpr std::uint32_t Input = 5;  // input port

// "Amp": the control ids above, with the meta value "channels" sizing the level's X.
std::unique_ptr<DeviceAbstractionInterface> ampKind()
{
    auto kind = std::make_unique<DeviceAbstractionInterface>("Amp");
    // This is only the kind's default; a block can be given another value later, and the size of
    // Level follows once the dimensions are applied again.
    kind->setDefaultMeta("channels", AnyValue(3u));
    // The numbers after the flags are minimum, maximum and default, then the X and Y sizes. The
    // two texts at the end name the meta keys that may override those sizes; both are empty here,
    // so Gain stays 4 by 2.
    kind->addDefinition(
        std::make_unique<DAParameterDefinition<float>>(Gain, "gain", 0, -10.0f, 10.0f, 0.0f, 4, 2, "", ""));
    kind->addDefinition(std::make_unique<DAParameterDefinition<int>>(Always, "mode", DAParameterBase::ReportEverySet, 0,
                                                                     3, 0, 1, 1, "", ""));
    kind->addDefinition(std::make_unique<DAParameterDefinition<int>>(Never, "trim", DAParameterBase::NeverReport, 0, 3,
                                                                     0, 1, 1, "", ""));
    // Naming "channels" as the key for X means the 1 given as size is replaced by the meta value,
    // here 3.
    kind->addDefinition(std::make_unique<DAParameterDefinition<float>>(Level, "level", DAParameterBase::ReadControl,
                                                                       -100.0f, 0.0f, -100.0f, 1, 1, "channels", ""));
    kind->addInPort(Input, "in", 0, "", "");
    return kind;
}

// A block that writes the hooks its base runs.
class HookedBlock : public DeviceAbstraction {
public:
    // The block holds a reference to the log, so the log has to outlive it. The null at the end
    // means that no member definition stands behind the block.
    HookedBlock(const DeviceAbstractionInterface& kind, std::vector<std::string>& log)
        : DeviceAbstraction(9, "Amp 1", kind, nullptr),
          log(log)
    {}
    void onActivity() override { log.push_back("activity"); }
    // Called for a single element at a time, so the index is logged too and a test can tell which
    // elements were asked for and in what order.
    void readControlElement(std::uint32_t controlId, const DAParameterIndex& index) override
    {
        log.push_back("read " + std::to_string(controlId) + " [" + std::to_string(index.x) + "," +
                      std::to_string(index.y) + "]");
    }
    std::vector<std::string>& log;
};

// root (0) -> Main (1) -> Amp (2), which owns the block under id 9.
class DeviceAbstractionTest : public ::testing::Test {
protected:
    // Builds the owner chain that a report needs to reach the recording root, but leaves the block
    // unsynced, so a test that wants reports must sync first.
    void SetUp() override
    {
        main = attachNew(&root, 1, "Main");
        amp = attachNew(main, 2, "Amp");
        // The unique_ptr keeps the block until the owner has accepted it, so an exception on the
        // way would not leak it.
        auto made = std::make_unique<HookedBlock>(*kind, log);
        made->setParent(amp);
        amp->addDeviceAbstraction(9, "Amp 1", made.get(), true);
        // The entry was added as owned, so amp now deletes the block. Without the release it would
        // be deleted twice.
        block = made.release();
        // Turns the default channels value into the X size 3 of Level.
        block->applyMetaDimensions();
        // Drops what building the tree may have recorded, so each test starts from an empty event
        // list.
        root.events.clear();
    }

    std::unique_ptr<DeviceAbstractionInterface> kind = ampKind();
    std::vector<std::string> log;
    RecordingRoot root;
    // These three pointers only observe; the block, for one, belongs to amp.
    ModelObject* main = nullptr;
    ModelObject* amp = nullptr;
    HookedBlock* block = nullptr;
};

TEST_F(DeviceAbstractionTest, ABlockHasOneControlPerDefinitionFiledByKind)
{
    EXPECT_EQ(block->getTypeName(), "Amp");
    EXPECT_EQ(block->getName(), "Amp 1");
    EXPECT_EQ(block->getControls().size(), 5u);
    EXPECT_EQ(block->getReadControls().size(), 1u);
    EXPECT_EQ(block->getReadControls().count(Level), 1u);
    // Four of five: everything that is not a read control is filed here, the input port included.
    EXPECT_EQ(block->getWriteControls().size(), 4u);
    EXPECT_EQ(block->findControlId("trim"), Never);
    EXPECT_EQ(block->getControl(Level)->getSizeX(), 3u); // sized by "channels"
    EXPECT_EQ(block->getMeta().at("channels").get<unsigned int>(), 3u);
    EXPECT_EQ(thrownText([&] { block->getControl(42); }), "Control not found. Control ID = 42");
    // A name that is not found has no id to report, so the text shows 0.
    EXPECT_EQ(thrownText([&] { block->findControlId("none"); }), "Control not found. Control ID = 0");
    // A second control of an id the block holds is refused with the same text.
    EXPECT_EQ(thrownText([&] {
                  // The new control travels in a unique_ptr, so the refused one is freed and not
                  // leaked.
                  block->addControl(std::unique_ptr<DAParameterBase>(kind->findDefinition(Gain)->createParameter()));
              }),
              "Control not found. Control ID = 1");
    EXPECT_EQ(block->getControls().size(), 5u);
}

TEST_F(DeviceAbstractionTest, SetsBeforeSyncChangeTheValueButTellNobody)
{
    block->setControlValue(Gain, 3.0, DAParameterIndex(1, 1));
    EXPECT_EQ(block->getControl(Gain)->getDouble(DAParameterIndex(1, 1)), 3.0);
    // The mark is set although nobody is told, so the unsent change is not lost track of.
    EXPECT_TRUE(block->getControl(Gain)->isPending(DAParameterIndex(1, 1)));
    EXPECT_TRUE(root.events.empty());
    EXPECT_TRUE(log.empty());
}

TEST_F(DeviceAbstractionTest, SyncPushesEveryWriteElementOnceThenReportsByFlag)
{
    // Syncing goes through the owner, which reaches its block.
    amp->syncDeviceAbstractions(false);
    EXPECT_TRUE(block->isSynced());
    // 8 gain elements, mode; never trim (bit 3), nor the read control, nor the port.
    Events expected;
    // Gain is 4 by 2, and each of its 8 elements is reported by itself. With the single element of
    // mode that makes 9 events, in the order of the control ids.
    for (int i = 0; i < 8; ++i)
        expected.push_back("controlChanged Amp 9 1");
    expected.push_back("controlChanged Amp 9 2");
    EXPECT_EQ(root.events, expected);
    EXPECT_EQ(log.size(), 9u); // every report marks activity

    root.events.clear();
    // Index (3, 1) is the last element of the 4 by 2 control, as indexes start at 0.
    block->setControlValue(Gain, 5.0, DAParameterIndex(3, 1));
    block->setControlValue(Gain, 5.0, DAParameterIndex(3, 1)); // same value: nothing
    block->setControlText(Always, "2", DAParameterIndex());
    block->setControlText(Always, "2", DAParameterIndex()); // reported though unchanged
    // Trim takes the new value, as the check below shows, but leaves no event.
    block->setControlAnyValue(Never, AnyValue(1), DAParameterIndex());
    EXPECT_EQ(root.events, (Events{"controlChanged Amp 9 1", "controlChanged Amp 9 2", "controlChanged Amp 9 2"}));
    EXPECT_EQ(block->getControl(Never)->getDouble(DAParameterIndex()), 1.0);
    // A float is refused by an int control rather than rounded, while the int value above was
    // accepted.
    EXPECT_THROW(block->setControlAnyValue(Never, AnyValue(1.5f), DAParameterIndex()), BadDAParameterTypeException);
    // Y runs from 0 to 1 here, so 2 is just past the end and throws.
    EXPECT_THROW(block->setControlValue(Gain, 1.0, DAParameterIndex(0, 2)), BadDAParameterIndexException);
}

TEST_F(DeviceAbstractionTest, ReadControlsAreRequestedAndPolled)
{
    // A value from the device: no mark, and the owner keeps it to itself.
    amp->syncDeviceAbstractions(false);
    // The sync has just pushed the write controls; those events would hide whether the next set
    // reports anything.
    root.events.clear();
    block->setControlValue(Level, -20.0, DAParameterIndex(2, 0));
    EXPECT_FALSE(block->getControl(Level)->hasPending());
    EXPECT_TRUE(root.events.empty());

    log.clear();
    // Reading a read control returns the value held now and also marks that element for a fresh
    // read, so a plain get has a side effect.
    EXPECT_EQ(block->getControlAnyValue(Level, DAParameterIndex(2, 0)), AnyValue(-20.0f));
    block->requestControl(Level, DAParameterIndex(0, 0));
    block->requestControl(Gain, DAParameterIndex(0, 0)); // not a read control: ignored
    // One mark comes from the get at (2, 0) and one from the request at (0, 0).
    EXPECT_EQ(block->getControl(Level)->getPendingCount(), 2);
    EXPECT_FALSE(block->getControl(Gain)->isPending(DAParameterIndex(0, 0)));
    block->pollRequests();
    block->pollRequests(); // the marks were taken
    // The reads follow element order, not request order: (2, 0) was asked for first but is read
    // second. The second poll adds nothing.
    EXPECT_EQ(log, (Events{"activity", "activity", "read 4 [0,0]", "read 4 [2,0]"}));
    EXPECT_FALSE(block->getControl(Level)->hasPending());

    // Without an owner a synced block cannot report, nor can sync push its write elements.
    DeviceAbstractionInterface readOnly("Meter");
    // A kind with nothing but a read control has no elements to push, so its block can be synced
    // without an owner and the missing owner shows only at the next set.
    readOnly.addDefinition(std::make_unique<DAParameterDefinition<float>>(Level, "level", DAParameterBase::ReadControl,
                                                                          -100.0f, 0.0f, -100.0f, 1, 1, "", ""));
    DeviceAbstraction loose(1, "Loose", readOnly, nullptr);
    loose.sync();
    EXPECT_EQ(thrownText([&] { loose.setControlValue(Level, 1.0, DAParameterIndex()); }), "PO parent not set.");
    DeviceAbstraction unowned(2, "Unowned", *kind, nullptr);
    // This kind has write controls, so the sync itself already needs the owner.
    EXPECT_EQ(thrownText([&] { unowned.sync(); }), "PO parent not set.");
}

TEST_F(DeviceAbstractionTest, MetaValuesSizeTheControls)
{
    block->setMeta("channels", AnyValue(8.9));
    block->applyMetaDimensions();
    // The fraction is cut off, not rounded: 8.9 gives 8.
    EXPECT_EQ(block->getControl(Level)->getSizeX(), 8u);
    EXPECT_EQ(block->getControl(Gain)->getElementCount(), 8u); // fixed size: untouched
    // An empty map also removes the value that came from the kind, so the size does not fall back
    // to the default 3.
    block->setMetaMap({});
    block->applyMetaDimensions();
    EXPECT_EQ(block->getControl(Level)->getSizeX(), 1u); // a missing key gives 1
    // Sizes that are no count give one element rather than a wrapped size.
    for (double odd : {-5.0, std::nan(""), 0.0}) {
        // C++ leaves the conversion of -5.0 or NaN to an unsigned type undefined, so the result 1
        // cannot be left to a plain cast. Zero converts well but would leave the control without
        // elements.
        block->setMeta("channels", AnyValue(odd));
        block->applyMetaDimensions();
        EXPECT_EQ(block->getControl(Level)->getElementCount(), 1u) << odd;
    }
    block->applyMeta({{"channels", AnyValue(2u)}, {"label", AnyValue(MString("amp"))}});
    // The loop left channels in the map; giving it again does not store it twice, so two keys
    // remain.
    EXPECT_EQ(block->getMeta().size(), 2u);
}

TEST_F(DeviceAbstractionTest, TheBlockRecordRoundTripsAndRefusesRepeatedIds)
{
    // The block is not synced, so this set leaves a pending mark that the record has to carry as
    // well.
    block->setControlValue(Gain, 7.0, DAParameterIndex(2, 1));
    block->setMeta("label", AnyValue(MString("left")));
    MemoryStream stream;
    block->writeToStream(stream);
    const std::vector<unsigned char> bytes = stream.getData();

    // The kind has no definitions, so whatever controls the copy ends up with must come from the
    // stream.
    DeviceAbstractionInterface empty("Amp");
    DeviceAbstraction copy(9, "", empty, nullptr);
    copy.readFromStream(stream);
    // The reader must use up exactly what the writer produced, or records written one after
    // another would run into each other.
    EXPECT_EQ(stream.getPosition(), stream.size());
    EXPECT_EQ(copy.getName(), "Amp 1");
    EXPECT_EQ(copy.getTypeName(), "Amp");
    EXPECT_EQ(copy.getControls().size(), 5u);
    EXPECT_EQ(copy.getReadControls().count(Level), 1u);
    EXPECT_EQ(copy.getControl(Gain)->getDouble(DAParameterIndex(2, 1)), 7.0);
    EXPECT_TRUE(copy.getControl(Gain)->isPending(DAParameterIndex(2, 1)));
    EXPECT_EQ(copy.getControl(Always)->getFlags(), DAParameterBase::ReportEverySet);
    EXPECT_EQ(copy.getMeta(), block->getMeta());
    MemoryStream again;
    copy.writeToStream(again);
    // Writing the copy again and comparing the bytes also covers fields that no check above looks
    // at.
    EXPECT_EQ(again.getData(), bytes);

    // Two controls of one id: refused, with the controls read before kept.
    DeviceAbstractionInterface single("One");
    single.addDefinition(std::make_unique<DAParameterDefinition<int>>(6, "x", 0, 0, 1, 0, 1, 1, "", ""));
    DeviceAbstraction one(1, "One", single, nullptr);
    MemoryStream twice;
    // The record is put together by hand because a block refuses a second control with the same id
    // and so could never write this one. It holds the control count, two names, then id, type and
    // content for each control.
    twice.writeUInt(2);
    twice.writeString("One");
    twice.writeString("One");
    for (int i = 0; i < 2; ++i) {
        twice.writeUInt(6);
        twice.writeUChar(one.getControl(6)->getType());
        one.getControl(6)->write(twice);
    }
    twice.writeUInt(0);
    DeviceAbstraction target(1, "", empty, nullptr);
    EXPECT_EQ(thrownText([&] { target.readFromStream(twice); }), "Control not found. Control ID = 6");
    EXPECT_EQ(target.getControls().size(), 1u);

    // A short record fails with the stream's error.
    MemoryStream cut;
    // Half of a valid record ends somewhere inside it, and the read must throw instead of filling
    // up with made-up values.
    cut.write(bytes.data(), static_cast<std::uint32_t>(bytes.size() / 2));
    DeviceAbstraction partial(1, "", empty, nullptr);
    EXPECT_THROW(partial.readFromStream(cut), ModelStreamReadException);
}

TEST(DeviceAbstractionFactory, SystemKindsByDefaultAndReplacementByTypeName)
{
    DeviceAbstractionFactory factory;
    std::unique_ptr<DeviceAbstraction> sinks = factory.create("SystemSinks", 4, "Sinks", nullptr, nullptr, {});
    EXPECT_EQ(sinks->getTypeName(), "SystemSinks");
    EXPECT_EQ(sinks->getId(), 4u);
    // The system kinds are there without any registration by the caller.
    EXPECT_EQ(sinks->findControlId("i_sinks"), 1u);
    EXPECT_EQ(factory.getInterface("SystemSources").getTypeName(), "SystemSources");

    // A kind registered under a name replaces the earlier one.
    auto replacement = std::make_unique<DeviceAbstractionInterface>("SystemSinks");
    replacement->addInPort(7, "other", 0, "", "");
    // The address is taken before the move, since the unique_ptr is null afterwards. Comparing it
    // shows that the factory hands out this very object.
    const DeviceAbstractionInterface* registered = replacement.get();
    factory.registerInterface(std::move(replacement));
    EXPECT_EQ(&factory.getInterface("SystemSinks"), registered);
    EXPECT_EQ(factory.create("SystemSinks", 1, "S", nullptr, nullptr, {})->findControlId("other"), 7u);
    // Registering the defaults again replaces a kind of the same name too, so a replacement for a
    // system kind has to be registered after this call.
    factory.registerDefaultInterfaces();
    EXPECT_EQ(factory.create("SystemSinks", 1, "S", nullptr, nullptr, {})->findControlId("i_sinks"), 1u);

    EXPECT_EQ(thrownText([&] { factory.create("Reverb", 1, "R", nullptr, nullptr, {}); }),
              "Unknown device abstraction type = Reverb");
    // An empty name is looked up like any other, and the message simply ends after the equals
    // sign.
    EXPECT_EQ(thrownText([&] { factory.getInterface(""); }), "Unknown device abstraction type = ");
}

TEST(DeviceAbstraction, TheMembersMetaComesOverTheKinds)
{
    DA_SystemSinksInterface sinks;
    DeviceAbstractionDefinition member(nullptr, 3, "SystemSinks", "Out");
    member.setMeta("channels", AnyValue(8u));
    member.setMeta("label", AnyValue(MString("main")));
    // The block starts with the kind's meta values and lets those of the member win. It keeps a
    // pointer to the member, which therefore has to live as long as the block.
    DeviceAbstraction block(3, "Out", sinks, &member);
    EXPECT_EQ(block.getMember(), &member);
    EXPECT_EQ(block.getMeta().at("channels").get<unsigned int>(), 8u);
    EXPECT_EQ(block.getMeta().at("label").get<MString>(), "main");
    block.applyMetaDimensions();
    EXPECT_EQ(block.getControl(1)->getElementCount(), 8u);
    // Index 7 is the last of the eight elements, so this also shows that the new size can be used
    // to its end.
    EXPECT_EQ(block.getControl(1)->getText(DAParameterIndex(7, 0)), "-");
    // The hooks of the base leave numbers as they are.
    EXPECT_EQ(block.convertToFS(0.25), 0.25);
    EXPECT_EQ(block.convertFromFS(-3.0), -3.0);
    EXPECT_EQ(thrownText([&] { block.getParent(); }), "PO parent not set.");
}

TEST_F(DeviceAbstractionTest, AdoptedBlocksTakeTheirOwnIdOrTheFirstFreeOneFrom0x80000000)
{
    auto fixed = std::make_unique<DeviceAbstraction>(4, "Fixed", *kind, nullptr);
    // The return value is the id under which the block was filed, here its own id 4.
    EXPECT_EQ(main->adoptDeviceAbstraction(fixed.get(), true), 4u);
    EXPECT_TRUE(fixed->isOwnedBy(main));
    // The owner now deletes the block, so the unique_ptr lets go. release() only returns the
    // pointer, so it does not matter which argument is evaluated first.
    EXPECT_EQ(main->getDeviceAbstractionByName("Fixed"), fixed.release());
    // The first block without a fixed id gets 0x80000000. The second finds that taken and gets the
    // next one, even though both have the same name.
    for (std::uint32_t expected : {0x80000000u, 0x80000001u}) {
        auto free = std::make_unique<DeviceAbstraction>(DeviceAbstractionDefinition::FreeId, "Free", *kind, nullptr);
        EXPECT_EQ(main->adoptDeviceAbstraction(free.get(), true), expected);
        free.release();
    }
}

} // namespace
} // namespace ModelObjectTest
