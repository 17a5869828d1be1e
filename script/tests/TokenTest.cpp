/*
 * Checks tokens at the level of single objects, without reading any source text. The first two
 * tests cover the tables between kinds, printed texts and keywords. The others cover what a
 * CScriptToken carries, which is a number, a double of its own or a counted record shared between
 * copies, and they read the reference counts directly to show who holds a record.
 */
#include "tokens/scripttoken.h"
#include "tokens/tokenkinds.h"

#include <gtest/gtest.h>

namespace {

TEST(TokenText, KindsPrintWithTheirTextAndWordFlag)
{
    struct Row {
        int kind;
        const char* text;
        bool word;
    };
    // The kinds are written as plain numbers, so a change in the numbering shows up here. A kind
    // without a text prints as "?[n]", and 318 and 320 share the text "function".
    const Row rows[] = {
        {40, "(", false},        {319, "?[319]", false},  {283, "REGEXP", true},  {0, "EOF", false},
        {268, "||", false},      {279, "|=", false},      {285, "LABEL", true},   {293, "of", true},
        {318, "function", true}, {320, "function", true}, {323, "?[323]", false}, {325, "Destructuring Var", false},
        {329, "yield", true},    {12, "?[12]", false},    {-89, "?[-89]", false}, {127, "\x7f", false},
        {330, "?[330]", false},
    };
    for (const Row& row : rows) {
        // Starts as the opposite of the expected flag, so a tokenText that left it unwritten would
        // fail.
        bool word = !row.word;
        EXPECT_EQ(tokenText(row.kind, &word), row.text) << row.kind;
        EXPECT_EQ(word, row.word) << row.kind;
    }
}

TEST(TokenText, KeywordsAreTheLexersThirty)
{
    EXPECT_EQ(keywordKind("if"), LEX_R_IF);
    EXPECT_EQ(keywordKind("default"), LEX_R_DEFAULT);
    EXPECT_EQ(keywordKind("function"), LEX_R_FUNCTION);
    EXPECT_EQ(keywordKind("yield"), LEX_R_YIELD);
    // Matching takes the whole word and its case, so "iff" and "Function" are plain names. "of"
    // prints as a word but is no keyword either.
    for (const char* plain : {"of", "get", "set", "this", "", "iff", "Function"}) {
        EXPECT_EQ(keywordKind(plain), LEX_ID) << plain;
    }
    EXPECT_STREQ(keywordText(LEX_R_INSTANCEOF), "instanceof");
    EXPECT_EQ(keywordText(LEX_T_OF), nullptr);
    EXPECT_EQ(keywordText(LEX_ID), nullptr);
}

TEST(ScriptToken, KindIsSignedSixteenBits)
{
    CScriptToken marker(-89);
    EXPECT_EQ(marker.kind, -89);
    EXPECT_EQ(marker.intData(), 0);
    CScriptToken skip(LEX_T_SKIP, 17);
    EXPECT_EQ(skip.intData(), 17);
}

TEST(ScriptToken, CopiesShareRecordsAndOwnTheirDoubles)
{
    CScriptToken id(LEX_ID, std::string("name"));
    ASSERT_NE(id.record(), nullptr);
    EXPECT_EQ(id.text(), "name");
    {
        CScriptToken copy = id;
        EXPECT_EQ(copy.record(), id.record());
        EXPECT_EQ(id.record()->refs, 2);
    }
    EXPECT_EQ(id.record()->refs, 1);

    // The int 3 is stored as the double 3.0, because the kind decides how the number is kept.
    CScriptToken number(LEX_FLOAT, 3);
    CScriptToken other(number);
    EXPECT_EQ(other.floatData(), 3.0);
    // Overwriting other gives up its double; number must still hold its own.
    other = CScriptToken(LEX_INT, 5);
    EXPECT_EQ(number.floatData(), 3.0);
    EXPECT_EQ(other.intData(), 5);
    // An assignment that released the old value before copying would lose it here.
    number = number; // self-assignment keeps the value
    EXPECT_EQ(number.floatData(), 3.0);
}

TEST(ScriptToken, RecordKindsGetEmptyRecordsOfTheirClass)
{
    CScriptToken loop(LEX_T_LOOP);
    EXPECT_EQ(loop.as<CScriptTokenDataLoop>().kind, CScriptTokenDataLoop::FOR);
    for (int kind : {LEX_ID, LEX_STR, LEX_REGEXP, LEX_T_LABEL, LEX_T_LOOP_LABEL}) {
        CScriptToken token(kind);
        ASSERT_NE(token.record(), nullptr) << kind;
        EXPECT_EQ(token.text(), "");
    }
    CScriptToken plain(LEX_R_IF);
    EXPECT_EQ(plain.record(), nullptr);
    EXPECT_EQ(plain.text(), "");
}

TEST(ScriptToken, DecidingALiteralDecidesItsNestedLiterals)
{
    CScriptToken outer(LEX_T_OBJECT_LITERAL);
    auto& literal = outer.as<CScriptTokenDataObjectLiteral>();
    literal.elements.push_back({"0", {CScriptToken(LEX_T_OBJECT_LITERAL)}});
    literal.elements.push_back({"1", {CScriptToken(LEX_ID, std::string("x"))}});
    // Called on the outer literal alone; the first element's nested literal has to follow.
    literal.setDestructuring(true);
    auto& nested = literal.elements[0].value[0].as<CScriptTokenDataObjectLiteral>();
    EXPECT_TRUE(nested.isDestructuring);
    EXPECT_FALSE(nested.isLiteral);
}

TEST(ScriptToken, TryClausesCountTheirCatchVariable)
{
    CScriptToken tryToken(LEX_T_TRY);
    CScriptToken pattern(LEX_T_DESTRUCTURING_VAR);
    auto* variable = &pattern.as<CScriptTokenDataDestructuringVar>();
    {
        CScriptTokenDataTry::CatchClause clause;
        clause.variable = variable;
        // Assigning the raw pointer does not count, so the reference is added by hand: one for
        // pattern, one for clause. push_back copies the clause and makes it 3, and the end of the
        // block destroys clause and brings it back to 2.
        ++variable->refs;
        tryToken.as<CScriptTokenDataTry>().catchClauses.push_back(clause);
        EXPECT_EQ(variable->refs, 3);
    }
    EXPECT_EQ(variable->refs, 2);
}

} // namespace
