#pragma once
// Tokenizing a source to its first error, and tables of the errors sources give.

#include "runtime/scriptexception.h"
#include "tokens/scripttokenizer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace ScriptTest {

inline constexpr const char* TokenizedFile = "t.js";

// The error tokenizing source raises, or null when it tokenizes.
inline std::unique_ptr<CScriptException> tokenizeError(const std::string& source)
{
    try {
        CScriptTokenizer tokenizer(source.c_str(), TokenizedFile);
    } catch (CScriptException* e) {
        return std::unique_ptr<CScriptException>(e);
    }
    return nullptr;
}

struct TokenizeErrorRow {
    const char* source;
    int type; // -1: tokenizes
    const char* message;
    int line;
    int column;
};

template <std::size_t N>
void expectTokenizeErrors(const TokenizeErrorRow (&rows)[N])
{
    for (const TokenizeErrorRow& row : rows) {
        auto error = tokenizeError(row.source);
        if (row.type < 0) {
            EXPECT_FALSE(error) << row.source << ": " << (error ? error->message : "");
            continue;
        }
        ASSERT_TRUE(error) << row.source;
        EXPECT_EQ(error->type, row.type) << row.source;
        EXPECT_EQ(error->message, row.message) << row.source;
        EXPECT_EQ(error->lineNumber, row.line) << row.source;
        EXPECT_EQ(error->column, row.column) << row.source;
        EXPECT_EQ(error->fileName, TokenizedFile) << row.source;
    }
}

} // namespace ScriptTest
