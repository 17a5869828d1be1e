/*
 * Exercises the registry that maps class names to structures and to creators, and that builds
 * objects from the two. The tests register small one-input structures in the registry of the
 * fixture's context and tell them apart by stream bytes, by address or by the name of their first
 * input. A creator given a context enters that registry from its own constructor, which is why
 * several tests write a bare new and keep no pointer. Ownership is checked by a counter that
 * creators raise when made and lower when destroyed, read after replacement, after clear and after
 * leaving a scope.
 */
#include "definitions/modelobjectcreator.h"
#include "definitions/modelobjectstructure.h"
#include "definitions/objectclassregistry.h"
#include "definitions/objectdefinition.h"
#include "definitions/portdefinitions.h"
#include "objectdefinitions_support.h"
#include "objects/modelobject.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <typeinfo>

using namespace ObjectDefinitionTest;

namespace {

// An object of a class implemented in code; counts how many of its creators are alive.
class CodedObject : public ModelObject {
public:
    using ModelObject::ModelObject;
};

// The counter is a local of the test, while an owned creator lives until the registry drops it,
// and the registry belongs to the fixture's context. A test that makes owned creators therefore
// has to call clear() before it returns, or the destructor would write to a counter that no longer
// exists.
class CountedCreator : public ModelObjectCreator<CodedObject, ModelObjectStructure> {
public:
    // An owned value of 1 leaves deletion to the registry, so the creator must come from new. With
    // 0 the caller keeps the lifetime, so it may sit on the stack.
    CountedCreator(LibContext* context, const std::string& className, int owned, int& alive)
        : ModelObjectCreator(context, className, owned),
          alive(alive)
    {
        ++alive;
    }
    ~CountedCreator() override { --alive; }
    // A mark in the starting structure, so tests can tell it from an empty one.
    ModelObjectStructure* createStructure(LibContext* context) override
    {
        ModelObjectStructure* structure = ModelObjectCreator::createStructure(context);
        structure->setCondition("coded");
        return structure;
    }

private:
    int& alive;
};

// Equal bytes mean equal content only as far as the stream carries it, so a property of particular
// interest, such as nameless parameters, is also checked directly.
std::vector<unsigned char> recordOf(const ModelObjectStructure& structure)
{
    MemoryStream stream;
    structure.writeToStream(stream);
    return stream.getData();
}

class ObjectClassRegistryTest : public ContextTest {
protected:
    ObjectClassRegistry& registry() { return *context->getClassRegistry(); }

    // The result may be a temporary in a registerClass() call, because the registry stores a copy
    // and does not need the argument afterwards.
    std::unique_ptr<ModelObjectStructure> structureWith(const std::string& inputName)
    {
        auto structure = std::make_unique<ModelObjectStructure>(context.get());
        structure->addChild(std::make_unique<InputDefinition>(context.get(), inputName, 1u));
        return structure;
    }

    // The fallback text makes a missing throw show up as a readable mismatch. Exceptions of other
    // types are not caught here and fail the test by themselves.
    static std::string messageOf(const std::function<void()>& action)
    {
        try {
            action();
        } catch (const VeyraException& error) {
            return error.what();
        }
        return "(no error)";
    }
};

TEST_F(ObjectClassRegistryTest, BuiltInClassesAreRegisteredWithEmptyStructures)
{
    // Nothing is registered beforehand, so both names must come with a fresh context.
    for (const char* name : {"QuentaRoot", "tavrin.common.array"}) {
        std::shared_ptr<ModelObjectStructure> structure = registry().getStructure(name);
        ASSERT_NE(structure, nullptr) << name;
        EXPECT_TRUE(structure->getChildren().empty());
    }
    EXPECT_EQ(registry().getContext(), context.get());
}

TEST_F(ObjectClassRegistryTest, ARegisteredClassIsACopyIndependentOfItsSource)
{
    std::unique_ptr<ModelObjectStructure> source = structureWith("In");
    source->setNamelessParameters(true);
    registry().registerClass("A", *source);
    std::shared_ptr<ModelObjectStructure> registered = registry().getStructure("A");
    ASSERT_NE(registered, nullptr);
    EXPECT_NE(registered.get(), source.get());
    EXPECT_EQ(recordOf(*registered), recordOf(*source));
    EXPECT_TRUE(dynamic_cast<ModelObjectStructure&>(*registered).hasNamelessParameters());

    // The bytes are taken before the source changes. If the copy shared the source's children, the
    // added output would turn its one child into two.
    const std::vector<unsigned char> before = recordOf(*registered);
    source->addChild(std::make_unique<OutputDefinition>(context.get(), "Out", 1u));
    source->setCondition("changed");
    EXPECT_EQ(recordOf(*registered), before);
    ASSERT_EQ(registered->getChildren().size(), 1u);
    // The copied child has to name the copy as its parent; a pointer left on the source would
    // dangle after the reset below.
    EXPECT_EQ(registered->getChildren()[0]->getParentMember(), registered.get());
    source.reset();
    EXPECT_EQ(recordOf(*registry().getStructure("A")), before);
}

TEST_F(ObjectClassRegistryTest, HandedOutStructuresOutliveReRegistrationAndClear)
{
    registry().registerClass("A", *structureWith("First"));
    // The shared_ptr keeps this structure alive once the registry lets go of it, so registering
    // the class again must put a new structure in place and not rewrite this one.
    std::shared_ptr<ModelObjectStructure> first = registry().getStructure("A");
    registry().registerClass("A", *structureWith("Second"));
    std::shared_ptr<ModelObjectStructure> second = registry().getStructure("A");
    ASSERT_NE(first, second);
    EXPECT_EQ(dynamic_cast<InputDefinition&>(*first->getChildren()[0]).getName(), "First");
    EXPECT_EQ(dynamic_cast<InputDefinition&>(*second->getChildren()[0]).getName(), "Second");

    registry().clear();
    registry().clear(); // a second run finds nothing to do
    EXPECT_FALSE(registry().hasStructure("A"));
    EXPECT_EQ(dynamic_cast<InputDefinition&>(*second->getChildren()[0]).getName(), "Second");
    EXPECT_EQ(first->getChildren().size(), 1u);
}

TEST_F(ObjectClassRegistryTest, CreateStructureLooksOnlyAtCreators)
{
    registry().registerClass("Registered", *structureWith("In"));
    // The class has a structure with one input but no creator. An empty result shows that the
    // registered structure is neither returned nor copied.
    std::unique_ptr<ModelObjectStructure> plain = registry().createStructure("Registered");
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(plain->getChildren().empty());
    EXPECT_EQ(plain->getContext(), context.get());

    int alive = 0;
    // Declared after the counter, so it is destroyed first and its destructor still finds the
    // counter.
    CountedCreator creator(context.get(), "Coded", 0, alive);
    EXPECT_EQ(registry().createStructure("Coded")->getCondition(), "coded");

    // A null creator is not the same as no creator: a name without an entry still gives a plain
    // object, while a name entered with null makes both calls throw.
    registry().registerCreator("Blocked", nullptr);
    EXPECT_EQ(messageOf([&] { registry().createStructure("Blocked"); }), "Unknown processing object type = Blocked");
    EXPECT_EQ(messageOf([&] { registry().createObjectOfClass("Blocked"); }),
              "Unknown processing object type = Blocked");
}

TEST_F(ObjectClassRegistryTest, GeneratedClassNamesAvoidRegisteredStructures)
{
    // Seeding twice with the same value replays the sequence. The number drawn here comes up first
    // again below, so a name built from the first std::rand() value would collide with the
    // registered one and another has to be tried.
    std::srand(1234);
    const std::string taken = "__CLASS_" + std::to_string(std::rand());
    registry().registerClass(taken, *structureWith("In"));
    std::srand(1234);
    const std::string generated = registry().generateClassName();
    EXPECT_NE(generated, taken);
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the name begins with the prefix.
    EXPECT_EQ(generated.rfind("__CLASS_", 0), 0u);
    EXPECT_FALSE(registry().hasStructure(generated));
}

TEST_F(ObjectClassRegistryTest, ObjectsOfClassesWithAndWithoutCreators)
{
    int alive = 0;
    new CountedCreator(context.get(), "Coded", 1, alive); // owned by the registry
    registry().registerClass("Coded", *structureWith("CodedIn"));
    registry().registerClass("Fallback", *structureWith("FallbackIn"));

    std::unique_ptr<ModelObject> empty = registry().createObjectOfClass("Unknown");
    ASSERT_NE(empty, nullptr);
    // For a polymorphic class, typeid on a reference gives the real type of the object. A
    // dynamic_cast to ModelObject would also accept a CodedObject and prove nothing.
    const ModelObject& emptyObject = *empty;
    EXPECT_EQ(typeid(emptyObject), typeid(ModelObject));
    EXPECT_EQ(empty->getClassName(), "Unknown");
    EXPECT_NE(dynamic_cast<CodedObject*>(registry().createObjectOfClass("Coded").get()), nullptr);

    // Strict: an unregistered class fails.
    EXPECT_EQ(messageOf([&] { registry().createObject(5, "Nowhere", "n", "a", "Fallback", true); }),
              "Unknown processing object type = Nowhere");

    // Not strict: the fallback's structure and, when the class has none, the fallback's creator.
    new CountedCreator(context.get(), "Fallback", 1, alive);
    // "Nowhere" has neither structure nor creator, so both come from "Fallback", yet the object
    // keeps the class name it was asked for.
    std::unique_ptr<ModelObject> viaFallback = registry().createObject(5, "Nowhere", "n", "a", "Fallback", false);
    auto* coded = dynamic_cast<CodedObject*>(viaFallback.get());
    ASSERT_NE(coded, nullptr);
    EXPECT_EQ(coded->getObjectId(), 5u);
    EXPECT_EQ(coded->getClassName(), "Nowhere");
    EXPECT_EQ(coded->getInstanceName(), "n");
    EXPECT_EQ(coded->getAlias(), "a");
    ASSERT_NE(coded->getStructure(), nullptr);
    EXPECT_EQ(dynamic_cast<InputDefinition&>(*coded->getStructure()->getChildren()[0]).getName(), "FallbackIn");
    // The object shares the registry's structure, and keeps it when the class is registered
    // again.
    ModelObjectStructure* shared = registry().getStructure("Fallback").get();
    EXPECT_EQ(coded->getStructure(), shared);
    registry().registerClass("Fallback", *structureWith("FallbackAgain"));
    // The raw pointer stays valid because the object holds the old structure. For the same reason
    // the new structure cannot land on the same address and spoil the comparison.
    EXPECT_NE(registry().getStructure("Fallback").get(), shared);
    EXPECT_EQ(coded->getStructure(), shared);
    EXPECT_EQ(dynamic_cast<InputDefinition&>(*coded->getStructure()->getChildren()[0]).getName(), "FallbackIn");

    // Neither registered: an empty structure made for the call, and a plain object.
    std::unique_ptr<ModelObject> bare = registry().createObject(6, "Nowhere", "n", "", "Elsewhere", false);
    ASSERT_NE(bare, nullptr);
    ModelObject* bareObject = bare.get();
    EXPECT_EQ(typeid(*bareObject), typeid(ModelObject));
    EXPECT_EQ(bareObject->getObjectId(), 6u);
    EXPECT_EQ(bareObject->getClassName(), "Nowhere");
    ASSERT_NE(bareObject->getStructure(), nullptr);
    EXPECT_TRUE(bareObject->getStructure()->getChildren().empty());

    // Drops the two owned creators, "Coded" and "Fallback", taking the counter from 2 to 0, while
    // the object goes on using its structure.
    registry().clear();
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(dynamic_cast<InputDefinition&>(*coded->getStructure()->getChildren()[0]).getName(), "FallbackIn");
}

TEST_F(ObjectClassRegistryTest, ObjectsOfARegisteredClassHoldOneTextOfItsName)
{
    int alive = 0;
    new CountedCreator(context.get(), "Coded", 1, alive);
    registry().registerClass("Defined", *structureWith("DefinedIn"));

    // Made with a creator, without one, or on the class's structure: the registry's one text.
    const ClassName codedName = registry().sharedClassName("Coded");
    const std::unique_ptr<ModelObject> first = registry().createObjectOfClass("Defined");
    const std::unique_ptr<ModelObject> second = registry().createObject(7, "Defined", "n", "", "", true);
    EXPECT_EQ(first->getClassName(), "Defined");
    // Compares addresses, not text: two equal but separate strings would fail here.
    EXPECT_EQ(&first->getClassName(), &second->getClassName());
    EXPECT_EQ(&registry().createObjectOfClass("Coded")->getClassName(), &codedName.str());

    // A name the registry does not know is the object's own, and nothing is kept for it.
    const std::unique_ptr<ModelObject> stray = registry().createObjectOfClass("Unknown");
    // Both objects stay alive during the comparison, so different addresses cannot be an accident
    // of reused memory.
    const std::unique_ptr<ModelObject> another = registry().createObjectOfClass("Unknown");
    EXPECT_EQ(stray->getClassName(), "Unknown");
    EXPECT_NE(&stray->getClassName(), &another->getClassName());
    EXPECT_FALSE(registry().sharedClassName("Unknown").sharesWith(registry().sharedClassName("Unknown")));

    // The objects keep their text past the registry's clear; the class registered again gets a
    // new one.
    registry().clear();
    EXPECT_EQ(first->getClassName(), "Defined");
    EXPECT_EQ(codedName.str(), "Coded");
    registry().registerClass("Defined", *structureWith("DefinedIn"));
    // The first object still holds the old text, so the new one must have an address of its own.
    EXPECT_NE(&registry().createObjectOfClass("Defined")->getClassName(), &first->getClassName());
    EXPECT_EQ(alive, 0);
}

TEST_F(ObjectClassRegistryTest, ACreatorUnderTwoNamesIsDeletedOnce)
{
    int alive = 0;
    auto* creator = new CountedCreator(context.get(), "First", 1, alive);
    // One creator now sits under two names. Deleting it once for each name would be a double
    // delete, so clear() has to treat both entries as a single object.
    registry().registerCreator("Second", creator);
    EXPECT_EQ(registry().getCreator("First"), creator);
    EXPECT_EQ(registry().getCreator("Second"), creator);
    registry().clear();
    EXPECT_EQ(alive, 0);
    registry().clear();
    EXPECT_EQ(registry().getCreator("First"), nullptr);
    EXPECT_EQ(alive, 0);
}

TEST_F(ObjectClassRegistryTest, ReplacedOwnedCreatorsGoOnlyWhenNoNameHoldsThem)
{
    int alive = 0;
    auto* shared = new CountedCreator(context.get(), "A", 1, alive);
    registry().registerCreator("B", shared);
    new CountedCreator(context.get(), "A", 1, alive); // replaces it under A; B still holds it
    EXPECT_EQ(alive, 2);
    EXPECT_EQ(registry().getCreator("B"), shared);
    // The constructor raises the counter from 2 to 3, and dropping the shared creator brings it
    // back to 2.
    new CountedCreator(context.get(), "B", 1, alive); // its last name: deleted
    EXPECT_EQ(alive, 2);
    // Deleting the old entry before comparing it with the new one would destroy the very creator
    // being stored.
    registry().registerCreator("B", registry().getCreator("B")); // the same creator again: kept
    EXPECT_EQ(alive, 2);
    registry().clear();
    EXPECT_EQ(alive, 0);
}

TEST_F(ObjectClassRegistryTest, CreatorsNotOwnedByTheRegistryNeverDangle)
{
    int alive = 0;
    {
        // Entered as "Local" by its constructor and as "Alias" by the next call. Its destructor
        // has to empty both entries, since the registry does not own it.
        CountedCreator local(context.get(), "Local", 0, alive);
        registry().registerCreator("Alias", &local);
        EXPECT_NE(dynamic_cast<CodedObject*>(registry().createObjectOfClass("Alias").get()), nullptr);
    }
    EXPECT_EQ(alive, 0);
    // Its entries are empty now: the class fails instead of reaching a destroyed creator.
    EXPECT_EQ(registry().getCreator("Local"), nullptr);
    EXPECT_EQ(messageOf([&] { registry().createObjectOfClass("Alias"); }), "Unknown processing object type = Alias");

    // The other way round: the registry goes first, the creator later.
    auto standalone = std::make_unique<ObjectClassRegistry>();
    {
        // With a null context it joins no registry until the call below. When the block ends that
        // registry is already gone, so the destructor must not reach back to it.
        CountedCreator outliving(nullptr, "unused", 0, alive);
        standalone->registerCreator("X", &outliving);
        standalone.reset();
    }
    EXPECT_EQ(alive, 0);
}

} // namespace
