/*
 * Pins the exact messages of the exception family, its catchable groups, and the way open
 * ScopedContext objects add a call trail to a message. Scopes form a stack for each thread:
 * opening one pushes a line, leaving its block removes it, and ScopedContext::format prints what
 * is open. A VeyraException built from a message copies that trail when it is constructed, so the
 * text survives after the scopes have closed. Lines can also be added later with addContext. The
 * message table runs with no scope open, which is why its texts end without a trail.
 */
#include "exception_test_support.h"
#include "values/daparameterindex.h"
#include "values/scopedcontext.h"
#include "values/veyraexception.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace Veyra;

namespace {

// One row: raise throws the exception and message is its complete what() text. A callable is
// needed because each row throws a different type, and the throw must happen inside the helper
// that catches it.
struct ExceptionText {
    const char* name;
    std::function<void()> raise;
    std::string message;
};

// Throws by value and catches by the base, as every handler does.
constexpr auto caughtText = &VeyraTest::thrownText;

} // namespace

TEST(VeyraException, EveryTextOfTheFamily)
{
    // Texts are compared whole, so spelling, spacing and punctuation count, and a changed message
    // has to be changed here too. Ids print as unsigned decimals where the type is unsigned:
    // 0x8000 gives 32768 and 65535 does not become -1, while an object id of -1 keeps its sign.
    // Empty arguments leave the fixed words standing, as in "Required . Actual .".
    const std::vector<ExceptionText> cases = {
        {"type", [] { throw AnyValueTypeException(); }, "AnyValue type missmatch"},
        {"unknown type", [] { throw UnknownTypeException(); }, "Unknown type"},
        {"stream", [] { throw ModelStreamReadException(); }, "Stream read error"},
        {"stream offset", [] { throw ModelStreamReadException(12); }, "Stream read error at offset 12"},
        {"security", [] { throw SecurityException("user cannot set sv"); }, "Security exception : user cannot set sv"},
        {"security empty", [] { throw SecurityException(""); }, "Security exception : "},
        {"attribute id", [] { throw BadAttributeException(7); }, "Attribute not found. Attrib id = 7"},
        {"attribute 16-bit", [] { throw BadAttributeException(std::uint16_t(65535)); },
         "Attribute not found. Attrib id = 65535"},
        {"attribute name", [] { throw BadAttributeException(std::string("Gain")); },
         "Attribute not found. Attrib name = Gain"},
        {"attribute type", [] { throw BadAttributeTypeException(3); }, "Attribute type missmatch. Attrib id = 3"},
        {"duplicate attribute", [] { throw DuplicateAttributeException(0x8000); },
         "Duplicate attribute found. Attrib id = 32768"},
        {"parameter type", [] { throw BadParameterTypeException("gain"); },
         "Parameter type missmatch. Parameter name = gain"},
        {"parameter type class", [] { throw BadParameterTypeException("Unknown", "tavrin.common.x"); },
         "Parameter type missmatch. Parameter name = Unknown className = tavrin.common.x"},
        {"parameter name", [] { throw BadParameterException(std::string("mute")); },
         "Parameter not found. Parameter name = mute"},
        {"parameter id", [] { throw BadParameterException(std::uint16_t(65535)); },
         "Parameter not found. Parameter id = 65535"},
        {"duplicate parameter name", [] { throw DuplicateParameterException(std::string("mute")); },
         "Parameter already exists. Parameter name = mute"},
        {"duplicate parameter id", [] { throw DuplicateParameterException(std::uint16_t(4)); },
         "Parameter already exists. Parameter id = 4"},
        {"control", [] { throw BadDAParameterException(4294967295u); }, "Control not found. Control ID = 4294967295"},
        {"control index", [] { throw BadDAParameterIndexException(5, DAParameterIndex(2, 9)); },
         "Control index out of bounds. Control ID = 5Index = 2, 9"},
        {"control type", [] { throw BadDAParameterTypeException(3); }, "Incorrect control type. Control ID = 3"},
        {"duplicate control", [] { throw DuplicateDAParameterException(1); },
         "Duplicate control found. Control ID = 1"},
        {"abstraction", [] { throw BadDeviceAbstractionException(7, "", ""); },
         "Incorrect device abstraction. Id = 7. Required . Actual ."},
        {"abstraction static", [] { throw BadDeviceAbstractionException(0, "STATIC", "NOT FOUND"); },
         "Incorrect device abstraction. Id = 0. Required STATIC. Actual NOT FOUND."},
        {"abstraction type", [] { throw BadDeviceAbstractionTypeException("EQ"); },
         "Unknown device abstraction type = EQ"},
        {"duplicate abstraction", [] { throw DuplicateDeviceAbstractionException(2); },
         "Duplicate device abstraction. Id = 2"},
        {"object name", [] { throw BadObjectException(std::string("Gain1")); }, "Object not found. Object id = Gain1"},
        {"object id", [] { throw BadObjectException(-1); }, "Object not found. Object id = -1"},
        {"duplicate object", [] { throw DuplicateObjectIdException(); }, "Duplicate Object ID."},
        {"parent set", [] { throw ParentPoAlreadySetException(); }, "PO parent already set."},
        {"parent not set", [] { throw ParentPoNotSetException(); }, "PO parent not set."},
        {"no factory", [] { throw NoDAFactoryException(); }, "Device has no device abstraction factory"},
        {"exec parameter", [] { throw BadExecParameterException("preset"); }, "Parameter not found. Name = preset"},
        {"user", [] { throw UserNotFoundException(); }, "User not found"},
        {"user name", [] { throw UserNotFoundException("admin"); }, "User not found : admin"},
        {"console", [] { throw ConsoleException("Bad command"); }, "Bad command"},
        {"plain", [] { throw VeyraException("End of block"); }, "End of block"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(caughtText(c.raise), c.message);
    }
}

// Handlers may catch a whole group through its base class, so moving a class to another base would
// let exceptions slip past them. EXPECT_THROW accepts derived types, which is what makes these
// checks work.
TEST(VeyraException, GroupsCatchTheirMembers)
{
    EXPECT_THROW(throw BadAttributeTypeException(1), AttributeException);
    EXPECT_THROW(throw DuplicateParameterException(std::uint16_t(1)), ParameterException);
    EXPECT_THROW(throw BadDAParameterIndexException(1, {}), DAParameterException);
    EXPECT_THROW(throw DuplicateDeviceAbstractionException(1), DeviceAbstractionException);
    EXPECT_THROW(throw ConsoleException("x"), std::exception);
}

TEST(VeyraException, AddContextAppendsLines)
{
    VeyraException empty;
    EXPECT_STREQ(empty.what(), "");
    // addContext puts the line break before its text, not after it. On an empty message the result
    // therefore starts with a break, and a message never ends in one because of this call.
    empty.addContext("@ LINE : 4");
    EXPECT_EQ(std::string(empty.what()), "\n@ LINE : 4");

    ModelStreamReadException e(3);
    e.addContext("inner");
    e.addContext("outer");
    EXPECT_EQ(std::string(e.what()), "Stream read error at offset 3\ninner\nouter");
    // Copying must carry the added lines along, not rebuild the text from the offset.
    const ModelStreamReadException copy(e);
    EXPECT_STREQ(copy.what(), e.what());
}

TEST(ScopedContext, MessageConstructorAppendsOpenScopes)
{
    EXPECT_EQ(ScopedContext::format(), "");
    EXPECT_EQ(std::string(VeyraException("Input port not found: x").what()), "Input port not found: x");
    {
        // The object needs a name: an unnamed temporary would be destroyed at the end of the
        // statement, and the scope would close before anything could be thrown in it.
        ScopedContext outer("model.cpp", 12, "Veyra::ModelObject::getInputIndex");
        {
            ScopedContext inner("ports.cpp", 7, "Veyra::Port::find", "looking");
            // The outermost scope comes first. The optional last argument stands in front of the
            // bracket; without it the line starts with a blank.
            EXPECT_EQ(ScopedContext::format(), " [model.cpp:12] Veyra::ModelObject::getInputIndex\n"
                                               "looking [ports.cpp:7] Veyra::Port::find\n");
            EXPECT_EQ(std::string(VeyraException("Input port not found: x").what()),
                      "Input port not found: x\nContext Stack:\n"
                      " [model.cpp:12] Veyra::ModelObject::getInputIndex\n"
                      "looking [ports.cpp:7] Veyra::Port::find\n");
            // Fixed-text subclasses never carry the stack.
            EXPECT_EQ(std::string(BadObjectException(3).what()), "Object not found. Object id = 3");
        }
        // Leaving the inner block removed just its own line, so destruction order keeps the stack
        // correct without an explicit close.
        EXPECT_EQ(ScopedContext::format(), " [model.cpp:12] Veyra::ModelObject::getInputIndex\n");
    }
    EXPECT_EQ(ScopedContext::format(), "");
}

TEST(ScopedContext, ExceptionLeavingAScopeKeepsItsText)
{
    std::string text;
    try {
        VEYRA_SCOPED_CONTEXT("Veyra::Test::lookup");
        // The exception is constructed while the scope is still open, which is when the trail is
        // copied. By the time the handler runs, unwinding has already closed the scope.
        throw VeyraException("missing");
    } catch (const VeyraException& e) {
        text = e.what();
    }
    EXPECT_EQ(ScopedContext::format(), "");
    // rfind with position 0 can match only at the start, so this is a prefix test. The file and
    // line inside the brackets depend on where the macro stands, so they are left out of both
    // checks.
    EXPECT_EQ(text.rfind("missing\nContext Stack:\n [", 0), 0u);
    EXPECT_NE(text.find("] Veyra::Test::lookup\n"), std::string::npos);
}

TEST(ScopedContext, EachThreadHasItsOwnStack)
{
    ScopedContext here("a.cpp", 1, "main");
    // The starting text differs from the expected empty one, so the check proves that the thread
    // really wrote its result.
    std::string seenElsewhere = "unset";
    std::thread other([&] { seenElsewhere = ScopedContext::format(); });
    // The join has to come before the string is read; without it both threads would access
    // seenElsewhere at once.
    other.join();
    EXPECT_EQ(seenElsewhere, "");
    EXPECT_EQ(ScopedContext::format(), " [a.cpp:1] main\n");
}
