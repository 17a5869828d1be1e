#pragma once

#include "interpreter/scriptrun.h"
#include "interpreter/tinyjs.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// One script and its outcome as runScriptDescribed words it.
struct NativeRow {
    const char* script;
    const char* outcome;
};

// Each row in a fresh interpreter, which `prepare` may give natives of its own first; the
// interpreter must be left as it was found.
inline void expectNativeRows(const std::vector<NativeRow>& rows, const std::function<void(CTinyJS&)>& prepare = {})
{
    for (const NativeRow& row : rows) {
        CTinyJS js;
        if (prepare)
            prepare(js);
        EXPECT_EQ(runScriptDescribed(js, row.script), row.outcome) << row.script;
        EXPECT_EQ(js.currentTokens, nullptr) << row.script;
        EXPECT_EQ(js.scopes.size(), 1u) << row.script;
        EXPECT_EQ(js.textBytesRunning, 0u) << row.script;
    }
}
