#include "definitions/parameterdefinitionbase.h"
#include "definitions/propertyinstancedefinitionbase.h"
#include "laws/controllawbase.h"
#include "laws/controllawtable.h"
#include "libcontext_test_support.h"
#include "runtime/libcontext.h"
#include "stream_test_support.h"
#include "values/veyraexception.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include <unistd.h>

using namespace Veyra;

namespace {

using VeyraTest::VersionedStream;

// The untyped part of a parameter definition on its own: its record is the member record,
// the untyped fields and the format.
class UntypedParameterDefinition : public ParameterDefinitionBase {
public:
    UntypedParameterDefinition(LibContext* context, std::uint16_t newId, const std::string& newName,
                               const std::string& newAlias = "")
        : ParameterDefinitionBase(context)
    {
        id = newId;
        name = newName;
        setOptionalText(newAlias);
    }

    void init(LibContext*, std::uint16_t, const std::string&, const std::string&, const std::string&, std::uint32_t,
              std::uint32_t, const AnyValue&, const AnyValue&, const AnyValue&, const AnyValue&) override
    {}
    ParameterBase* createParameter(std::uint16_t) override { return nullptr; }
    ParameterBase* createParameter(std::uint16_t, const std::string&, const std::string&) override { return nullptr; }
    std::uint8_t getValueType() const override { return 4; }
    ControlLawBase* getControlLawBase() const override { return controlLaw; }
    void writeToStream(ModelStream& stream) const override
    {
        writeMemberRecord(stream);
        writeDefinitionFields(stream);
        stringFormat.writeToStream(stream);
    }
    void readFromStream(ModelStream& stream) override
    {
        readMemberRecord(stream);
        readDefinitionFields(stream);
        stringFormat.readFromStream(stream);
    }

    void setClassName(const std::string& text) { className = text; }
};

// A definition whose untyped fields the test sets directly.
class OpenParameterDefinition : public UntypedParameterDefinition {
public:
    using UntypedParameterDefinition::UntypedParameterDefinition;
    void set(std::uint32_t newFlags, std::uint32_t newAccess, std::int32_t newIndex)
    {
        flags = newFlags;
        access = newAccess;
        index = newIndex;
    }
};

class Property : public PropertyInstanceDefinitionBase {
public:
    using PropertyInstanceDefinitionBase::PropertyInstanceDefinitionBase;
    void init(LibContext*, const std::string& name, const AnyValue&, bool scripted, const std::string& text) override
    {
        propertyName = name;
        fromXml = scripted;
        script = text;
    }
    std::uint8_t getValueType() const override { return 7; }
};

// A started library context, for its control-law table, in a scratch working folder.
class DefinitionBases : public VeyraTest::LibContextTest {};

} // namespace

TEST_F(DefinitionBases, ParameterDefinitionStartsWithTheDefaults)
{
    UntypedParameterDefinition definition(context.get(), 0, "");
    EXPECT_EQ(definition.getFlags(), 0x10000u);
    EXPECT_EQ(definition.getAccess(), 7u);
    EXPECT_EQ(definition.getStringFormat(), ControlLawStringFormat(6, 0x30001, 5, 0));
    EXPECT_FALSE(definition.hasValueTexts());
    EXPECT_TRUE(definition.getRecordedValueTexts().empty());
    EXPECT_EQ(definition.getControlLaw(), nullptr);
    EXPECT_EQ(definition.getKind(), MemberKind::ParameterDefinition);

    definition.setOptionalText("alias");
    EXPECT_EQ(definition.getOptionalText(), "alias");
    EXPECT_EQ(definition.getAlias(), ""); // the member alias is another field
    definition.setOptionalText("");
    EXPECT_FALSE(definition.hasOptionalText());

    definition.setValueTexts({"Off", "On"});
    EXPECT_TRUE(definition.hasValueTexts());
    EXPECT_EQ(definition.getRecordedValueTexts(), (std::list<std::string>{"Off", "On"}));
}

TEST_F(DefinitionBases, ControlLawsComeFromTheContextsTable)
{
    UntypedParameterDefinition definition(context.get(), 0, "Gain");
    ControlLawBase* law = definition.createControlLaw(context.get(), "tavrin.common.lineargain");
    ASSERT_NE(law, nullptr);
    EXPECT_EQ(law->getType(), typeCode(ValueType::Float32));
    EXPECT_THROW(definition.createControlLaw(context.get(), "tavrin.common.nosuchlaw"), BadParameterTypeException);
    EXPECT_THROW(definition.createControlLaw(nullptr, "tavrin.common.lineargain"), BadParameterTypeException);
}

TEST_F(DefinitionBases, ParameterDefinitionRecordRoundTrips)
{
    OpenParameterDefinition written(context.get(), 0x1234, "channel::Gain", "G");
    written.set(0x80010002, 0x12345, 17);
    written.setClassName("tavrin.common.lineargain");
    written.setValueTexts({"a", "b"});
    written.setCondition("x > 1");
    MemoryStream s;
    written.writeToStream(s);

    OpenParameterDefinition read(context.get(), 0, "");
    read.readFromStream(s);
    EXPECT_EQ(s.getPosition(), s.size());
    EXPECT_EQ(read.getIndex(), 17);
    EXPECT_EQ(read.getId(), 0x1234);
    EXPECT_EQ(read.getName(), "channel::Gain");
    EXPECT_EQ(read.getOptionalText(), "G");
    EXPECT_EQ(read.getClassName(), "tavrin.common.lineargain");
    EXPECT_EQ(read.getFlags(), 0x80010002u);
    EXPECT_EQ(read.getAccess(), 0x2345u); // only the low 16 bits travel
    EXPECT_TRUE(read.hasValueTexts());
    EXPECT_EQ(read.getRecordedValueTexts(), (std::list<std::string>{"a", "b"}));
    EXPECT_EQ(read.getCondition(), "x > 1");
    EXPECT_EQ(read.getControlLaw(), context->getControlLawTable()->find("tavrin.common.lineargain"));
}

TEST_F(DefinitionBases, UnknownLawNamesAndOldStreamsStillRead)
{
    OpenParameterDefinition written(context.get(), 3, "P", "");
    written.setClassName("tavrin.common.nosuchlaw");
    MemoryStream s;
    written.writeToStream(s);
    OpenParameterDefinition read(context.get(), 0, "");
    read.readFromStream(s);
    EXPECT_EQ(read.getControlLaw(), nullptr);
    EXPECT_FALSE(read.hasOptionalText());
    EXPECT_EQ(s.getPosition(), s.size());

    // Version 4 streams have no access field.
    VersionedStream old(4);
    old.writeUInt(0);          // meta
    old.writeString("");       // condition
    old.writeString("");       // member alias
    old.writeUInt(0);          // children
    old.writeUInt(5);          // index
    old.writeUShort(9);        // id
    old.writeString("number"); // class name
    old.writeString("N");
    old.writeString("");  // parameter alias
    old.writeUInt(1);     // flags
    old.writeBool(false); // no texts
    old.writeUInt(0);
    ControlLawStringFormat().writeToStream(old);
    OpenParameterDefinition fromOld(context.get(), 0, "");
    fromOld.set(0, 0x55, 0);
    fromOld.readFromStream(old);
    EXPECT_EQ(fromOld.getId(), 9);
    EXPECT_EQ(fromOld.getAccess(), 0x55u);
    EXPECT_NE(fromOld.getControlLaw(), nullptr);
}

TEST_F(DefinitionBases, PropertyInstanceRecord)
{
    Property written(context.get());
    written.init(context.get(), "channels", AnyValue(), true, "count * 2");
    MemoryStream s;
    written.writeToStream(s);
    // member record, name, scripted byte, script
    const std::vector<unsigned char>& bytes = s.getData();
    ASSERT_EQ(bytes.size(), 16u + 4 + 8 + 1 + 4 + 9);
    EXPECT_EQ(bytes[28], 1);
    Property read(context.get());
    read.readFromStream(s);
    EXPECT_EQ(read.getPropertyName(), "channels");
    EXPECT_TRUE(read.isFromXml());
    EXPECT_EQ(read.getScript(), "count * 2");
    EXPECT_EQ(read.getKind(), MemberKind::PropertyInstanceDefinition);
}
