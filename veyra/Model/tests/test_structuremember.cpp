/*
 * Exercises a tree of members that can be written to a stream, read back, numbered, searched and
 * trimmed. The stream tests build a tree or lay out its fields by hand, then let readMember
 * rebuild it from the leading kind; damaged, unknown or too deeply nested input must end in an
 * exception. The remaining tests work on trees in memory, where one counter passed by reference
 * hands out indexes during a walk that later lookups rely on. Layout and numbering both depend on
 * the stream version, so several expectations hold for particular versions only.
 */
#include "definitions/expandinfomember.h"
#include "definitions/structuremember.h"
#include "definitiontree_support.h"
#include "stream_test_support.h"
#include "values/modelstream.h"
#include "values/veyraexception.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace Veyra;
using namespace DefinitionTreeTest;

namespace {

// Built without a parent, so the result can serve as a root or be handed to addChild, which takes
// over ownership.
std::unique_ptr<ExpandInfoMember> expandInfo(std::uint32_t slot, const std::string& expression,
                                             const std::string& condition = "")
{
    auto member = std::make_unique<ExpandInfoMember>(nullptr, slot, expression);
    member->setCondition(condition);
    return member;
}

using VeyraTest::VersionedStream;

// Writes a member as a child is written: kind, then the record.
MemoryStream asChild(const StructureMember& member)
{
    MemoryStream s;
    s.writeUInt(member.getKind());
    // writeToStream leaves the member's own kind out, while readMember needs it first to choose
    // the class to build.
    member.writeToStream(s);
    return s;
}

} // namespace

TEST(StructureMember, BareMemberRecordBytes)
{
    ExpandInfoMember member(nullptr);
    MemoryStream s;
    member.writeToStream(s);
    // Seven fields of four bytes each. An empty string is just its zero length, and an empty list
    // just its zero count, so a bare record takes 28 bytes.
    const std::vector<unsigned char> expected = {
        0, 0, 0, 0, // meta entries
        0, 0, 0, 0, // condition
        0, 0, 0, 0, // alias
        0, 0, 0, 0, // children
        0, 0, 0, 0, // value
        0, 0, 0, 0, // slot
        0, 0, 0, 0, // expression
    };
    EXPECT_EQ(s.getData(), expected);
}

TEST(StructureMember, TreeRoundTripsThroughTheStream)
{
    auto root = expandInfo(1, "x + 1", "c > 2");
    root->setMeta("b", AnyValue(2.5));
    root->setMeta("a", AnyValue(MString("first")));
    // Written to the stream but not restored from it, which the checks below count on.
    root->setAlias("dropped");
    auto middle = expandInfo(3, "", "");
    middle->setValue(77);
    middle->addChild(expandInfo(0, "deep", "never"));
    root->addChild(std::move(middle));
    root->addChild(expandInfo(2, "y", ""));

    MemoryStream s = asChild(*root);
    std::unique_ptr<StructureMember> read = StructureMember::readMember(s, nullptr);
    // The reader must use up the record exactly; in a list of children, a byte left over would be
    // taken as the start of the next sibling.
    EXPECT_EQ(s.getPosition(), s.size());

    auto* top = dynamic_cast<ExpandInfoMember*>(read.get());
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->getCondition(), "c > 2");
    EXPECT_EQ(top->getExpression(), "x + 1");
    EXPECT_EQ(top->getSlot(), 1u);
    EXPECT_FALSE(top->hasAlias()); // an alias is never read back
    EXPECT_EQ(top->getMeta("a", AnyValue()).get<MString>(), "first");
    EXPECT_EQ(top->getMeta("b", AnyValue()).get<double>(), 2.5);
    ASSERT_EQ(top->getChildren().size(), 2u);
    auto* second = dynamic_cast<ExpandInfoMember*>(top->getChildren()[0].get());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->getValue(), 77u);
    // Reading has to restore the link to the parent too, as it is not among the fields written.
    EXPECT_EQ(second->getParentMember(), top);
    ASSERT_EQ(second->getChildren().size(), 1u);
    EXPECT_EQ(second->getChildren()[0]->getCondition(), "never");

    // Written again, the copy gives the same bytes but for the alias it lost.
    root->setAlias("");
    MemoryStream again = asChild(*read);
    EXPECT_EQ(again.getData(), asChild(*root).getData());
}

TEST(StructureMember, StreamsOfVersionTwoHaveNoAliasField)
{
    VersionedStream old(2);
    old.writeUInt(MemberKind::ExpandInfo);
    old.writeUInt(0);
    old.writeString("cond");
    // Were an alias expected here, this zero would pass for its empty text and the following 5 for
    // a count of children.
    old.writeUInt(0); // no children: the alias field is absent
    old.writeUInt(5);
    old.writeUInt(1);
    old.writeString("expr");
    std::unique_ptr<StructureMember> read = StructureMember::readMember(old, nullptr);
    auto* member = dynamic_cast<ExpandInfoMember*>(read.get());
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->getCondition(), "cond");
    EXPECT_EQ(member->getValue(), 5u);
    EXPECT_EQ(member->getExpression(), "expr");
    EXPECT_EQ(old.getPosition(), old.size());
}

TEST(StructureMember, TypedChildrenCarryTheirValueTypeByte)
{
    ExpandInfoMember parent(nullptr);
    auto parameter = std::make_unique<TestParameterDefinition>(nullptr, 5, "Gain");
    parent.addChild(std::move(parameter));
    MemoryStream s;
    parent.writeToStream(s);
    const std::vector<unsigned char>& bytes = s.getData();
    // meta, condition, alias, then the child count and the child's kind and type byte.
    ASSERT_GT(bytes.size(), 21u);
    // The first twelve bytes are three empty fields. Bytes 12 to 15 hold the child count 1, bytes
    // 16 to 19 the kind 3, highest byte first, and byte 20 the value type 4. The size check above
    // keeps this slice within the data.
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 12, bytes.begin() + 21),
              (std::vector<unsigned char>{0, 0, 0, 1, 0, 0, 0, 3, 4}));
}

TEST(StructureMember, UnknownKindsAndBrokenRecordsAreRefused)
{
    // Besides the two extremes, 5 is a gap in the table of kinds in the last test and 22 lies one
    // past its end.
    for (std::uint32_t kind : {0u, 5u, 22u, 0xFFFFFFFFu}) {
        MemoryStream s;
        s.writeUInt(kind);
        // Caught by hand because the message is compared as well as the exception type.
        try {
            StructureMember::readMember(s, nullptr);
            FAIL() << "kind " << kind << " was read";
        } catch (const ModelStreamReadException& e) {
            EXPECT_STREQ(e.what(), "Stream read error") << kind;
        }
    }

    MemoryStream badType;
    badType.writeUInt(MemberKind::ParameterDefinition);
    // The kind is known and only the value type is not, so a different exception is expected.
    badType.writeUChar(15);
    EXPECT_THROW(StructureMember::readMember(badType, nullptr), UnknownTypeException);

    auto tree = expandInfo(1, "x", "y");
    tree->addChild(expandInfo(2, "z"));
    const MemoryStream full = asChild(*tree);
    // Tries each proper prefix, from no bytes at all to all but the last. The root's expression
    // closes the record, so no prefix forms a complete tree.
    for (std::uint32_t cut = 0; cut < full.size(); ++cut) {
        MemoryStream partial;
        partial.write(full.getData().data(), cut);
        EXPECT_THROW(StructureMember::readMember(partial, nullptr), ModelStreamReadException) << cut;
    }

    // A child of kind 5 inside an otherwise good record.
    MemoryStream nested;
    // The outer record is sound as far as its child count, so the refusal has to pass up from
    // reading the child.
    nested.writeUInt(MemberKind::ExpandInfo);
    nested.writeUInt(0);    // meta
    nested.writeString(""); // condition
    nested.writeString(""); // alias
    nested.writeUInt(1);    // one child
    nested.writeUInt(5);
    EXPECT_THROW(StructureMember::readMember(nested, nullptr), ModelStreamReadException);
}

TEST(StructureMember, NestingBeyondTheLimitIsRefusedWithoutExhaustingTheStack)
{
    MemoryStream s;
    const int depth = StructureMember::MaxReadDepth + 10;
    // Each level takes only 20 bytes and announces one child, so a small stream asks for deep
    // recursion. Value, slot and expression are left out because they follow the children in a
    // record.
    for (int level = 0; level < depth; ++level) {
        s.writeUInt(MemberKind::ExpandInfo);
        s.writeUInt(0);
        s.writeString("");
        s.writeString("");
        s.writeUInt(1);
    }
    EXPECT_THROW(StructureMember::readMember(s, nullptr), ModelStreamReadException);

    // A tree just inside the limit still reads.
    std::unique_ptr<StructureMember> root = expandInfo(0, "");
    StructureMember* leaf = root.get();
    // Counting starts at 1 because the root is already a level; the chain ends up exactly
    // MaxReadDepth members long.
    for (int level = 1; level < StructureMember::MaxReadDepth; ++level) {
        auto child = expandInfo(0, "");
        // The plain pointer is taken before the move, which empties the owning one.
        StructureMember* next = child.get();
        leaf->addChild(std::move(child));
        leaf = next;
    }
    MemoryStream ok = asChild(*root);
    EXPECT_NO_THROW(StructureMember::readMember(ok, nullptr));
}

TEST(StructureMember, MetaValuesAndSearchesOverTheTree)
{
    ProbeMember root(nullptr, MemberKind::If, "root");
    // The fallback is returned but not stored, as the empty map on the next line confirms.
    EXPECT_EQ(root.getMeta("k", AnyValue(3)).get<int>(), 3);
    EXPECT_TRUE(root.getMetaMap().empty());
    root.setMeta("k", AnyValue(1));
    root.setMeta("k", AnyValue(2));
    EXPECT_EQ(root.getMeta("k", AnyValue(3)).get<int>(), 2);
    // A missing variable yields this text and not an empty value, so hasVariable is the way to
    // tell the cases apart.
    EXPECT_EQ(root.getVariable("x").get<MString>(), "Variable Not Found!");
    EXPECT_FALSE(root.hasVariable("x"));
    EXPECT_EQ(root.getParent(), nullptr);
    EXPECT_EQ(root.describe("wire", DAParameterIndex(1, 2)), "wire");

    auto first = std::make_unique<TestParameterDefinition>(nullptr, 1, "A");
    auto second = std::make_unique<TestAttributeDefinition>(nullptr, 2, "B");
    auto group = std::make_unique<ProbeMember>(nullptr, MemberKind::MemberGroup, "group");
    group->groupId = 42;
    auto nested = std::make_unique<TestParameterDefinition>(nullptr, 3, "C");
    TestParameterDefinition* nestedRaw = nested.get();
    group->addChild(std::move(nested));
    TestParameterDefinition* firstRaw = first.get();
    root.addChild(std::move(first));
    root.addChild(std::move(second));
    root.addChild(std::move(group));

    ModelObject object(1, "test.object", "Owner", "Owner", nullptr);
    std::int32_t counter = 1;
    // The counter carries the next free index. A takes 1, B takes 2, the group takes none and C
    // inside it takes 3, which leaves 4. The walk also sets the owner of the definitions.
    root.visitMembers(&object, counter, 14);
    EXPECT_EQ(counter, 4);
    EXPECT_EQ(firstRaw->getIndex(), 1);
    EXPECT_EQ(nestedRaw->getIndex(), 3);
    EXPECT_EQ(nestedRaw->getOwner(), &object);
    // The search uses the indexes given by the walk above and goes down into the group; before
    // that walk these numbers would not be in place.
    EXPECT_EQ(root.findDefinition(3), nestedRaw);
    EXPECT_EQ(root.findDefinition(1), firstRaw);
    EXPECT_EQ(root.findDefinition(9), nullptr);

    // Membership is found by looking at the ancestors, so C belongs to group 42 through its parent
    // while A, directly under the root, does not.
    EXPECT_TRUE(nestedRaw->isInGroup(42));
    EXPECT_FALSE(nestedRaw->isInGroup(41));
    EXPECT_FALSE(firstRaw->isInGroup(42));
    auto* groupRaw = static_cast<ProbeMember*>(root.getChildren()[2].get());
    EXPECT_FALSE(groupRaw->isInGroup(42)); // the member itself does not count
    // A non-group ancestor with the same id does not count either.
    root.groupId = 42;
    EXPECT_FALSE(firstRaw->isInGroup(42));
}

TEST(StructureMember, WiresAreNumberedOnlyFromVersionTwelve)
{
    // A minimal definition of the wire kind, whose reading and writing go straight to the shared
    // record functions.
    class Wire : public DefinitionBase {
    public:
        Wire() : DefinitionBase(nullptr) {}
        std::uint32_t getKind() const override { return MemberKind::ToDADefinition; }
        void writeToStream(ModelStream& stream) const override { writeMemberRecord(stream); }
        void readFromStream(ModelStream& stream) override { readMemberRecord(stream); }
    };
    for (std::uint32_t version : {11u, 12u}) {
        Wire wire;
        std::int32_t counter = 5;
        wire.visitMembers(nullptr, counter, version);
        // In version 11 the wire takes no number, so the counter stays at 5 and the index at 0.
        // From 12 on it takes 5 and moves the counter to 6.
        EXPECT_EQ(counter, version >= 12 ? 6 : 5);
        EXPECT_EQ(wire.getIndex(), version >= 12 ? 5 : 0);
    }
}

TEST(StructureMember, ReleaseBuildMembersKeepsWhatNamesParameters)
{
    ProbeMember root(nullptr, MemberKind::Structure, "root");
    auto parameter = std::make_unique<TestParameterDefinition>(nullptr, 1, "A");
    // The parameter itself must survive while both of its children go, so the trimming cannot stop
    // at the root's own children.
    parameter->addChild(std::make_unique<ProbeMember>(nullptr, MemberKind::EnumDefinition, "enum"));
    parameter->addChild(std::make_unique<ProbeMember>(nullptr, MemberKind::AttributeValueDefinition, "value"));
    root.addChild(std::move(parameter));
    for (std::uint32_t kind : {MemberKind::BindingDefinition, MemberKind::DAParameterValueDefinition,
                               MemberKind::PropertyInstanceDefinition, MemberKind::ExpandInfo}) {
        root.addChild(std::make_unique<ProbeMember>(nullptr, kind, "build only"));
    }
    auto group = std::make_unique<ProbeMember>(nullptr, MemberKind::MemberGroup, "group");
    group->addChild(std::make_unique<ProbeMember>(nullptr, MemberKind::BindingDefinition, "binding"));
    group->addChild(std::make_unique<ProbeMember>(nullptr, MemberKind::InputDefinition, "input"));
    root.addChild(std::move(group));

    root.releaseBuildMembers();
    // Of six children the parameter and the group remain; the four build-only kinds between them
    // are gone.
    ASSERT_EQ(root.getChildren().size(), 2u);
    EXPECT_EQ(root.getChildren()[0]->getKind(), MemberKind::ParameterDefinition);
    EXPECT_TRUE(root.getChildren()[0]->getChildren().empty());
    // The group is kept but trimmed inside: its binding goes and its input stays, moving up to
    // position 0.
    ASSERT_EQ(root.getChildren()[1]->getChildren().size(), 1u);
    EXPECT_EQ(root.getChildren()[1]->getChildren()[0]->getKind(), MemberKind::InputDefinition);
}

TEST(StructureMember, ExclusionBitsPerKind)
{
    struct Row {
        std::uint32_t kind;
        std::uint32_t bit;
    };
    // Bits do not simply follow the kinds. From 7 to 18 the bit is the kind less two, but 19 takes
    // bit 4 and 20 takes bit 17. A kind with no bit gives 0, and 5 is left out of the table.
    const Row rows[] = {{0, 0},         {1, 0},         {2, 0},         {3, 1u << 0},   {4, 1u << 1},   {6, 1u << 3},
                        {7, 1u << 5},   {8, 1u << 6},   {9, 1u << 7},   {10, 1u << 8},  {11, 1u << 9},  {12, 1u << 10},
                        {13, 1u << 11}, {14, 1u << 12}, {15, 1u << 13}, {16, 1u << 14}, {17, 1u << 15}, {18, 1u << 16},
                        {19, 1u << 4},  {20, 1u << 17}, {21, 0}};
    std::uint32_t all = 0;
    for (const Row& row : rows) {
        EXPECT_EQ(MemberKind::exclusionBit(row.kind), row.bit) << row.kind;
        // Compared before the row's bit is added, since afterwards each bit would clash with
        // itself. Rows with 0 pass without effect.
        EXPECT_EQ(all & row.bit, 0u) << "bit used twice, kind " << row.kind;
        all |= row.bit;
    }
    // Bits 0 to 17 together make 0x3FFFF; taking away bit 2, worth 4, leaves 0x3FFFB. A bit lost
    // from the table would show here.
    EXPECT_EQ(all, 0x3FFFBu); // bit 2 is unused
}
