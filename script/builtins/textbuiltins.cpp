/*
 * Runs text as script or turns it into a value. eval and require both end in evaluateText, which
 * runs statements with a tokenizer of its own in the calling scope; require first fetches the
 * text, from the host's loader or from a reader held to the require root. JSON.parse executes no
 * statement: it tokenizes one value and JsonBuilder walks the resulting token. The interpreter's
 * current tokenizer, scope stack and catchable flag are shared with the caller, so evaluateText
 * has to put them back on normal and failing exits alike.
 */
#include "builtins/textbuiltins.h"

#include "builtins/builtinargs.h"
#include "interpreter/tinyjs.h"
#include "tokens/scripttokenizer.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using builtinargs::TextCharge;
using builtinargs::textOf;

CScriptVarPtr CScriptTextBuiltins::evaluateText(CTinyJS& js, CScriptVarScopeFnc& scope, const std::string& text)
{
    // Named so that it lives until the function returns; an unnamed temporary would end on this
    // line, before the text has run.
    const TextCharge charge(js, text.size());
    // The text runs in the scope eval was called from: its var declarations land there.
    CScriptVarPtr callScope = scope.self();
    js.scopes.pop_back();
    CScriptTokenizer* const callerTokens = js.currentTokens;
    const bool catchable = js.throwIsCatchable;
    // Undoes the pop and the tokenizer switch. It must run exactly once on each way out: a second
    // run would push the native's scope twice.
    auto restore = [&] {
        js.currentTokens = callerTokens;
        js.throwIsCatchable = catchable;
        js.scopes.push_back(callScope);
    };
    CScriptExecuteState state;
    try {
        // Built inside the try, so a syntax error raised while tokenizing is restored and
        // converted like an error from a statement. The tokenizer dies with the try block, so
        // restore has to run before anything reads currentTokens again.
        CScriptTokenizer tokens(text.c_str(), "eval", 0, 0, js.limits.memoryCap);
        js.currentTokens = &tokens;
        // The end of the text is the sole exit test. After a throw or return recorded in state,
        // later statements still go through executeStatement with that state.
        while (tokens.token != LEX_EOF) {
            js.executeStatement(state);
            while (tokens.token == ';') {
                tokens.check(';');
                tokens.nextToken();
            }
        }
    } catch (CScriptException* e) {
        restore();
        // Without a try around the call the same exception pointer travels on, and its ownership
        // with it.
        if (!catchable)
            throw;
        // A try around the call can catch the text's own syntax and engine errors.
        std::unique_ptr<CScriptException> owned(e);
        // The fields are read while owned still holds the exception; it is deleted as the script
        // error value leaves here in its place.
        throw js.makeError(owned->type, owned->message, owned->fileName, owned->lineNumber, owned->column);
    } catch (...) {
        restore();
        throw;
    }
    restore();
    // A script throw arrives in state, not as a C++ exception. It is raised after restore, so the
    // handler sees the caller's tokenizer and scopes.
    if (state.isThrow())
        throw state.value;
    return state.value ? state.value : js.constUndefined;
}

void CScriptTextBuiltins::eval(CScriptVarScopeFnc& scope, void*)
{
    scope.returnVariable(evaluateText(*scope.getContext(), scope, textOf(scope.findChildValue("jsCode"))));
}

namespace {

// The default reader, held to the require root: relative names without "..", resolved
// (links included) to a regular file below the root, and no longer than the room left.
int readBelowRoot(const std::string& root, const std::string& name, std::size_t room, std::string& out)
{
    namespace fs = std::filesystem;
    // Failures are reported as errno-style codes, which require puts in its message. The out
    // string is assigned on success alone.
    if (name.empty())
        return ENOENT;
    // open takes a C string and would stop at a zero byte, so it would open a shorter name than
    // the one checked here.
    if (name.find('\0') != std::string::npos)
        return EACCES;
    const fs::path relative(name);
    if (relative.is_absolute() || relative.has_root_name() || relative.has_root_directory())
        return EACCES;
    // Whole parts are compared: "a..b" passes, while "a/../b" is refused even though it would stay
    // below the root.
    for (const fs::path& part : relative)
        if (part == "..")
            return EACCES;
    std::error_code error;
    // An empty root means the current directory. The base must exist, or canonical fails.
    const fs::path base = fs::canonical(root.empty() ? fs::current_path(error) : fs::path(root), error);
    if (error)
        return error.value() ? error.value() : ENOENT;
    // The weak form accepts a path whose last parts don't exist, so a missing file gets its error
    // from open.
    const fs::path resolved = fs::weakly_canonical(base / relative, error);
    // Code 0 would read as success in require, hence the fallback to ENOENT.
    if (error)
        return error.value() ? error.value() : ENOENT;
    // Links may point anywhere: what counts is where the name ends up.
    auto inside = std::mismatch(base.begin(), base.end(), resolved.begin(), resolved.end());
    // Compared part by part, not as strings: with base /srv/lib, /srv/lib/a.js uses up the whole
    // base, while /srv/library/a.js differs at "lib" and is refused.
    if (inside.first != base.end())
        return EACCES;
    // The path is already resolved, so O_NOFOLLOW makes open fail if its last part has become a
    // link since then.
    const int fd = ::open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno;
    // Closes the descriptor on the returns below and also when allocating the buffer throws. A
    // returned errno is copied before the destructor runs.
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    // Asked of the open descriptor, not of the path, so type and size belong to the file that is
    // read.
    if (::fstat(fd, &info) != 0)
        return errno;
    if (!S_ISREG(info.st_mode))
        return EISDIR;
    // Tested before the buffer is allocated, so a huge file costs no memory.
    if (info.st_size < 0 || static_cast<unsigned long long>(info.st_size) > room)
        return EFBIG;
    std::string content(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    // read may deliver less than asked. A signal repeats the call, and an end of file before the
    // expected size becomes EIO; bytes appended after fstat are not read.
    while (done < content.size()) {
        const ssize_t got = ::read(fd, content.data() + done, content.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got < 0 ? errno : EIO;
        done += static_cast<std::size_t>(got);
    }
    out = std::move(content);
    return 0;
}

} // namespace

void CScriptTextBuiltins::require(CScriptVarScopeFnc& scope, void*)
{
    CTinyJS& js = *scope.getContext();
    const std::string name = textOf(scope.findChildValue("jsFile"));
    if (!js.fileLoader)
        js.fileLoader = &CTinyJS::readFileDefault;
    std::string content;
    const std::size_t room = js.textRoom();
    // The default is recognized by its address, because readBelowRoot needs the root and the
    // remaining room, which the loader's signature does not carry.
    const int code = js.fileLoader == &CTinyJS::readFileDefault
                         ? readBelowRoot(js.limits.requireRoot, name, room, content)
                         : js.fileLoader(name, content);
    if (code != 0)
        scope.throwError(CScriptException::Error, "can't read \"" + name + "\" (Error=" + std::to_string(code) + ")");
    scope.setProperty("jsCode", js.makeString(content));
    scope.returnVariable(evaluateText(js, scope, content));
}

namespace {

// Builds the value of JSON tokens: literals only, so nothing in the text runs.
class JsonBuilder {
public:
    explicit JsonBuilder(CTinyJS& js) : interpreter(js) {}

    CScriptVarPtr value(const TOKEN_VECT& tokens)
    {
        if (tokens.empty())
            throw new CScriptException(CScriptException::SyntaxError, "JSON.parse: missing value", "JSON.parse");
        const CScriptToken& first = tokens.front();
        // A negative number inside an array or object is two tokens: "-5" arrives as '-' and 5 and
        // is negated here.
        if (tokens.size() == 2 && first.kind == '-' && isNumber(tokens[1].kind))
            return interpreter.makeNumber(number(tokens[1]).negate());
        // Chooses the token to blame: in "1 + 2" the first is a fine literal, so '+' is named; in
        // "a + 1" it is the name itself.
        if (tokens.size() != 1)
            refuse(tokens.size() > 1 && isLiteral(first) ? tokens[1] : first);
        return single(first);
    }

    CScriptVarPtr single(const CScriptToken& token)
    {
        switch (token.kind) {
        case LEX_INT:
        case LEX_FLOAT:
            return interpreter.makeNumber(number(token));
        case LEX_STR:
            return interpreter.makeString(token.text());
        case LEX_R_TRUE:
            return interpreter.constTrue;
        case LEX_R_FALSE:
            return interpreter.constFalse;
        case LEX_R_NULL:
            return interpreter.constNull;
        case LEX_T_OBJECT_LITERAL:
            return literal(token);
        default:
            refuse(token);
        }
    }

private:
    static bool isNumber(int kind) { return kind == LEX_INT || kind == LEX_FLOAT; }
    static bool isLiteral(const CScriptToken& token)
    {
        return isNumber(token.kind) || token.kind == LEX_STR || token.kind == LEX_R_TRUE || token.kind == LEX_R_FALSE ||
               token.kind == LEX_R_NULL || token.kind == LEX_T_OBJECT_LITERAL;
    }
    static CScriptNumber number(const CScriptToken& token)
    {
        return token.kind == LEX_INT ? CScriptNumber(token.intData()) : CScriptNumber::fromDouble(token.floatData());
    }
    [[noreturn]] static void refuse(const CScriptToken& token)
    {
        throw new CScriptException(CScriptException::SyntaxError,
                                   "JSON.parse: unexpected '" + tokenText(token.kind) + "'", "JSON.parse", token.line,
                                   token.column);
    }

    // Calls value for the elements, which comes back here through single for nested arrays and
    // objects, one round per level.
    CScriptVarPtr literal(const CScriptToken& token)
    {
        const auto& record = token.as<CScriptTokenDataObjectLiteral>();
        if (record.isDestructuring)
            refuse(token);
        // The tokenizer bounds the nesting; the recursion bound guards the walk as well.
        const CScriptNesting nesting(interpreter);
        CScriptVarPtr made =
            record.kind == CScriptTokenDataObjectLiteral::OBJECT ? interpreter.makeObject() : interpreter.makeArray();
        for (const auto& element : record.elements) {
            // An array hole stays a hole, as in the script's own literals.
            if (element.value.empty() && record.kind == CScriptTokenDataObjectLiteral::ARRAY)
                continue;
            made->setProperty(element.key, value(element.value), SCRIPTVARLINK_DEFAULT);
        }
        return made;
    }

    CTinyJS& interpreter;
};

} // namespace

CScriptVarPtr CScriptTextBuiltins::parseJsonText(CTinyJS& js, const std::string& text)
{
    // The marker byte asks the tokenizer for one value instead of statements; what follows
    // the value is refused there.
    const std::string source = "\xA7" + text;
    const TextCharge charge(js, source.size());
    CScriptTokenizer tokens(source.c_str(), "JSON.parse", 0, 0, js.limits.memoryCap);
    // An array or object is one token whose record holds the tokens of its elements, so the front
    // token stands for the whole value.
    return JsonBuilder(js).single(tokens.tokens.front());
}

void CScriptTextBuiltins::jsonParse(CScriptVarScopeFnc& scope, void*)
{
    scope.returnVariable(parseJsonText(*scope.getContext(), textOf(scope.findChildValue("text"))));
}
