#include "interpreter/tinyjs.h"
#include "runtime/fixed_size_object.h"

#include <gtest/gtest.h>

namespace {

void nothing(CScriptVarScopeFnc&, void*) {}

// Building and taking down interpreters, natives and all, leaves no value and no pool block
// behind (the sanitizer build, which bypasses the pools, checks the heap as well).
TEST(InterpreterLifetime, AThousandInterpretersLeaveNothingBehind)
{
    ASSERT_TRUE(scriptpool::poolSizes().empty());
    for (int i = 0; i < 1000; ++i) {
        CTinyJS js;
        ASSERT_GT(js.liveValueCount(), 0u);
        js.registerNative("function host.entry(a, b)", &nothing, nullptr, 3);
        // A cycle through a native's object is broken when the interpreter goes.
        CScriptVarPtr object = js.makeObject();
        object->addProperty("self", object);
        js.root->addProperty("cycle" + std::to_string(i % 3), object);
    }
    EXPECT_TRUE(scriptpool::poolSizes().empty()) << "a value or record outlived its interpreter";
}

} // namespace
