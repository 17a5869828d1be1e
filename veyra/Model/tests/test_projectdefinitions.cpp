// Parameter definitions as the project's class files make them: the enumeration texts a build
// records on a definition that has none, the law's labels standing in for a definition without
// texts, and the definition record carrying every real definition through a stream unchanged.

#include "definitions/iparameterdefinition.h"
#include "definitions/modelobjectstructure.h"
#include "definitions/parameterdefinitionbase.h"
#include "odalin_test_support.h"
#include "values/modeltypefactory.h"

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Veyra;

// Loading the class files in SetUp means any test here can call build or look a class up in the
// registry straight away. The helpers return references and plain pointers to definitions that
// live in the loaded structures, so what a test sets on one is seen by the parameters using it.
class ProjectDefinitions : public OdalinTest::OdalinTest {
protected:
    // The base SetUp comes first, since the class files are read through members that the base
    // fixture provides.
    void SetUp() override
    {
        OdalinTest::SetUp();
        readProjectClasses();
    }
    // Gives the definition the parameter itself uses, not a copy: texts set on the result show up
    // in the parameter's own getValueTexts. A failed cast throws with the path in the message
    // instead of letting a null pointer be followed.
    static ParameterDefinitionBase& definitionOf(ModelObject& object, const std::string& path)
    {
        auto* definition = dynamic_cast<ParameterDefinitionBase*>(parameter(object, path).getDefinition());
        if (!definition)
            throw std::logic_error(path + " has no parameter definition");
        return *definition;
    }
    // Every parameter definition of the class's structure, nested classes and groups included.
    static void collect(StructureMember& member, std::vector<ParameterDefinitionBase*>& found)
    {
        for (const auto& child : member.getChildren()) {
            // The unchecked cast relies on members of this kind deriving from
            // ParameterDefinitionBase; a new class reporting the kind without that base would
            // break it.
            if (child->getKind() == MemberKind::ParameterDefinition)
                found.push_back(static_cast<ParameterDefinitionBase*>(child.get()));
            // The descent is made for children of any kind, so definitions below groups and nested
            // classes are found, each parent before its own children.
            collect(*child, found);
        }
    }
};

// Keeps apart what a definition records and what it shows: recorded is the expected hasValueTexts,
// while texts is the list shown, whatever its source.
struct TextsCase {
    const char* className;
    const char* parameter;
    bool recorded;
    std::list<std::string> texts;
};

const TextsCase textsCases[] = {
    {"tavrin.odalin.speaker.array", "Mode", true, {"Array", "Fill"}},
    {"tavrin.odalin.loadresult", "Result", true, {"Pass", "Fail", "Warning", "Not Tested"}},
    // No Enum elements: the law's labels, or nothing for a plain number.
    {"tavrin.odalin.delaygroup", "Enable", false, {"Disabled", "Enabled"}},
    {"tavrin.common.deviceinfo", "appconnectionstatustimer", false, {}},
};

TEST_F(ProjectDefinitions, BuildsRecordEnumerationTextsAndOthersFallBackOnTheLaw)
{
    for (const TextsCase& sample : textsCases) {
        SCOPED_TRACE(sample.parameter);
        ModelObject& object = build(sample.className);
        ParameterDefinitionBase& definition = definitionOf(object, sample.parameter);
        EXPECT_EQ(definition.hasValueTexts(), sample.recorded);
        EXPECT_EQ(parameter(object, sample.parameter).getDefinition()->getValueTexts(), sample.texts);
        // For delaygroup's Enable the shown list is Disabled, Enabled while the recorded list must
        // stay empty, so the fallback is not written back into the definition.
        EXPECT_EQ(definition.getRecordedValueTexts(), sample.recorded ? sample.texts : std::list<std::string>{});
    }
}

TEST_F(ProjectDefinitions, RecordedTextsAreCopiedAndReplaceTheLawsLabels)
{
    ModelObject& object = build("tavrin.odalin.delaygroup");
    ParameterDefinitionBase& definition = definitionOf(object, "Enable");
    std::list<std::string> texts{"Off", "On"};
    definition.setValueTexts(texts);
    // Emptying the caller's list after the call shows that the definition holds its own copy.
    texts.clear();
    EXPECT_TRUE(definition.hasValueTexts());
    EXPECT_EQ(parameter(object, "Enable").getValueTexts(), (std::list<std::string>{"Off", "On"}));
    // A recorded list that names nothing lets the law's labels show through again.
    definition.setValueTexts({});
    // The flag tells that a list was recorded, not that it has entries, so it stays true for an
    // empty one.
    EXPECT_TRUE(definition.hasValueTexts());
    EXPECT_EQ(parameter(object, "Enable").getValueTexts(), (std::list<std::string>{"Disabled", "Enabled"}));
}

TEST_F(ProjectDefinitions, EveryDefinitionOfTheClassFilesSurvivesItsRecord)
{
    std::size_t checked = 0;
    for (const char* className : {"tavrin.odalin.delay", "tavrin.odalin.loadresult", "tavrin.common.deviceinfo",
                                  "tavrin.odalin.speaker.array", "tavrin.common.PresetPO"}) {
        SCOPED_TRACE(className);
        const std::shared_ptr<ModelObjectStructure> structure = context->getClassRegistry()->getStructure(className);
        // Has to be an ASSERT, because the structure is dereferenced two lines further on.
        ASSERT_NE(structure, nullptr);
        std::vector<ParameterDefinitionBase*> definitions;
        collect(*structure, definitions);
        for (ParameterDefinitionBase* definition : definitions) {
            SCOPED_TRACE(definition->getName());
            MemoryStream written;
            definition->writeToStream(written);
            // The value type picks the concrete class, so the empty definition has the type whose
            // record it is about to read. The unique_ptr takes over the object the factory makes.
            std::unique_ptr<ParameterDefinitionBase> read(
                ModelTypeFactoryBase::forType(definition->getValueType()).createParameterDefinition(context.get()));
            read->readFromStream(written);
            // The stream is read back without a rewind, and ending exactly at its size shows that
            // the reader left no trailing bytes.
            EXPECT_EQ(written.getPosition(), written.size());
            EXPECT_EQ(read->getName(), definition->getName());
            EXPECT_EQ(read->getClassName(), definition->getClassName());
            EXPECT_EQ(read->getFlags(), definition->getFlags());
            EXPECT_EQ(read->getAccess(), definition->getAccess());
            EXPECT_EQ(read->hasValueTexts(), definition->hasValueTexts());
            EXPECT_EQ(read->getRecordedValueTexts(), definition->getRecordedValueTexts());
            EXPECT_EQ(read->getControlLaw(), definition->getControlLaw());
            // Written again, the read definition gives the same bytes: values, format and all.
            MemoryStream again;
            read->writeToStream(again);
            EXPECT_EQ(again.getData(), written.getData());
            ++checked;
        }
    }
    // Guards against an empty pass: if collect found nothing, the loops would check nothing and
    // still succeed.
    EXPECT_GT(checked, 20u);
}

} // namespace
