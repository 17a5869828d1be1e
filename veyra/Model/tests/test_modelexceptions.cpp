// The exceptions of the model objects: exact texts, their place in the family, and that none
// of them carries the context lines that the base's text constructor adds.
#include "values/scopedcontext.h"
#include "values/veyraexception.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace Veyra;

// A row holds a callable instead of an exception object, since the types differ and each exception
// has to be built while the scope opened in the test is still active.
struct Case {
    std::function<void()> raise;
    std::string text;
};

TEST(ModelExceptions, ExactTextsWithoutContextLinesEvenInsideAScope)
{
    // Building the table throws nothing; the lambdas run later, in the loop. Extreme ids show the
    // number format: 4294967295 must print unsigned and -1 must keep its sign.
    const std::vector<Case> cases = {
        {[] { throw BadDeviceAbstractionException(7, "", ""); },
         "Incorrect device abstraction. Id = 7. Required . Actual ."},
        {[] { throw DuplicateDeviceAbstractionException(4294967295u); },
         "Duplicate device abstraction. Id = 4294967295"},
        {[] { throw BadDeviceAbstractionTypeException("DA_X"); }, "Unknown device abstraction type = DA_X"},
        {[] { throw BadObjectException(std::string("PEQ")); }, "Object not found. Object id = PEQ"},
        {[] { throw BadObjectException(-1); }, "Object not found. Object id = -1"},
        {[] { throw BadParameterException(std::string("Gain")); }, "Parameter not found. Parameter name = Gain"},
        {[] { throw BadParameterException(std::uint16_t(65535)); }, "Parameter not found. Parameter id = 65535"},
        {[] { throw DuplicateParameterException(std::string("Gain")); },
         "Parameter already exists. Parameter name = Gain"},
        {[] { throw DuplicateParameterException(std::uint16_t(0)); }, "Parameter already exists. Parameter id = 0"},
        {[] { throw DuplicateAttributeException(65535); }, "Duplicate attribute found. Attrib id = 65535"},
        {[] { throw BadDAParameterException(4294967295u); }, "Control not found. Control ID = 4294967295"},
        {[] { throw DuplicateDAParameterException(8); }, "Duplicate control found. Control ID = 8"},
        {[] { throw ParentPoAlreadySetException(); }, "PO parent already set."},
        {[] { throw ParentPoNotSetException(); }, "PO parent not set."},
        {[] { throw NoDAFactoryException(); }, "Device has no device abstraction factory"},
        {[] { throw DuplicateObjectIdException(); }, "Duplicate Object ID."},
        {[] { throw ConsoleException("Unknown command : x"); }, "Unknown command : x"},
        {[] { throw UserNotFoundException(); }, "User not found"},
        {[] { throw UserNotFoundException("Administrator"); }, "User not found : Administrator"},
        {[] { throw BadExecParameterException("level"); }, "Parameter not found. Name = level"},
    };
    // The open scope gives the test its force. An exception built with the context lines would now
    // carry this entry, and the comparison of the whole text below would fail.
    ScopedContext open("ModelObject.cpp", 1, "Veyra::ModelObject::getInputIndex");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            c.raise();
            // Reached when the callable returns normally. The failure is not fatal, so the
            // remaining rows still run.
            ADD_FAILURE() << "nothing thrown";
        } catch (const VeyraException& e) {
            EXPECT_EQ(std::string(e.what()), c.text);
            // The copy is made as the base type, which drops the derived part; the text has to
            // survive that.
            const VeyraException copy(e); // what a rethrow by value carries
            EXPECT_STREQ(copy.what(), e.what());
        }
    }
}

TEST(ModelExceptions, PlaceInTheFamily)
{
    // EXPECT_THROW also accepts classes derived from the named one, so these lines check which
    // family handler catches each exception, not its exact type.
    EXPECT_THROW(throw BadDeviceAbstractionException(1, "", ""), DeviceAbstractionException);
    EXPECT_THROW(throw DuplicateDeviceAbstractionException(1), DeviceAbstractionException);
    EXPECT_THROW(throw BadDeviceAbstractionTypeException("x"), DeviceAbstractionException);
    EXPECT_THROW(throw BadParameterException(std::uint16_t(1)), ParameterException);
    EXPECT_THROW(throw DuplicateParameterException(std::string("x")), ParameterException);
    EXPECT_THROW(throw DuplicateAttributeException(1), AttributeException);
    EXPECT_THROW(throw BadDAParameterException(1), DAParameterException);
    // The duplicate control is not a control error: handlers of those must not catch it.
    try {
        // Written as a plain try because the order of the handlers is the check: the narrow one
        // comes first and must be passed over, and the general one then has to catch it. An
        // exception outside both would leave the test and fail it.
        throw DuplicateDAParameterException(1);
    } catch (const DAParameterException&) {
        ADD_FAILURE() << "caught as a control error";
    } catch (const VeyraException&) {}
}

} // namespace
