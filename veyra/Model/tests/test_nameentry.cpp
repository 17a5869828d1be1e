// The entries of a name index on their own: each kind answers its own member and refuses or
// leaves out the others.
#include "modelobject_test_support.h"

#include "exception_test_support.h"
#include "objects/nameentry.h"
#include "parameters/attribute.h"

#include <gtest/gtest.h>

#include <string>

namespace ModelObjectTest {
namespace {

using VeyraTest::thrownText;

TEST(NameEntry, EachKindAnswersOnlyItsOwnMember)
{
    IntDefinitions definitions;
    auto object = makeObject(2, "Obj");
    ParameterBase* parameter = addIntParameter(definitions, object.get(), 5, "Gain");
    Attribute<MString> attribute(7, "Label", MString(), MString(), MString("x"), nullptr);
    DeviceAbstractionEntry block{3, "Eq", nullptr};

    struct Case {
        std::string what;
        NameEntry entry;
        std::uint32_t kind;
    };
    for (const Case& c :
         {Case{"none", NameEntry(), NameEntry::None}, Case{"object", NameEntry(object.get()), NameEntry::Object},
          Case{"parameter", NameEntry(parameter), NameEntry::Parameter},
          Case{"attribute", NameEntry(&attribute), NameEntry::Attribute},
          Case{"abstraction", NameEntry(&block), NameEntry::Abstraction}}) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.entry.getKind(), c.kind);
        if (c.kind == NameEntry::Object)
            EXPECT_EQ(c.entry.getObject(), object.get());
        else
            EXPECT_EQ(thrownText([&] { c.entry.getObject(); }), "Bad type");
        if (c.kind == NameEntry::Parameter)
            EXPECT_EQ(c.entry.getParameter(), parameter);
        else
            EXPECT_EQ(thrownText([&] { c.entry.getParameter(); }), "Bad type");
        EXPECT_EQ(c.entry.getAttribute(), c.kind == NameEntry::Attribute ? &attribute : nullptr);
        EXPECT_EQ(c.entry.getDeviceAbstractionEntry(), c.kind == NameEntry::Abstraction ? &block : nullptr);
        EXPECT_EQ(c.entry.getCommand(), nullptr);
        EXPECT_EQ(c.entry == NameEntry(), c.kind == NameEntry::None);
    }
    EXPECT_FALSE(NameEntry(object.get()) == NameEntry(parameter));
}

} // namespace
} // namespace ModelObjectTest
