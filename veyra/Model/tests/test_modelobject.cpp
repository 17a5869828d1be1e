// The model object: look-ups by name and id, the rights rule, tree changes and the relays
// that carry every change up to the root.
#include "modelobject_test_support.h"

#include "definitions/daparameterdefinition.h"
#include "definitions/membergroup.h"
#include "definitions/modelobjectstructure.h"
#include "definitions/parameterdefinition.h"
#include "exception_test_support.h"
#include "objects/device.h"
#include "objects/execcommand.h"
#include "parameters/attribute.h"
#include "parameters/daparameterbase.h"
#include "runtime/scriptmanager.h"
#include "runtime_test_support.h"
#include "values/scopedcontext.h"
#include "values/veyraexception.h"

#include <gtest/gtest.h>

#include <functional>

namespace ModelObjectTest {
namespace {

using Events = std::vector<std::string>;
// The rights tables below write these bits as plain numbers: read is 1, write is 2, so 3 means
// both.
constexpr std::uint32_t ReadRight = Rights::Read;
constexpr std::uint32_t WriteRight = Rights::Write;
using ParameterTest::DefinitionSpec;
using ParameterTest::TestDefinition;

using VeyraTest::thrownText;

// root (0) -> Main (1) -> PEQ (2) -> Band (3), each owning the next.
class TreeTest : public ::testing::Test {
protected:
    // Attaching reports to the root, so the events of the set-up are cleared at the end. Tests
    // compare the complete event list and would otherwise see three additions they did not cause.
    void SetUp() override
    {
        main = attachNew(&root, 1, "Main");
        peq = attachNew(main, 2, "PEQ");
        band = attachNew(peq, 3, "Band");
        root.events.clear();
    }

    // Passes the fixture's own definitions along, so a parameter made here can rely on its
    // definition until the tree is gone.
    ParameterBase* addIntParameter(ModelObject* object, std::uint16_t id, const std::string& name,
                                   std::uint32_t flags = ParameterFlags::Default)
    {
        return ModelObjectTest::addIntParameter(definitions, object, id, name, flags);
    }

    // Declared first, so the definitions outlive the parameters the tree deletes.
    IntDefinitions definitions;
    RecordingRoot root;
    // These three are borrowed pointers into the tree that root owns. A test that removes an
    // object must not use its pointer, or those of its descendants, afterwards.
    ModelObject* main = nullptr;
    ModelObject* peq = nullptr;
    ModelObject* band = nullptr;
};

// The object directly below the root is the top object. Its path is a bare slash, and its name
// does not appear in the paths of its descendants.
TEST_F(TreeTest, PathsStartAtTheTopObject)
{
    EXPECT_EQ(main->getPath(), "/");
    EXPECT_EQ(peq->getPath(), "/PEQ");
    EXPECT_EQ(band->getPath(), "/PEQ/Band");
    // An object without a parent is not treated as the top object: its own name stays in the path.
    auto loose = makeObject(5, "Loose");
    EXPECT_EQ(loose->getPath(), "/Loose");
    addIntParameter(band, 4, "Gain");
    EXPECT_EQ(band->getParameterPath(4), "/PEQ/Band/Gain");
    addIntParameter(main, 4, "Level");
    // For a parameter of the top object the slash must not be doubled: the result is "/Level", not
    // "//Level".
    EXPECT_EQ(main->getParameterPath(4), "/Level");
}

TEST_F(TreeTest, ChildrenAreFoundByIdAndByName)
{
    EXPECT_EQ(main->getObject(2, internalCaller), peq);
    EXPECT_EQ(main->getObject("PEQ", internalCaller), peq);
    EXPECT_TRUE(main->hasObject("PEQ", internalCaller));
    EXPECT_FALSE(main->hasObject("Band", internalCaller)); // a grandchild is not a child
    // findObject answers a miss with a null pointer, where getObject throws; a caller chooses
    // between them by whether a miss is an error.
    EXPECT_EQ(main->findObject("PEQ", internalCaller), peq);
    EXPECT_EQ(main->findObject("Band", internalCaller), nullptr);
    EXPECT_EQ(thrownText([&] { main->getObject(9, internalCaller); }), "Object not found. Object id = 9");
    EXPECT_EQ(thrownText([&] { main->getObject("Nope", internalCaller); }), "Object not found. Object id = Nope");
    // The 77 put in beforehand must vanish: the list is replaced, not appended to.
    std::vector<std::uint32_t> ids{77};
    main->listObjectIds(ids, internalCaller);
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{2}));
    EXPECT_EQ(peq->getParent(), main);
    // The root answers null, whereas an ordinary object that was never attached throws. Code that
    // climbs the tree has to handle both ends.
    EXPECT_EQ(root.getParent(), nullptr);
    auto loose = makeObject(5, "Loose");
    EXPECT_EQ(thrownText([&] { loose->getParent(); }), "PO parent not set.");
}

// Asking by id alternately for 4 and 9 makes each look-up follow one for a different parameter, so
// an answer kept from the previous call would show up as the wrong pointer.
TEST_F(TreeTest, ParametersAreFoundByIdAndNameThroughTheCache)
{
    ParameterBase* gain = addIntParameter(peq, 4, "Gain");
    ParameterBase* q = addIntParameter(peq, 9, "Q");
    for (int round = 0; round < 2; ++round) { // the second round answers from the cache
        EXPECT_EQ(peq->getParameter(4, internalCaller), gain);
        EXPECT_EQ(peq->getParameter(9, internalCaller), q);
    }
    EXPECT_EQ(peq->getParameter("Q", internalCaller), q);
    EXPECT_EQ(peq->getParameterId("Gain", internalCaller), 4);
    // The true argument turns a miss into a null pointer; the overload without it throws.
    EXPECT_EQ(peq->getParameter("Nope", true, internalCaller), nullptr);
    EXPECT_EQ(thrownText([&] { peq->getParameter("Nope", internalCaller); }),
              "Parameter not found. Parameter name = Nope");
    EXPECT_EQ(thrownText([&] { peq->getParameter(std::uint16_t(5), internalCaller); }),
              "Parameter not found. Parameter id = 5");
    EXPECT_EQ(thrownText([&] { peq->getParameterId("Nope", internalCaller); }),
              "Parameter not found. Parameter name = Nope");
    std::vector<std::uint16_t> ids;
    peq->listParameterIds(ids, internalCaller);
    EXPECT_EQ(ids, (std::vector<std::uint16_t>{4, 9}));

    // A miss after a hit must not keep answering with the cached parameter.
    EXPECT_FALSE(peq->hasParameter(std::uint16_t(5), internalCaller));
    // After the miss on 5, an id that exists must be found again, so a failed look-up may not
    // spoil the ones that follow.
    EXPECT_TRUE(peq->hasParameter(std::uint16_t(9), internalCaller));
}

TEST_F(TreeTest, DuplicateIdsAndNamesAreRefusedWithoutChangingTheObject)
{
    addIntParameter(peq, 4, "Gain");
    // This definition is local to the test. The parameters made from it are declared later, so
    // they are destroyed before it.
    DefinitionSpec spec{"tavrin.common.number"};
    auto definition = ParameterTest::makeDefinition<int>(peq, spec, 0, 10, 0, 0);
    // The unique_ptr keeps ownership because the add is expected to fail. If the object kept a
    // refused parameter, it would be deleted twice.
    std::unique_ptr<ParameterBase> sameId(definition->createParameter(4, "Other", ""));
    EXPECT_EQ(thrownText([&] { peq->addParameter(sameId.get(), "Other"); }),
              "Parameter already exists. Parameter id = 4");
    // The overload without an index name has to make the same check on the id.
    EXPECT_EQ(thrownText([&] { peq->addParameter(sameId.get()); }), "Parameter already exists. Parameter id = 4");
    std::unique_ptr<ParameterBase> sameName(definition->createParameter(6, "Gain", ""));
    EXPECT_EQ(thrownText([&] { peq->addParameter(sameName.get(), "Gain"); }),
              "Parameter already exists. Parameter name = Gain");
    // Id 6 was free and only the name clashed, so this shows that a refusal for the name does not
    // leave the id registered. "Other" is the reverse case: free name, taken id.
    EXPECT_FALSE(peq->hasParameter(std::uint16_t(6), internalCaller));
    EXPECT_FALSE(peq->hasParameter("Other", internalCaller));

    // Attributes share the one name index with parameters.
    auto clash = std::make_unique<Attribute<int>>(7, "Gain", 0, 1, 0, nullptr);
    // The id 7 is free among the attributes, so the clash is in the name alone and is reported
    // with the parameter text.
    EXPECT_EQ(thrownText([&] { peq->addAttribute(clash.get()); }), "Parameter already exists. Parameter name = Gain");
    EXPECT_FALSE(peq->hasAttribute(std::uint16_t(7)));
    auto first = std::make_unique<Attribute<int>>(7, "Order", 0, 8, 2, nullptr);
    // On success the object takes ownership, hence release here and get in the calls that must be
    // refused.
    peq->addAttribute(first.release());
    auto sameAttributeId = std::make_unique<Attribute<int>>(7, "Slope", 0, 8, 2, nullptr);
    EXPECT_EQ(thrownText([&] { peq->addAttribute(sameAttributeId.get()); }),
              "Duplicate attribute found. Attrib id = 7");
    // The attribute id is the clash this time, and the new name "Slope" must not stay behind in
    // the index.
    EXPECT_FALSE(peq->hasAttribute("Slope"));
    // Neither may a child take a member's name.
    auto named = makeObject(40, "Gain");
    // A name already taken is reported with the "Object not found" text, which here carries the
    // name that clashed.
    EXPECT_EQ(thrownText([&] { ModelObject::attachObject(peq, named.get(), false); }),
              "Object not found. Object id = Gain");
    // The refused child must not keep a parent link, since the test still owns it and deletes it.
    EXPECT_FALSE(named->hasParent());
}

TEST_F(TreeTest, AttributesByIdAndName)
{
    peq->addAttribute(new Attribute<int>(12, "Bands", 1, 16, 4, nullptr));
    addIntParameter(peq, 4, "Gain");
    EXPECT_EQ(peq->getAttributeId("Bands"), 12);
    EXPECT_EQ(peq->getAttribute(12)->getValue(), AnyValue(4));
    EXPECT_TRUE(peq->hasAttribute("Bands"));
    EXPECT_TRUE(peq->hasAttribute(std::uint16_t(12)));
    // "Gain" is in the shared name index but as a parameter, so the look-up has to check the kind
    // of the entry as well as the name.
    EXPECT_FALSE(peq->hasAttribute("Gain"));
    // A look-up by name has no id to report, so the text shows 0. The look-up by id below names
    // the id that was asked for.
    EXPECT_EQ(thrownText([&] { peq->getAttributeId("Gain"); }), "Attribute not found. Attrib id = 0");
    EXPECT_EQ(thrownText([&] { peq->getAttribute(13); }), "Attribute not found. Attrib id = 13");
    EXPECT_TRUE(peq->setAttribute(12, AnyValue(6), internalCaller)); // the root answers the relay
    EXPECT_EQ(peq->getAttribute(12)->getValue(), AnyValue(6));
    // The value was set once, and one event with the object's name and the attribute id reached
    // the root.
    EXPECT_EQ(root.events, (Events{"attributeChanged PEQ 12"}));
}

TEST_F(TreeTest, NamelessParametersAreNamedByTheStructure)
{
    // A class whose structure names its parameters: one band of "Gain" at id 20.
    ModelObjectStructure structure(nullptr);
    // With this switch the names come from the structure and not from the name index, which is why
    // the look-ups below give different answers for the same name.
    structure.setNamelessParameters(true);
    auto bands = std::make_unique<MemberGroup>(nullptr, MemberGroup::PerBand, 0, "Band", "", "", StartDelta(20, 1),
                                               StartDelta(), StartDelta(0, 0), StartDelta(0, 0));
    bands->setCount(1);
    auto gain = std::make_unique<ParameterDefinition<int>>(nullptr);
    gain->init(nullptr, 0, "", "Gain", "", 0x10000, 7, AnyValue(0), AnyValue(10), AnyValue(0), AnyValue(1));
    // Ownership moves inwards: the group takes the definition and the structure then takes the
    // group. Neither local pointer may be used after its move.
    bands->addChild(std::move(gain));
    structure.addChild(std::move(bands));
    // No parameter is added by hand; the object builds them from the structure, so the list below
    // holds the single id 20.
    auto object = makeObject(8, "Nameless", &structure);
    std::vector<std::uint16_t> ids;
    object->listParameterIds(ids, internalCaller);
    EXPECT_EQ(ids, (std::vector<std::uint16_t>{20}));
    // The name is put together from the group's name, the band number counted from 1 and the
    // parameter's own name.
    EXPECT_EQ(object->getParameter(20, internalCaller)->getName(), "Band 1 Gain");
    // getParameterId and hasParameter resolve the generated name through the structure, and so
    // does getVariable below.
    EXPECT_EQ(object->getParameterId("Band 1 Gain", internalCaller), 20);
    EXPECT_TRUE(object->hasParameter("Band 1 Gain", internalCaller));
    // Not in the name index: the by-name parameter look-up does not see it.
    EXPECT_EQ(object->getParameter("Band 1 Gain", true, internalCaller), nullptr);
    std::string name;
    object->getParameterName(20, name, internalCaller);
    EXPECT_EQ(name, "Band 1 Gain");
    EXPECT_EQ(object->getVariable("Band 1 Gain"), AnyValue(0));
    // The group has a count of 1, so the name for a second band matches nothing and fails like any
    // unknown name.
    EXPECT_EQ(thrownText([&] { object->getParameterId("Band 2 Gain", internalCaller); }),
              "Parameter not found. Parameter name = Band 2 Gain");
}

TEST(NameIndex, ShorterNamesFirstThenBytewise)
{
    // Length is compared before content: "Z" has one byte and sorts before "AA" with two, although
    // Z is the larger letter. Code that walks the index must not expect alphabetical order.
    NameIndexOrder less;
    EXPECT_TRUE(less("Z", "AA"));
    EXPECT_FALSE(less("AA", "Z"));
    EXPECT_TRUE(less("AB", "AC"));
    // The byte 0xC3 is 195 unsigned but -61 as a signed char, while the tilde is 126. A signed
    // comparison would turn the order round.
    EXPECT_TRUE(less("A~", "A\xC3")); // bytes compare unsigned
    // A name must not sort before itself, as ordered containers and binary searches need a strict
    // order.
    EXPECT_FALSE(less("AB", "AB"));

    auto object = makeObject(4, "Obj");
    std::vector<ModelObject*> kept;
    // The names differ in length and arrive unsorted; the index order would be Q, Gain, Mute,
    // Frequency. The ids run from 10 to 13, as the size is read before each push.
    for (const char* name : {"Gain", "Q", "Frequency", "Mute"})
        kept.push_back(attachNew(object.get(), static_cast<std::uint32_t>(10 + kept.size()), name));
    NameEntry entry = object->lookupMember("Q", internalCaller);
    EXPECT_EQ(entry.getKind(), NameEntry::Object);
    EXPECT_EQ(entry.getObject(), kept[1]);
    // An entry knows what kind of member it holds. Asking for another kind throws and does not
    // hand out a wrongly typed pointer.
    EXPECT_EQ(thrownText([&] { entry.getParameter(); }), "Bad type");
    // A miss yields an empty entry and no exception, so callers have to test the result; the empty
    // entry itself throws when asked for an object.
    EXPECT_EQ(object->lookupMember("Nope", internalCaller), NameEntry());
    EXPECT_EQ(thrownText([&] { NameEntry().getObject(); }), "Bad type");
}

// ---- rights ----

struct RightsCase {
    // Label shown when a row fails.
    const char* name;
    std::uint32_t parentRights; // the parent's effective rights for user 3
    // grant and deny go into the object's own table; together with parentRights they are the three
    // inputs of the rule under test.
    std::uint32_t grant;
    std::uint32_t deny;
    std::uint32_t expected;
};

// The rule is (parent and not deny) or grant. For "grant read, deny write": 3 without 2 leaves 1,
// and adding 1 keeps 1. For "grant beats deny": 3 without 2 leaves 1, and granting 2 gives 3
// again.
TEST_F(TreeTest, EffectiveRightsAreParentAndNotDenyOrGrant)
{
    const std::vector<RightsCase> cases = {
        {"inherits", 3, 0, 0, 3},         {"deny write", 3, 0, 2, 1}, {"grant read, deny write", 3, 1, 2, 1},
        {"grant beats deny", 3, 2, 2, 3}, {"grant only", 1, 2, 2, 3}, {"grant without parent", 0, 2, 0, 2},
        {"deny all", 3, 0, 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RightsTable parentTable;
        parentTable.setRightsEntry(3, c.parentRights, 0, 0);
        // PEQ is reused for each row, so its own table is reset first; otherwise entries of the
        // previous row could take part.
        peq->getOwnRights().resetRights();
        peq->getOwnRights().setRightsEntry(3, 0, c.grant, c.deny);
        // The parent's table is passed in directly, so the case does not depend on what Main holds
        // at the time.
        peq->propagateRights(parentTable);
        const auto user3 = userAddress(3);
        EXPECT_EQ(peq->getRights(user3), c.expected);
        EXPECT_EQ(peq->hasRights(user3, ReadRight), (c.expected & 1) != 0);
        // Asking for two rights at once demands both: with an expected value of 1 or 2 this must
        // be false.
        EXPECT_EQ(peq->hasRights(user3, ReadRight | WriteRight), c.expected == 3);
        // The child inherits the result unchanged (its own table names nobody but 0 and 1).
        EXPECT_EQ(band->getRights(user3), c.expected);
    }
}

TEST_F(TreeTest, LibraryAndTheObjectItselfAlwaysPassUnknownUsersNever)
{
    // User 1 is the user behind internalCaller. Denying it everything, both in the incoming table
    // and in the object's own, leaves no table entry that could let it pass.
    RightsTable denyAll;
    denyAll.setRightsEntry(1, 0, 0, 0xffff);
    main->getOwnRights().setRightsEntry(1, 0, 0, 0xffff);
    main->propagateRights(denyAll);
    // The effective table does say 0, so the passes that follow come from the check itself and not
    // from the table.
    EXPECT_EQ(main->getEffectiveRights().getRights(1, 0xffff), 0u);
    EXPECT_TRUE(main->hasRights(internalCaller, ReadRight | WriteRight));
    EXPECT_EQ(main->getRights(userAddress(1)), 0xffffu);
    // The object's own address, whatever user it carries.
    EXPECT_TRUE(peq->hasRights(userAddress(7, 2), WriteRight));
    // The address carries object id 2, which is PEQ's own, and that alone gives the full mask; the
    // same user 7 at object 3 gets nothing.
    EXPECT_EQ(peq->getRights(userAddress(7, 2)), 0xffffu);
    EXPECT_FALSE(peq->hasRights(userAddress(7, 3), ReadRight));
    // A user past the end of the table has nothing.
    EXPECT_EQ(peq->getRights(userAddress(500)), 0u);
    EXPECT_FALSE(peq->hasRights(userAddress(500), ReadRight));
    // Asking for no rights passes even for an unknown user, because no requested bit is missing.
    EXPECT_TRUE(peq->hasRights(userAddress(500), 0));
}

TEST_F(TreeTest, AHiddenMemberAnswersLikeAMissingOne)
{
    addIntParameter(peq, 4, "Gain");
    // The command belongs to the test and is only registered with the object by address.
    ExecCommand bump(peq);
    bump.setName("bump");
    peq->addCommand(&bump);
    RightsTable parentTable;
    // User 3 arrives with read on Main, and PEQ's own deny then removes it. PEQ's table is changed
    // after Main was propagated, so the rights must be propagated to PEQ again before they take
    // effect.
    parentTable.setRightsEntry(3, ReadRight, 0, 0);
    main->propagateRights(parentTable);
    peq->getOwnRights().setRightsEntry(3, 0, 0, ReadRight); // user 3 may see Main, not PEQ
    peq->propagateRights(main->getEffectiveRights());
    const auto user3 = userAddress(3);

    // The texts are the same as for a member that does not exist, so the answer does not tell the
    // user that something is hidden.
    EXPECT_EQ(thrownText([&] { main->getObject("PEQ", user3); }), "Object not found. Object id = PEQ");
    EXPECT_EQ(thrownText([&] { main->getObject(2, user3); }), "Object not found. Object id = 2");
    EXPECT_FALSE(main->hasObject("PEQ", user3));
    EXPECT_FALSE(main->hasObject(2, user3));
    EXPECT_EQ(main->findObject("PEQ", user3), nullptr);
    std::vector<std::uint32_t> ids;
    main->listObjectIds(ids, user3);
    EXPECT_TRUE(ids.empty());
    EXPECT_EQ(main->lookupMember("PEQ", user3), NameEntry());
    // The same question from the internal caller succeeds, which shows that the object was hidden
    // and not lost.
    EXPECT_TRUE(main->hasObject("PEQ", internalCaller));

    EXPECT_EQ(thrownText([&] { peq->getParameter(std::uint16_t(4), user3); }), "Parameter not found. Parameter id = 4");
    EXPECT_EQ(thrownText([&] { peq->getParameter("Gain", user3); }), "Parameter not found. Parameter name = Gain");
    EXPECT_EQ(thrownText([&] { peq->getParameterId("Gain", user3); }), "Parameter not found. Parameter name = Gain");
    EXPECT_FALSE(peq->hasParameter(std::uint16_t(4), user3));
    EXPECT_FALSE(peq->hasParameter("Gain", user3));
    EXPECT_EQ(peq->lookupMember("Gain", user3), NameEntry());
    EXPECT_EQ(thrownText([&] { peq->getCommand("bump", user3); }), "Command not found : bump");
    EXPECT_FALSE(peq->hasCommand("bump", user3));
    // getCommands adds to the map it is given, so the entry "keep" stays. listParameterIds below
    // replaces its list, so the 1 put in beforehand disappears.
    std::map<std::string, ExecCommand*> commands{{"keep", nullptr}};
    peq->getCommands(commands, user3);
    EXPECT_EQ(commands.size(), 1u);
    std::vector<std::uint16_t> parameterIds{1};
    peq->listParameterIds(parameterIds, user3);
    EXPECT_TRUE(parameterIds.empty());
    // Changing an attribute is the exception to the hiding: the refusal is stated openly as a
    // security exception.
    EXPECT_EQ(thrownText([&] { peq->setAttribute(0, AnyValue(1), user3); }),
              "Security exception : User cannot change attribute");

    // The parameter itself refuses the user as well: its owner's rights decide.
    ParameterBase* gain = peq->getParameter(std::uint16_t(4), internalCaller);
    // A caller that already holds the pointer does not get round the look-ups above: reading the
    // value checks the user again.
    EXPECT_THROW(gain->getAnyValue(user3, false, false), SecurityException);
    EXPECT_EQ(gain->getAnyValue(internalCaller, false, false), AnyValue(10));
}

TEST_F(TreeTest, UserRightsFromSettingsNameUsersOfTheDevice)
{
    UsersTable users;
    // The key of the table is the user id, while the settings below name users by text; the device
    // supplies the translation between the two.
    users.emplace(0, User("guest"));
    users.emplace(1, User("administrator"));
    users.emplace(4, User("engineer"));
    Device device(nullptr, 9, "QuentaRoot", "Dev");
    device.setUsers(&users);
    // Declared after the device, so the object is destroyed first and its device pointer stays
    // valid for its whole life.
    auto object = makeObject(20, "Amp");
    object->setDevice(&device);
    // Only "engineer" matches a user. "nobody" is unknown and "Engineer" differs in case, and both
    // are passed over without an error.
    object->applyUserRights({{"engineer", {0, 3, 0}}, {"nobody", {0, 3, 0}}, {"Engineer", {0, 1, 0}}});
    // The size is the highest user id plus one: id 4 gives 5.
    EXPECT_EQ(object->getOwnRights().size(), 5u);
    EXPECT_EQ(object->getOwnRights().entry(4), (RightsEntry{0, 3, 0}));
    // A grant takes effect where the parent's table reaches the user.
    object->propagateRights(RightsTable());
    // An empty parent table does not reach user 4, so the grant in the object's own table has no
    // effect yet.
    EXPECT_FALSE(object->hasRights(userAddress(4), ReadRight));
    RightsTable parentTable;
    // An entry with no rights is enough to bring user 4 into the table; the grant of 3 then gives
    // read and write.
    parentTable.setRightsEntry(4, 0, 0, 0);
    object->propagateRights(parentTable);
    EXPECT_TRUE(object->hasRights(userAddress(4), ReadRight | WriteRight));
    EXPECT_FALSE(object->hasRights(userAddress(0), ReadRight));
}

TEST_F(TreeTest, AHighUserIdCostsOneEntryPerTableNotOnePerIdBelowIt)
{
    // Rights for user 65535 on the top object used to grow every descendant's effective table
    // to 65536 entries: 1,000 children took some 760 MB.
    for (std::uint32_t i = 0; i < 1000; ++i)
        attachNew(peq, 100 + i, "Child" + std::to_string(i));
    RightsTable parentTable;
    parentTable.setRightsEntry(65535, ReadRight, 0, 0);
    // The own table grants write while the incoming one gives read, so the effective entry for
    // user 65535 must combine both on the way down.
    main->getOwnRights().setRightsEntry(65535, 0, WriteRight, 0);
    main->propagateRights(parentTable);

    std::vector<std::uint32_t> ids;
    peq->listObjectIds(ids, internalCaller);
    std::size_t stored = 0;
    for (std::uint32_t id : ids) {
        ModelObject* child = peq->getObject(id, internalCaller);
        stored += child->getEffectiveRights().storedEntryCount();
        // size still counts up to the highest id, 65535 plus one, however few entries are stored.
        // Memory use has to be judged by storedEntryCount.
        EXPECT_EQ(child->getEffectiveRights().size(), 65536u);
    }
    EXPECT_EQ(ids.size(), 1001u); // Band and the thousand
    // An average of three entries per child, 3003 in total, is the limit. Storing every id would
    // be more than 65 million.
    EXPECT_LE(stored, 3 * ids.size());
    ModelObject* last = peq->getObject(1099, internalCaller);
    EXPECT_TRUE(last->hasRights(userAddress(65535), ReadRight | WriteRight));
    // The neighbouring id has no stored entry and must read as having no rights.
    EXPECT_FALSE(last->hasRights(userAddress(65534), ReadRight));
    // The result is folded into the first field, 1 or 2 giving 3, with grant and deny at zero:
    // children inherit a finished value and not the grant again.
    EXPECT_EQ(last->getEffectiveRights().entry(65535), (RightsEntry{ReadRight | WriteRight, 0, 0}));
}

TEST_F(TreeTest, ReattachingRecomputesRightsDownTheSubtree)
{
    // User 6 is known to Main but not to the island, so any right the leaf gets later must come
    // from the attaching.
    RightsTable parentTable;
    parentTable.setRightsEntry(6, ReadRight, 0, 0);
    main->propagateRights(parentTable);
    auto island = makeObject(30, "Island");
    // The leaf is attached while the island stands alone, so attaching the island has to reach
    // past the island itself.
    ModelObject* leaf = attachNew(island.get(), 31, "Leaf");
    EXPECT_FALSE(leaf->hasRights(userAddress(6), ReadRight));
    ModelObject::attachObject(main, island.get(), true);
    // Released only after the attach has returned: had it thrown, the unique_ptr would still own
    // the island and delete it.
    ModelObject* attached = island.release();
    EXPECT_EQ(leaf->getParent(), attached);
    EXPECT_TRUE(leaf->hasRights(userAddress(6), ReadRight));
    EXPECT_EQ(main->getObject("Island", internalCaller), attached);
}

// ---- tree changes ----

TEST_F(TreeTest, AttachRefusesTakenIdsNamesAndForeignChildren)
{
    auto sameId = makeObject(2, "Other");
    EXPECT_EQ(thrownText([&] { ModelObject::attachObject(main, sameId.get(), false); }),
              "Object not found. Object id = 2");
    auto sameName = makeObject(7, "PEQ");
    EXPECT_EQ(thrownText([&] { ModelObject::attachObject(main, sameName.get(), false); }),
              "Object not found. Object id = PEQ");
    // Band already belongs to PEQ. An object has one parent at a time, so the attach is refused
    // and does not move it.
    EXPECT_EQ(thrownText([&] { ModelObject::attachObject(main, band, false); }), "PO parent already set.");
    EXPECT_EQ(band->getParent(), peq);
    std::vector<std::uint32_t> ids;
    main->listObjectIds(ids, internalCaller);
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{2}));
    // None of the three refusals may report an addition, and the id list above shows that none
    // left a trace in the children.
    EXPECT_TRUE(root.events.empty());

    ModelObject* added = attachNew(peq, 4, "Shelf");
    EXPECT_EQ(root.events, (Events{"objectAdded Shelf"}));
    EXPECT_EQ(added->getPath(), "/PEQ/Shelf");
}

TEST_F(TreeTest, RemovingATreeReportsTheDeepestRemovalsFirst)
{
    // With the extra leaf the removed branch is three levels deep, which makes the order of the
    // reports visible.
    attachNew(band, 5, "Leaf");
    root.events.clear();
    main->removeObject(2);
    // Children go before their parent, so the root hears of a removal while the objects above the
    // removed one are still to come. A listener that keeps its own tree can take it down in this
    // order.
    EXPECT_EQ(root.events, (Events{"objectRemoved Leaf", "objectRemoved Band", "objectRemoved PEQ"}));
    EXPECT_FALSE(main->hasObject(2, internalCaller));
    EXPECT_FALSE(main->hasObject("PEQ", internalCaller));
    // A second removal throws and is not ignored; the id was given up together with the object.
    EXPECT_EQ(thrownText([&] { main->removeObject(2); }), "Object not found. Object id = 2");
    // The name is free again.
    EXPECT_EQ(attachNew(main, 2, "PEQ")->getPath(), "/PEQ");
}

TEST_F(TreeTest, RenumberMovesTheChildAndTellsTheRoot)
{
    ModelObject* gate = attachNew(main, 5, "Gate");
    root.events.clear();
    // Gate passes at its own address, id 5. This is the state that the renumbering below has to
    // carry over to the new id.
    EXPECT_TRUE(gate->hasRights(LocalObjectAddress(5), WriteRight));
    main->changeObjectId(5, 6);
    EXPECT_EQ(main->getObject(6, internalCaller), gate);
    EXPECT_EQ(gate->getObjectId(), 6u);
    // The address follows the id: the old one is a stranger now.
    EXPECT_EQ(gate->getAddress().objectId, 6);
    EXPECT_TRUE(gate->hasRights(LocalObjectAddress(6), WriteRight));
    EXPECT_FALSE(gate->hasRights(LocalObjectAddress(5), ReadRight));
    EXPECT_FALSE(main->hasObject(5, internalCaller));
    EXPECT_EQ(root.events, (Events{"objectIdChanged 5 6"}));

    // Id 2 belongs to PEQ. The check has to come before any change, as Gate must still answer at 6
    // and PEQ at 2.
    EXPECT_EQ(thrownText([&] { main->changeObjectId(6, 2); }), "Object not found. Object id = 2");
    EXPECT_EQ(main->getObject(6, internalCaller), gate);
    EXPECT_EQ(main->getObject(2, internalCaller), peq);
    EXPECT_EQ(thrownText([&] { main->changeObjectId(40, 41); }), "Object not found. Object id = 40");
    // The two refused calls add nothing to the events; the single entry is the renumbering that
    // worked.
    EXPECT_EQ(root.events.size(), 1u);
}

TEST_F(TreeTest, RenameMovesTheNameAndTellsTheRoot)
{
    // Put there for the clash further down, where an object is to take the name of a parameter.
    addIntParameter(main, 4, "Gain");
    main->renameObject("PEQ", "EQ");
    EXPECT_EQ(main->getObject("EQ", internalCaller), peq);
    EXPECT_FALSE(main->hasObject("PEQ", internalCaller));
    EXPECT_EQ(peq->getInstanceName(), "EQ");
    // The path of a grandchild shows the new name, so nothing may hold on to a path text across a
    // rename.
    EXPECT_EQ(band->getPath(), "/EQ/Band");
    EXPECT_EQ(root.events, (Events{"objectRenamed PEQ EQ"}));

    attachNew(main, 5, "Gate");
    EXPECT_EQ(thrownText([&] { main->renameObject("EQ", "Gate"); }), "Object not found. Object id = Gate");
    // A parameter's name is taken too: the index keeps one member per name.
    EXPECT_EQ(thrownText([&] { main->renameObject("EQ", "Gain"); }), "Object not found. Object id = Gain");
    // The refused rename must leave the entry of the parameter in place and not overwrite it with
    // the object.
    EXPECT_EQ(main->getParameter("Gain", internalCaller)->getId(), 4);
    EXPECT_EQ(thrownText([&] { main->renameObject("Nope", "X"); }), "Object not found. Object id = Nope");
    // After three refusals the object is still found under its last valid name.
    EXPECT_EQ(main->getObject("EQ", internalCaller), peq);
}

TEST_F(TreeTest, MarkerAndDeviceReachTheWholeSubtree)
{
    // The marker is written into each object below, not looked up from the parent. A later call on
    // PEQ therefore replaces the value in its branch and leaves Main at 1.
    main->setMarker(1);
    EXPECT_EQ(band->getMarker(), 1);
    peq->setMarker(0);
    EXPECT_EQ(main->getMarker(), 1);
    EXPECT_EQ(band->getMarker(), 0);

    Device device(nullptr, 3, "QuentaRoot", "Dev");
    main->setDevice(&device);
    EXPECT_EQ(band->getDevice(), &device);
    ModelObject* late = attachNew(band, 9, "Late"); // a newcomer takes its parent's device
    EXPECT_EQ(late->getDevice(), &device);
    // Setting the device works downwards only: the root above Main is untouched.
    EXPECT_EQ(root.getDevice(), nullptr);
}

// ---- relays ----

TEST_F(TreeTest, ParameterChangesReachTheRootFromTheirObject)
{
    ParameterBase* gain = addIntParameter(band, 4, "Gain");
    gain->setNumeric(42, internalCaller, true, false);
    // Writing the same value again is relayed as well, marked "same", so a receiver that cares
    // only for real changes has to look at that mark.
    gain->setNumeric(42, internalCaller, true, false);
    EXPECT_EQ(root.events, (Events{"parameterChanged Band Gain changed", "parameterChanged Band Gain same"}));

    ParameterBase* sensor = addIntParameter(band, 5, "Level", ParameterFlags::Default | ParameterFlags::Sensor);
    root.events.clear();
    sensor->setNumeric(7, internalCaller, true, true);
    EXPECT_TRUE(root.events.empty()); // sensors are not relayed
    // The request climbs to the root as refreshSensor, and the true result shows that it was
    // answered.
    EXPECT_TRUE(sensor->requestUpdate());
    EXPECT_FALSE(gain->requestUpdate()); // only sensors have a source to ask
    EXPECT_EQ(root.events, (Events{"refreshSensor Band Level"}));
}

// A root that answers the parameter hooks: replaces reads, adds READONLY and takes stores.
class HookRoot : public RecordingRoot {
public:
    void beforeParameterRead(std::uint16_t id, ParameterBase*) override { record("read " + std::to_string(id)); }
    bool onParameterRead(ParameterBase*, AnyValue& value, const GlobalAddress&) override
    {
        // The value comes by reference, and returning true says that it was replaced. The
        // parameter's own value is not what the caller then receives.
        value = AnyValue(77);
        return true;
    }
    void beforeParameterSet(ParameterBase*, AnyValue& value, const GlobalAddress&) override
    {
        record("before set " + value.toString());
    }
    bool interceptParameterStore(ParameterBase*, AnyValue& value, bool&, const GlobalAddress&) override
    {
        record("took " + value.toString());
        // True tells the parameter that the store was taken over by the hook.
        return true;
    }
    // The flag is added to the set passed in, so the others stay as they were.
    void adjustParameterFlags(ParameterBase*, std::uint32_t& flags) override { flags |= ParameterFlags::ReadOnly; }
};

TEST(ParameterHooks, ClimbFromTheOwnerToTheTop)
{
    // The definition needs band and can be made only after the tree, yet it has to outlive it.
    // Declaring the empty pointer before the root settles both, as locals are destroyed in reverse
    // order.
    std::unique_ptr<TestDefinition<int>> definition; // outlives the parameter the tree deletes
    HookRoot root;
    ModelObject* main = attachNew(&root, 1, "Main");
    ModelObject* band = attachNew(main, 2, "Band");
    definition = ParameterTest::makeDefinition<int>(band, DefinitionSpec{"tavrin.common.number"}, 0, 100, 10, 0);
    ParameterBase* gain = definition->createParameter(3, "Gain", "");
    band->addParameter(gain, "Gain");
    root.events.clear();

    // The parameter starts at 10, so 77 can only come from the hook at the root.
    EXPECT_EQ(gain->getAnyValue(internalCaller, true, false), AnyValue(77));
    // With true the hooks may adjust the flags; with false the parameter reports its own flags,
    // without READONLY.
    EXPECT_NE(gain->getFlags(true) & ParameterFlags::ReadOnly, 0u);
    EXPECT_EQ(gain->getFlags(false) & ParameterFlags::ReadOnly, 0u);
    main->setMarker(1);
    gain->setNumeric(20, internalCaller, true, true); // forced, so READONLY does not stop it
    // The list fixes the order of the calls: the read hook, the hook before the set, the takeover
    // of the store, and then the change report, which is sent even though the root took the store.
    // The flag query records nothing.
    EXPECT_EQ(root.events, (Events{"read 3", "before set 20", "took 20", "parameterChanged Band Gain changed"}));
}

TEST_F(TreeTest, RenamingAParameterReindexesItsName)
{
    ParameterBase* gain = addIntParameter(peq, 4, "Gain");
    // The name is changed through an attribute of the parameter, not through its owner, so the
    // owner has to be told to drop the old name and enter the new one.
    gain->setAttributeByName("Instance_Name", AnyValue(MString("Boost")), internalCaller);
    EXPECT_EQ(peq->getParameter("Boost", internalCaller), gain);
    EXPECT_EQ(peq->getParameter("Gain", true, internalCaller), nullptr);
    // The event already carries "Boost", so the new name is in place when the root is told.
    EXPECT_EQ(root.events, (Events{"parameterStateChanged PEQ Boost 1"}));
}

TEST_F(TreeTest, EveryRelayEndsAtTheRootWithItsSource)
{
    struct Relay {
        std::function<void()> send;
        std::string expected;
    };
    int payload = 0;
    // Never registered with the band: the relay only passes its address along, and the event names
    // the object that sent it.
    ObjectCallback unregistered;
    // The lambdas capture by reference, so the payload and the callback have to live as long as
    // the table.
    const std::vector<Relay> relays = {
        {[&] { band->sendObjectEvent(11, 12, &payload); }, "objectEvent Band 11 12"},
        {[&] { band->sendObjectNotice(13, &payload); }, "objectNotice Band 13"},
        {[&] { band->sendRequest(14, &payload); }, "request Band 14"},
        // The asking relays name the object that passes them on, level by level.
        {[&] { EXPECT_TRUE(band->askDevice(15, 0, 0, &payload)); }, "askDevice Main 15"},
        {[&] { EXPECT_TRUE(band->askDeviceShort(16, 0, &payload)); }, "askDeviceShort Main 16"},
        {[&] { EXPECT_TRUE(band->commandNotice(17, 0, &payload)); }, "commandNotice Band 17"},
        {[&] { band->callbackStateChanged(&unregistered, true); }, "callbackStateChanged Band on"},
        {[&] { band->objectAdded(band); }, "objectAdded Band"},
    };
    for (const auto& relay : relays) {
        SCOPED_TRACE(relay.expected);
        root.events.clear();
        relay.send();
        // The whole list is compared, so a relay that arrived twice or set off a second event
        // would fail too.
        EXPECT_EQ(root.events, (Events{relay.expected}));
    }
    // Without a root at the top, the relays that must be answered fail.
    auto loose = makeObject(50, "Loose");
    // The missing parent shows in different ways: commandNotice throws, while the asking relays
    // return false.
    EXPECT_EQ(thrownText([&] { loose->commandNotice(1, 2, nullptr); }), "PO parent not set.");
    EXPECT_FALSE(loose->askDevice(1, 2, 3, nullptr));
    EXPECT_FALSE(loose->childAskDeviceShort(loose.get(), 1, 2, nullptr));
    loose->sendObjectEvent(1, 2, nullptr); // nobody above: nothing happens
}

TEST_F(TreeTest, CommandsRunThroughTheRoot)
{
    ExecCommand command(band);
    command.setName("bump");
    // The argument is declared on the command; the value for a run is passed to exec separately.
    command.addArgument("steps", 4);
    band->addCommand(&command);
    EXPECT_EQ(band->getCommand("bump", internalCaller), &command);
    EXPECT_EQ(band->lookupMember("bump", internalCaller).getCommand(), &command);
    std::vector<AnyValue> arguments{AnyValue(3)};
    AnyValue result;
    EXPECT_TRUE(command.exec(arguments, result, userAddress(5)));
    // The result is filled in by the root, so exec has to hand the caller's variable up the tree
    // and not a copy.
    EXPECT_EQ(result, AnyValue(MString("done")));
    // execOn runs the command for another object than its owner: the event names PEQ, although the
    // command was created for Band.
    EXPECT_TRUE(command.execOn(peq, arguments, result, internalCaller));
    EXPECT_EQ(root.events, (Events{"executeCommand Band 1 user 5", "executeCommand PEQ 1 user 1"}));

    // The entry for "bump" starts as null and must be overwritten, while the unrelated "other"
    // stays. An insert that keeps existing keys would leave the null.
    std::map<std::string, ExecCommand*> commands{{"bump", nullptr}, {"other", nullptr}};
    band->getCommands(commands, internalCaller);
    EXPECT_EQ(commands.at("bump"), &command);
    EXPECT_EQ(commands.size(), 2u);
    // Command names are compared with their case, so "Bump" is a different name.
    EXPECT_EQ(thrownText([&] { band->getCommand("Bump", internalCaller); }), "Command not found : Bump");

    auto loose = makeObject(50, "Loose");
    // A command runs through the parents of its owner, so with an owner that has no parent it
    // fails before anything is executed.
    ExecCommand orphan(loose.get());
    EXPECT_EQ(thrownText([&] { orphan.exec(arguments, result, internalCaller); }), "PO parent not set.");
}

// Asking for one event throws, asking whether it exists gives false, and the collecting call
// leaves the map empty.
TEST_F(TreeTest, EventsAreNeverFound)
{
    EXPECT_EQ(thrownText([&] { band->getEvent("clip", internalCaller); }), "Event not found : clip");
    EXPECT_FALSE(band->hasEvent("clip", internalCaller));
    std::map<std::string, ObjectEvent*> events;
    band->getEvents(events, internalCaller);
    EXPECT_TRUE(events.empty());
}

TEST_F(TreeTest, RefreshParametersSkipsSensorsAndNoInitialSet)
{
    addIntParameter(band, 1, "Gain");
    addIntParameter(band, 2, "Level", ParameterFlags::Default | ParameterFlags::Sensor);
    addIntParameter(band, 3, "Reset", ParameterFlags::Default | ParameterFlags::NoInitialSet);
    addIntParameter(peq, 7, "Freq");
    // False keeps to the object's own parameters; true also goes down into the children, after the
    // object itself.
    peq->refreshParameters(false);
    EXPECT_EQ(root.events, (Events{"parameterChanged PEQ Freq changed"}));
    root.events.clear();
    peq->refreshParameters(true);
    EXPECT_EQ(root.events, (Events{"parameterChanged PEQ Freq changed", "parameterChanged Band Gain changed"}));

    struct Collect : ParameterVisitor {
        void visit(ParameterBase* parameter) override { names.push_back(parameter->getName()); }
        std::vector<std::string> names;
    } collect;
    main->visitParameters(collect);
    // The visitor gets the sensor and the NoInitialSet parameter too: the filter belongs to the
    // refresh, not to the walk over the tree.
    EXPECT_EQ(collect.names, (std::vector<std::string>{"Freq", "Gain", "Level", "Reset"}));
}

// ---- device abstractions ----

TEST_F(TreeTest, DeviceAbstractionsByIdAndNameAndTheOwnerWalks)
{
    std::vector<std::string> log;
    // Created with plain new because ownership passes to the object with the true argument of
    // addDeviceAbstraction.
    auto* eq = new TestAbstraction(5, "EQ", &log);
    eq->setParent(peq);
    peq->addDeviceAbstraction(5, "EQ", eq, true);
    // The same block gets another id here, and false leaves it with PEQ. If both objects owned it,
    // it would be deleted twice.
    band->addDeviceAbstraction(0x80000000u, "EQ", eq, false); // shared with the child
    auto* own = new TestAbstraction(2, "Delay", &log);
    own->setParent(band);
    band->addDeviceAbstraction(2, "Delay", own, true);

    EXPECT_EQ(peq->getDeviceAbstraction(5), eq);
    EXPECT_EQ(band->getDeviceAbstractionIndex("EQ"), 0x80000000u);
    EXPECT_EQ(band->getDeviceAbstractionByName("Delay"), own);
    EXPECT_TRUE(band->hasDeviceAbstractionName("EQ"));
    // Ids count per object: 5 is the block's id in PEQ, while Band knows it only under its own id.
    EXPECT_FALSE(band->hasDeviceAbstraction(5));
    std::uint32_t id = 0;
    std::string name;
    // The reverse look-up starts from the pointer and returns the id and name that this object
    // uses for it.
    EXPECT_TRUE(band->findDeviceAbstraction(eq, id, name));
    EXPECT_EQ(id, 0x80000000u);
    EXPECT_EQ(name, "EQ");
    std::vector<std::uint32_t> ids;
    band->listDeviceAbstractionIds(ids);
    // The ids come out ascending although 2 was added last. 0x80000000 is at the end, so they
    // compare as unsigned; as signed numbers it would be negative and come first.
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{2, 0x80000000u}));
    eq->setControlText(4, "muted", DAParameterIndex(1, 2));
    EXPECT_EQ(peq->getDeviceAbstractionControl("EQ", "mute", DAParameterIndex(1, 2)), AnyValue(MString("muted")));
    // The text was stored for the index (1, 2) only, and another index of the same control does
    // not see it.
    EXPECT_EQ(peq->getDeviceAbstractionControl("EQ", "mute", DAParameterIndex(0, 2)), AnyValue(MString("-")));

    EXPECT_EQ(thrownText([&] { peq->getDeviceAbstraction(7); }),
              "Incorrect device abstraction. Id = 7. Required . Actual .");
    // A failed look-up by name has no id to show, so the text reports 0.
    EXPECT_EQ(thrownText([&] { peq->getDeviceAbstractionIndex("Nope"); }),
              "Incorrect device abstraction. Id = 0. Required . Actual .");
    auto spare = std::make_unique<TestAbstraction>(5, "Spare");
    EXPECT_EQ(thrownText([&] { peq->addDeviceAbstraction(5, "Spare", spare.get(), true); }),
              "Duplicate device abstraction. Id = 5");
    // The id is the clash, and the new name must not remain in the index, as spare is deleted at
    // the end of the test.
    EXPECT_FALSE(peq->hasDeviceAbstractionName("Spare"));

    // Each block is refreshed and synced once, by its owner.
    peq->refreshDeviceAbstractions(true);
    peq->syncDeviceAbstractions(true);
    EXPECT_EQ(log, (std::vector<std::string>{"refresh EQ", "refresh Delay", "sync EQ", "sync Delay"}));
    log.clear();
    // Band also lists the EQ block but does not own it, so its own refresh touches only Delay.
    // This keeps a shared block from being refreshed once for each object that lists it.
    band->refreshDeviceAbstractions(false);
    EXPECT_EQ(log, (std::vector<std::string>{"refresh Delay"}));
}

TEST_F(TreeTest, ControlChangesOfReadControlsStayInTheObject)
{
    DAParameterDefinition<int> writeDefinition(3, "gain", 0, 0, 10, 0, 1, 1, "", "");
    std::unique_ptr<DAParameterBase> write(writeDefinition.createParameter());
    // A change of a writable control is relayed, and true is the answer of the root.
    EXPECT_TRUE(band->controlChanged(5, 3, DAParameterIndex(), write.get()));
    DAParameterDefinition<int> readDefinition(4, "level", DAParameterBase::ReadControl, 0, 10, 0, 1, 1, "", "");
    std::unique_ptr<DAParameterBase> read(readDefinition.createParameter());
    // For a read control the result is false and no event follows; the list below holds only the
    // change of control 3.
    EXPECT_FALSE(band->controlChanged(5, 4, DAParameterIndex(), read.get()));
    EXPECT_EQ(root.events, (Events{"controlChanged Band 5 3"}));
}

// ---- meta values and script variables ----

TEST_F(TreeTest, MetaValuesOfTheObjectAndItsStructure)
{
    ModelObjectStructure structure(nullptr);
    structure.setMeta("Color", AnyValue(MString("blue")));
    structure.setMeta("Size", AnyValue(3));
    auto object = makeObject(8, "Meta", &structure);
    // Both the object and its structure now have a "Color". getMeta asks the object first and gets
    // red.
    object->setMeta("Color", AnyValue(MString("red")));
    object->setMeta("Own", AnyValue(1.5));
    EXPECT_EQ(object->getMeta("Color", AnyValue(MNull())), AnyValue(MString("red")));
    EXPECT_EQ(object->getMeta("Size", AnyValue(MNull())), AnyValue(3));
    // The second argument comes back when neither the object nor the structure has the name.
    EXPECT_EQ(object->getMeta("None", AnyValue(7)), AnyValue(7));
    ValueMap map{{"stale", AnyValue(0)}};
    object->getMetaMap(map);
    // For a name held by both, the map carries the value of the structure: "Color" is blue here
    // and red through getMeta. The stale entry is gone, so the map is replaced and not added to.
    EXPECT_EQ(map, (ValueMap{{"Color", AnyValue(MString("blue"))}, {"Own", AnyValue(1.5)}, {"Size", AnyValue(3)}}));
    // The structure was copied: changing the original changes nothing here.
    structure.setMeta("Size", AnyValue(4));
    EXPECT_EQ(object->getMeta("Size", AnyValue(MNull())), AnyValue(3));
}

TEST_F(TreeTest, ScriptVariablesReadAttributesParametersAndMeta)
{
    // One name for each of the three sources: an attribute, a parameter and a meta value.
    peq->addAttribute(new Attribute<int>(12, "NumBands", 1, 16, 4, nullptr));
    ParameterBase* gain = addIntParameter(peq, 4, "Gain");
    gain->setNumeric(30, internalCaller, false, false);
    peq->setMeta("Kind", AnyValue(MString("shelf")));
    EXPECT_EQ(peq->getVariable("NumBands"), AnyValue(4));
    EXPECT_EQ(peq->getVariable("Gain"), AnyValue(30));
    EXPECT_EQ(peq->getVariable("Kind"), AnyValue(MString("shelf")));
    // An unknown name yields a text and no exception. A caller that must tell this from a real
    // value has to ask hasVariable first.
    EXPECT_EQ(peq->getVariable("Nothing"), AnyValue(MString("Variable Not Found!")));
    EXPECT_TRUE(peq->hasVariable("NumBands"));
    EXPECT_TRUE(peq->hasVariable("Gain"));
    EXPECT_TRUE(peq->hasVariable("Kind"));
    EXPECT_FALSE(peq->hasVariable("Nothing"));
    peq->setMeta("Blank", AnyValue(MNull()));
    // A meta value of null counts as not there, so setting null hides the name from scripts.
    EXPECT_FALSE(peq->hasVariable("Blank"));
    // The cast selects the parent link that scripts follow; it leads to the owning object, so
    // scripts can climb the same tree.
    EXPECT_EQ(static_cast<ScriptVariableContext*>(band)->getParent(), peq);
}

// Definition expressions read an object's names and fall back to its ancestors'.
class ObjectScriptTest : public VeyraTest::TempFolderTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first. The assertion after it is fatal, so no expression test
        // starts without a loaded global script.
        VeyraTest::TempFolderTest::SetUp();
        ASSERT_TRUE(scripts.loadGlobalScript(nullptr));
    }
    ScriptManager scripts;
};

TEST_F(ObjectScriptTest, ExpressionsSeeTheObjectAndItsAncestors)
{
    std::unique_ptr<TestDefinition<int>> definition; // outlives the parameter the tree deletes
    RecordingRoot root;
    ModelObject* main = attachNew(&root, 1, "Main");
    ModelObject* band = attachNew(main, 2, "Band");
    // The attribute sits on Main and the parameter on Band, so the first expression below needs
    // both levels.
    main->addAttribute(new Attribute<int>(12, "NumBands", 1, 16, 4, nullptr));
    band->setMeta("Kind", AnyValue(MString("shelf")));
    DefinitionSpec spec{"tavrin.common.number"};
    definition = ParameterTest::makeDefinition<int>(band, spec, 0, 100, 30, 0);
    band->addParameter(definition->createParameter(3, "Gain", ""), "Gain");

    // NumBands comes from the parent and Gain from Band itself: 4 * 2 + 30 gives 38.
    EXPECT_EQ(scripts.evaluateDouble("NumBands * 2 + Gain", band, -1), 38);
    EXPECT_EQ(scripts.evaluateDouble("Kind == 'shelf'", band, -1), 1);
    // The last argument is the result for an expression that cannot be evaluated, here because no
    // object in the chain knows the name.
    EXPECT_EQ(scripts.evaluateDouble("Missing", band, -1), -1);
    // An object without parent ends the chain instead of failing the expression.
    auto loose = makeObject(9, "Loose");
    EXPECT_EQ(scripts.evaluateDouble("1 + 1", loose.get(), -1), 2);
    // Loose is not below Main, so the attribute that Band could reach is unknown to it and the
    // fallback is returned.
    EXPECT_EQ(scripts.evaluateDouble("NumBands", loose.get(), -1), -1);
}

// ---- ports ----

TEST_F(TreeTest, PortsAreFoundByNameOrFailWithTheirTexts)
{
    peq->addInput(ModelObjectPort("In 1", 1));
    peq->addInput(ModelObjectPort("In 2", 1));
    peq->addOutput(ModelObjectPort("Out", 2));
    // Indexes count from 0 in the order of adding, so the second input has index 1.
    EXPECT_EQ(peq->getInputIndex("In 2"), 1u);
    EXPECT_EQ(peq->getOutputPort("Out").type, 2);
    // The port is returned by reference, so writing to it changes the stored port, as the next
    // line confirms.
    peq->getInputPort("In 1").label = "Left";
    EXPECT_EQ(peq->getInputs()[0].label, "Left");

    const std::string missingInput = thrownText([&] { peq->getInputIndex("In 3"); });
    // rfind with position 0 tests whether the text starts with the given part. The context lines
    // after it are not compared as a whole; the next check only looks for the method's name in
    // them.
    EXPECT_EQ(missingInput.rfind("Input port not found: In 3\nContext Stack:\n", 0), 0u) << missingInput;
    EXPECT_NE(missingInput.find("Veyra::ModelObject::getInputIndex"), std::string::npos);
    // "In 1" exists as an input, but inputs and outputs are searched separately, so it is missing
    // here.
    const std::string missingOutput = thrownText([&] { peq->getOutputPort("In 1"); });
    EXPECT_EQ(missingOutput.rfind("Output port not found In 1\nContext Stack:\n", 0), 0u) << missingOutput;
    EXPECT_NE(missingOutput.find("Veyra::ModelObject::getOutputIndex"), std::string::npos);
    EXPECT_EQ(ScopedContext::format(), ""); // the scope closed with the throw

    peq->addWires({Wire(WireEnd("", "In 1", -1, true), WireEnd("", "Out", -1, false))});
    peq->addLayout(DALayout(1));
    EXPECT_EQ(peq->getWires().size(), 1u);
    EXPECT_EQ(peq->getLayouts().at(0).layoutType, 1);
}

TEST(ModelObjectLifecycle, ARootListingItselfNeverOwnsNorVisitsItself)
{
    IntDefinitions definitions; // outlive the tree's parameters
    auto root = std::make_unique<RecordingRoot>();
    // The root is entered under its own id 0 with ownership off. With ownership on, deleting the
    // root would lead to deleting it again.
    ModelObject::attachObject(root.get(), root.get(), false);
    ModelObject* main = attachNew(root.get(), 1, "Main");
    addIntParameter(definitions, main, 4, "Gain");
    EXPECT_EQ(root->getObject(0, internalCaller), root.get());
    std::vector<std::uint32_t> ids;
    root->listObjectIds(ids, internalCaller);
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{0, 1}));
    // Listing itself must not make the root its own parent, or a climb to the top would never end.
    EXPECT_FALSE(root->hasParent());
    EXPECT_FALSE(root->hasObject("root", internalCaller)); // not under its own name
    // The walks over children pass the entry by.
    struct Count : ParameterVisitor {
        void visit(ParameterBase*) override { ++count; }
        int count = 0;
    } visited;
    root->visitParameters(visited);
    // Main's parameter is counted once. Following the root's entry for itself would start the same
    // walk again without end.
    EXPECT_EQ(visited.count, 1);
    root->setMarker(1);
    root->propagateRights(RightsTable());
    // The marker, the rights and the device are passed down by walks as well, so these calls have
    // to return and not recurse into the root.
    root->setDevice(nullptr);
    EXPECT_EQ(main->getMarker(), 1);
    // The entry for itself can be neither removed nor renumbered; both calls answer as if it did
    // not exist.
    EXPECT_EQ(thrownText([&] { root->removeObject(0); }), "Object not found. Object id = 0");
    EXPECT_EQ(thrownText([&] { root->changeObjectId(0, 9); }), "Object not found. Object id = 0");
    root.reset(); // deletes Main once and never itself
}

TEST(ModelObjectLifecycle, InitialiseSetsTheAddressAndTheDefaultRights)
{
    // Built directly and not through the helper, so the state before initialise can be examined.
    ModelObject object(12, "test.object", "Amp", "amp-alias", nullptr);
    EXPECT_FALSE(object.isInitialised());
    // The address is the object's own from the start: before initialise it was object 0's,
    // which gave a caller at that address every right on the object.
    EXPECT_EQ(object.getAddress().objectId, 12);
    EXPECT_TRUE(object.hasRights(LocalObjectAddress(12), WriteRight));
    EXPECT_FALSE(object.hasRights(LocalObjectAddress(0), ReadRight));
    EXPECT_EQ(object.getAlias(), "amp-alias");
    // The default table has two entries: user 0 gets nothing, and user 1 is granted the full mask.
    EXPECT_EQ(object.getOwnRights().getEntries(),
              (std::vector<RightsEntry>{RightsEntry{0, 0, 0}, RightsEntry{0, 0xffff, 0}}));
    MemberInfo info;
    object.initialise({}, info, nullptr);
    EXPECT_TRUE(object.isInitialised());
    EXPECT_EQ(object.getAddress().objectId, 12);
    // The class name and the instance name given to the constructor become readable as members
    // once the object is initialised.
    EXPECT_EQ(object.getVariable("Class_Name"), AnyValue(MString("test.object")));
    EXPECT_EQ(object.getAttributeId("Instance_Name"), 1);
    EXPECT_EQ(object.getAttribute(1)->getValue(), AnyValue(MString("Amp")));
    // A second call only refreshes the address; the members are built once.
    object.initialise({}, info, nullptr);
    std::vector<std::uint16_t> attributeIds;
    object.listAttributeIds(attributeIds, internalCaller);
    // Still two attributes after two calls; building them again would have run into the refusal of
    // duplicate ids.
    EXPECT_EQ(attributeIds, (std::vector<std::uint16_t>{0, 1}));
    EXPECT_TRUE(object.hasRights(LocalObjectAddress(12), WriteRight));
    EXPECT_FALSE(object.initialisePass(0));
    std::string message;
    EXPECT_TRUE(object.applyFactoryReset("all", message));
    // The constructor with only a class name leaves the id at 0 and the structure null, so code
    // that uses the structure has to check for null.
    ModelObject empty("test.empty");
    EXPECT_EQ(empty.getClassName(), "test.empty");
    EXPECT_EQ(empty.getObjectId(), 0u);
    EXPECT_EQ(empty.getStructure(), nullptr);
}

} // namespace
} // namespace ModelObjectTest
