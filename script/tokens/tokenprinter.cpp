/*
 * Turns token vectors back into source text. printTokens writes plain tokens itself and, for
 * structured ones, uses the printers of their data, which call back into it for the vectors they
 * hold, so nesting becomes recursion. With an empty indentStep no line breaks are added. Otherwise
 * a break is only noted after a token and written with the next one, so a closing brace can
 * replace it and none trails at the end.
 */
#include "runtime/scriptnumber.h"
#include "tokens/scripttoken.h"
#include "tokens/tokenkinds.h"

namespace {

// Kinds whose text needs a blank after a preceding word, as in "return function". The range test
// relies on LEX_R_FUNCTION to LEX_T_TRY being consecutive in LexTypes.
bool isStructured(int kind)
{
    return kind == LEX_T_LOOP || kind == LEX_T_FOR_IN || (kind >= LEX_R_FUNCTION && kind <= LEX_T_TRY) ||
           kind == LEX_T_DESTRUCTURING_VAR;
}

// Operator texts that would read back as one longer token: a + +b, a - -b, a / /re/.
// Printing adds a blank there (and after a whole number before "."), so that printed text
// always reads back to the same tokens.
bool wouldFuse(char last, char first)
{
    return last == first && (first == '+' || first == '-' || first == '/');
}

std::string oneLine(const TOKEN_VECT& tokens)
{
    return printTokenVector(tokens);
}

} // namespace

std::string printTokens(TOKEN_VECT::const_iterator begin, TOKEN_VECT::const_iterator end,
                        const std::string& indentStart, const std::string& indentStep)
{
    const std::string lineBreak = indentStep.empty() ? std::string() : std::string("\n");
    std::string indent = indentStart;
    std::string out;
    bool lineStartPending = false;
    bool blockJustOpened = false;
    bool previousWasWord = false;
    int forHeadSemicolons = 0;
    int previousKind = LEX_EOF;
    for (auto it = begin; it != end; ++it) {
        const CScriptToken& token = *it;
        std::string piece = lineStartPending ? lineBreak + indent : std::string();
        bool word = false;
        bool setLineStart = false;
        switch (token.kind) {
        case '{':
            piece += "{";
            indent += indentStep;
            setLineStart = true;
            blockJustOpened = true;
            break;
        case '}':
            // The brace stands one step further out than its block, so the indent shrinks first;
            // an unmatched brace stops at an empty indent instead of wrapping the size. Assigning
            // piece drops the pending line start, so an empty block prints as {}.
            indent.resize(indent.size() >= indentStep.size() ? indent.size() - indentStep.size() : 0);
            piece = blockJustOpened ? std::string("}") : lineBreak + indent + "}";
            setLineStart = true;
            blockJustOpened = false;
            break;
        case LEX_INT:
            piece += std::to_string(token.intData());
            word = true;
            break;
        case LEX_FLOAT:
            piece += CScriptNumber::fromDouble(token.floatData()).toString(10);
            word = true;
            break;
        case LEX_ID:
        case LEX_REGEXP:
        case LEX_T_LABEL:
        case LEX_T_LOOP_LABEL:
            piece += token.text();
            word = true;
            break;
        case LEX_STR:
            piece += quotedString(token.text());
            word = true;
            break;
        case LEX_R_FOR:
            piece += "for";
            word = true;
            // The two semicolons of a for head use up this count without starting new lines; the
            // next one ends a statement again.
            forHeadSemicolons = 2;
            break;
        case LEX_T_LOOP:
        case LEX_T_FOR_IN:
            piece += token.as<CScriptTokenDataLoop>().toSourceText();
            break;
        case LEX_R_FUNCTION:
        case LEX_T_FUNCTION_PLACEHOLDER:
        case LEX_T_FUNCTION_OPERATOR:
        case LEX_T_GET:
        case LEX_T_SET: {
            const auto& function = token.as<CScriptTokenDataFnc>();
            piece += "function ";
            piece += function.name;
            piece += function.parameterListText();
            // Passing the current indent on lines the closing brace of the body up with the code
            // around the function.
            piece += printTokenVector(function.body, indent, indentStep);
            if (function.body.empty() || function.body.front().kind != '{')
                piece += ";";
            break;
        }
        case LEX_T_TRY:
            piece += token.as<CScriptTokenDataTry>().toSourceText(indent, indentStep);
            break;
        case LEX_T_OBJECT_LITERAL:
            piece += token.as<CScriptTokenDataObjectLiteral>().toSourceText();
            break;
        case LEX_T_DESTRUCTURING_VAR:
            piece += token.as<CScriptTokenDataDestructuringVar>().toSourceText();
            break;
        case LEX_T_FORWARD:
        case LEX_T_SKIP:
            break;
        default:
            piece += tokenText(token.kind, &word);
            if (token.kind == ';') {
                if (forHeadSemicolons > 0)
                    --forHeadSemicolons;
                else
                    setLineStart = true;
            }
            break;
        }
        if (token.kind == LEX_T_FORWARD || token.kind == LEX_T_SKIP) {
            // They print nothing, so the words around them still need their blank.
            out += piece;
            // The pending line start has just gone out with piece and must not be written twice.
            // The state about the previous token stays, so the next token is still spaced against
            // the last one that printed.
            lineStartPending = false;
            continue;
        }
        const bool blankAfterWord = word || isStructured(token.kind);
        if (previousWasWord && blankAfterWord)
            out += ' ';
        else if (!out.empty() && !piece.empty() && wouldFuse(out.back(), piece.front()))
            out += ' ';
        else if (previousKind == LEX_INT && token.kind == '.')
            out += ' '; // 15 .x, not the number 15. followed by x
        previousKind = token.kind;
        out += piece;
        lineStartPending = setLineStart;
        if (token.kind != '{')
            blockJustOpened = blockJustOpened && (token.kind == LEX_T_FORWARD || token.kind == LEX_T_SKIP);
        previousWasWord = word;
    }
    return out;
}

std::string printTokenVector(const TOKEN_VECT& tokens, const std::string& indent, const std::string& indentStep)
{
    return printTokens(tokens.begin(), tokens.end(), indent, indentStep);
}

std::string CScriptTokenDataFnc::parameterListText() const
{
    std::string out = "(";
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        if (i)
            out += ", ";
        const CScriptToken& parameter = parameters[i];
        if (parameter.kind == LEX_T_DESTRUCTURING_VAR)
            out += parameter.as<CScriptTokenDataDestructuringVar>().toSourceText();
        else
            out += parameter.text();
    }
    return out + ") ";
}

std::string CScriptTokenDataDestructuringVar::toSourceText() const
{
    // One entry per open level, true inside an object pattern. The false at the bottom stands for
    // the outside, where no key is written; it is never popped, so back() stays valid.
    std::vector<bool> objectLevel{false};
    std::string separator;
    std::string out;
    bool afterHole = false;
    // The pattern is flat: brackets are entries of their own and an empty name is a hole. The
    // entries {, x at path a, [ at path b, y, a hole, z, ] and } print as {a:x, b:[y, , z]}.
    for (const auto& [path, name] : pattern) {
        const bool hole = name.empty();
        if (name == "]" || name == "}") {
            // A trailing hole needs its own comma, or it would read back as no element.
            if (afterHole)
                out += ",";
            afterHole = false;
            out += name;
            if (objectLevel.size() > 1)
                objectLevel.pop_back();
            continue;
        }
        out += separator;
        if (name == "[" || name == "{") {
            if (objectLevel.back() && !path.empty())
                out += identifierOrQuoted(path) + ":";
            out += name;
            objectLevel.push_back(name == "{");
            separator.clear();
        } else if (!name.empty()) {
            // In an object, path a with name a prints in the short form a, and with name x as a:x.
            // In an array the path is left out.
            if (objectLevel.back() && path != name)
                out += identifierOrQuoted(path) + ":";
            out += name;
            separator = ", ";
        } else {
            separator = ", ";
        }
        afterHole = hole;
    }
    return out;
}

std::string CScriptTokenDataLoop::toSourceText() const
{
    // Both arrays are indexed by kind, and the comparisons below rely on the same order: four for
    // forms, then while, then do. Reordering the loop kinds would mix up the texts.
    static const char* const heads[] = {"for each(", "for(", "for(", "for(", "while(", "do "};
    static const char* const separators[] = {" in ", " in ", " of ", "; "};
    std::string out = heads[kind >= FOR_EACH && kind <= DO ? kind : FOR];
    if (kind == FOR && !init.empty())
        out += oneLine(init);
    if (kind <= WHILE) {
        // The in and of forms leave out the last seven condition tokens, so of eight only the
        // first prints. If that is k and step holds obj, a FOR_IN loop gives for(k in obj).
        const auto cut = kind <= FOR_OF && condition.size() >= 7 ? condition.end() - 7 : condition.end();
        out += printTokens(condition.begin(), cut);
    }
    // In a plain for loop this adds the semicolon before step; the one after init has to come from
    // the tokens, as nothing here writes it.
    if (kind <= FOR)
        out += separators[kind];
    if (!step.empty())
        out += oneLine(step);
    if (kind != DO)
        out += ")";
    out += oneLine(body);
    if (kind == DO)
        out += " while(" + oneLine(condition) + ");";
    return out;
}

std::string CScriptTokenDataObjectLiteral::toSourceText() const
{
    std::string out = kind == OBJECT ? "{ " : "[ ";
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i)
            out += ", ";
        const Element& element = elements[i];
        // An empty value in an array is a hole, kept in place by the commas alone: 1, hole, 2
        // gives [ 1, , 2 ], and 1, hole gives [ 1, , ].
        if (element.value.empty())
            continue;
        if (kind == OBJECT)
            out += identifierOrQuoted(element.key) + " : ";
        out += oneLine(element.value);
    }
    // A trailing hole needs its own comma, or it would read back as no element.
    if (kind == ARRAY && !elements.empty() && elements.back().value.empty())
        out += ",";
    return out + (kind == OBJECT ? " }" : " ]");
}

std::string CScriptTokenDataTry::toSourceText(const std::string& indent, const std::string& indentStep) const
{
    // The text of a block ends at its brace, because printTokens drops a break still pending
    // there, so the one before catch or finally is added here.
    const std::string separator = indentStep.empty() ? std::string(" ") : "\n" + indent;
    std::string out = "try " + printTokenVector(tryBlock, indent, indentStep);
    for (const CatchClause& clause : catchClauses) {
        out += separator + "catch(";
        if (clause.variable)
            out += clause.variable->toSourceText();
        // The word written here takes the place of the first guard token, so a guard with nothing
        // after that token prints no condition.
        if (clause.guard.size() > 1)
            out += " if " + printTokens(clause.guard.begin() + 1, clause.guard.end());
        out += ") " + printTokenVector(clause.block, indent, indentStep);
    }
    if (!finallyBlock.empty())
        out += separator + "finally " + printTokenVector(finallyBlock, indent, indentStep);
    return out;
}
