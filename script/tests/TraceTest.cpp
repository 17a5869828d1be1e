#include "interpreter/tinyjs.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(Trace, TypeFlagsInTheirOrder)
{
    CTinyJS js;
    EXPECT_EQ(js.makeInt(1)->typeFlagsText(), "INTEGER ");
    EXPECT_EQ(js.makeDouble(1.5)->typeFlagsText(), "DOUBLE ");
    EXPECT_EQ(js.makeString("s")->typeFlagsText(), "STRING ");
    EXPECT_EQ(js.makeObject()->typeFlagsText(), "OBJECT ");
}

TEST(Trace, ASelfReferringObjectStopsAtTheRecursion)
{
    CTinyJS js;
    CScriptVarPtr object = new CScriptVarObject(&js, CScriptVarPtr());
    object->addProperty("n", js.makeInt(7));
    object->addProperty("p", object);
    object->addProperty("hidden", js.makeInt(1), 0);
    testing::internal::CaptureStdout();
    object->traceFromRoot("", "root");
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "'root' = '[object Object]' OBJECT \n"
                       "  'n' = '7' INTEGER \n"
                       "  'p' = '[object Object]' OBJECT  recursion detected\n");
    object->removeAllChildren();
}

TEST(Trace, ALongChainStopsAtTheRecursionBound)
{
    CTinyJS js;
    js.limits.recursionBound = 2000;
    CScriptVarPtr head = new CScriptVarObject(&js, CScriptVarPtr());
    CScriptVarPtr tail = head;
    for (int i = 0; i < 5000; ++i) {
        CScriptVarPtr next = new CScriptVarObject(&js, CScriptVarPtr());
        tail->addProperty("next", next);
        tail = next;
    }
    testing::internal::CaptureStdout();
    head->traceFromRoot("", "head");
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 2001);
    js.limits.recursionBound = 3;
    testing::internal::CaptureStdout();
    head->traceFromRoot("", "head");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "'head' = '[object Object]' OBJECT \n"
                                                      "  'next' = '[object Object]' OBJECT \n"
                                                      "    'next' = '[object Object]' OBJECT \n"
                                                      "      'next' = '[object Object]' OBJECT \n");
}

} // namespace
