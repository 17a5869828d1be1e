#include "definitions/attributedefinitionbase.h"
#include "definitions/daparameterdefinitionbase.h"
#include "definitions/parameterdefinitionbase.h"
#include "definitions/propertyinstancedefinitionbase.h"
#include "parameters/attributebase.h"
#include "parameters/daparameterbase.h"
#include "values/anyvalueentry.h"
#include "values/modelstream.h"
#include "values/modeltypefactory.h"
#include "values/veyraexception.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Veyra;

TEST(ModelTypeFactory, OneFactoryPerCode)
{
    struct Row {
        const char* name;
        std::uint32_t precision;
        std::uint32_t flags;
    };
    const Row rows[ValueTypeCount] = {
        {"Byte", 6, 1},   {"UByte", 6, 1},   {"Word", 6, 1},     {"UWord", 6, 1},   {"Long", 6, 1},
        {"ULong", 6, 1},  {"Float32", 6, 4}, {"Float64", 13, 4}, {"Block", 6, 1},   {"String", 6, 1},
        {"Long64", 6, 1}, {"ULong64", 6, 1}, {"Boolean", 6, 1},  {"DString", 6, 1}, {"Null", 6, 1},
    };
    for (std::uint32_t code = 0; code < ValueTypeCount; ++code) {
        SCOPED_TRACE(code);
        const ModelTypeFactoryBase& factory = ModelTypeFactoryBase::forType(code);
        EXPECT_EQ(&factory, &ModelTypeFactoryBase::forType(code)); // one static object per type
        EXPECT_STREQ(factory.getTypeName(), rows[code].name);
        const StringFormat format = factory.getDefaultFormat();
        EXPECT_EQ(format.width, 0u);
        EXPECT_EQ(format.precision, rows[code].precision);
        EXPECT_EQ(format.flags, rows[code].flags);

        // A created entry has the code's type and its zero value, and is the caller's.
        std::unique_ptr<AnyValueEntryBase> entry(factory.createValueEntry());
        EXPECT_EQ(entry->getType(), static_cast<int>(code));
        EXPECT_EQ(entry->toDouble(), 0.0);
        MemoryStream s;
        entry->write(s);
        entry->read(s);
        EXPECT_EQ(s.bytesRead(), s.bytesWritten());
    }
    EXPECT_EQ(&ModelTypeFactoryBase::forType(ValueType::Boolean), &ModelTypeFactoryBase::forType(12));
}

TEST(ModelTypeFactory, UnknownCodesAreRefused)
{
    for (std::int64_t code : {15LL, 16LL, 255LL, -1LL, -15LL}) {
        SCOPED_TRACE(code);
        try {
            ModelTypeFactoryBase::forType(static_cast<std::uint32_t>(code));
            ADD_FAILURE() << "accepted";
        } catch (const UnknownTypeException& e) {
            EXPECT_STREQ(e.what(), "Unknown type");
        }
    }
}

TEST(ModelTypeFactory, EveryCreatorMakesAnObjectOfItsType)
{
    for (std::uint32_t code = 0; code < ValueTypeCount; ++code) {
        SCOPED_TRACE(code);
        const ModelTypeFactoryBase& factory = ModelTypeFactoryBase::forType(code);
        std::unique_ptr<AttributeBase> attribute(factory.createAttribute());
        EXPECT_EQ(attribute->getType(), static_cast<int>(code));
        std::unique_ptr<AttributeDefinitionBase> attributeDefinition(factory.createAttributeDefinition(nullptr));
        EXPECT_EQ(attributeDefinition->getValueType(), code);
        std::unique_ptr<ParameterDefinitionBase> parameterDefinition(factory.createParameterDefinition(nullptr));
        EXPECT_EQ(parameterDefinition->getValueType(), code);
        std::unique_ptr<PropertyInstanceDefinitionBase> property(factory.createPropertyInstanceDefinition(nullptr));
        EXPECT_EQ(property->getValueType(), code);
        std::unique_ptr<DAParameterBase> control(factory.createDAParameter());
        EXPECT_EQ(control->getType(), code);
        EXPECT_EQ(control->getElementCount(), 1u);
        std::unique_ptr<DAParameterDefinitionBase> controlDefinition(factory.createDAParameterDefinition());
        EXPECT_EQ(controlDefinition->getType(), code);
    }
}
