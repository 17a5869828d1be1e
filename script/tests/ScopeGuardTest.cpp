/*
 * Checks that scopes pushed through CScriptScopeGuard replace the top of js.scopes, stay linked
 * through parentScope, and are taken off again when the guard is destroyed.
 */
#include "interpreter/scopeguard.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(ScopeGuard, NestedScopesReplaceTheTopAndComeOffInOrder)
{
    CTinyJS js;
    const CScriptVarPtr top = js.scopes.back();
    CScriptVarPtr object = js.makeObject();
    object->addProperty("w", js.makeInt(2));
    try {
        CScriptScopeGuard guard(js);
        CScriptVarPtr let = guard.pushLetScope();
        let->addProperty("x", js.makeInt(1));
        CScriptVarPtr with = guard.pushWithScope(object);
        EXPECT_EQ(js.scopes.size(), 1u) << "replaced, not pushed";
        EXPECT_EQ(js.scopes.back(), with);
        EXPECT_EQ(with.as<CScriptVarScope>()->parentScope(), let);
        EXPECT_EQ(let.as<CScriptVarScope>()->parentScope(), top);
        // var declarations go to the function's scope, let declarations stop at the let scope.
        EXPECT_EQ(with.as<CScriptVarScope>()->varScope(), top);
        EXPECT_EQ(with.as<CScriptVarScope>()->letScope(), let);
        // The with scope gets w from its object, while x is found only by following the parent
        // link to the let scope.
        EXPECT_TRUE(with.as<CScriptVarScope>()->lookupName("w"));
        EXPECT_TRUE(with.as<CScriptVarScope>()->lookupName("x"));
        EXPECT_EQ(guard.scopeCount(), 2);
        // Leaving by a throw makes the guard's destructor do the restoring, before the checks
        // after the handler run.
        throw std::runtime_error("leaving the block early");
    } catch (const std::runtime_error&) {}
    ASSERT_EQ(js.scopes.size(), 1u);
    EXPECT_EQ(js.scopes.back(), top);
}

} // namespace
