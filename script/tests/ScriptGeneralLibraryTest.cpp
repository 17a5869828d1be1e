#include "nativerows.h"

#include "interpreter/tinyjs.h"
#include "library/generallibrary.h"

#include <gtest/gtest.h>

namespace {

TEST(ScriptGeneralLibrary, ArrayHelpersCloneAndStringify)
{
    expectNativeRows({
        {"[1, 2].contains(2) + ',' + [1, 2].contains(3)", "string: true,false"},
        {"var a = [1, 2, 1, 3]; a.remove(1); a + ''", "string: 2, 3"},
        {"[1, 'x', null].join('-')", "string: 1-x-null"},
        // A clone has its own properties and shares what they hold.
        {"var o = {a: {b: 1}, n: 1}; var c = o.clone(); c.n = 2; c.a.b = 3; o.n + ',' + o.a.b", "string: 1,3"},
        {"JSON.stringify({a: [1, 'x']})", "string: {\n   a : [\n            1,\n            \"x\"\n   ]\n}"},
        // The separators alone would pass the cap: refused before the text is built.
        {"var a = []; a[100000000] = 1; a.join('0123456789')", "Error: out of memory at Line:1 Column:1"},
    });
}

} // namespace
