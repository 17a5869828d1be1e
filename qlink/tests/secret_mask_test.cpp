/*
 * Checks that the values of members named code, current and new are kept out of a text, also when
 * the name is in another letter case, unquoted, in single quotes or written with an escape.
 * MaskSecrets returns the line with such a value replaced by "***", NeedsMasking tells beforehand
 * whether that would change the line, and MaskedExcerpt returns masked text of limited length.
 * Some tests compare the exact masked text, others search the output for remains of the secret.
 */
#include "util/json_text.h"
#include "util/secret_mask.h"

#include <gtest/gtest.h>

using Quenta::MaskedExcerpt;
using Quenta::MaskSecrets;
using Quenta::NeedsMasking;

TEST(SecretMask, MasksTheThreeSecretMembers)
{
    // Numbers, null, objects and arrays are replaced by the same quoted "***", so valid JSON stays
    // valid. A value that is cut off is masked up to the end of the line, while a line that ends
    // right after the colon stays as it is. Names must match as a whole: codes, barcode and codec
    // are left alone, and so is "code" as the value of another member.
    const std::pair<std::string, std::string> cases[] = {
        {R"(authenticate {"code":"c2VjcmV0","error":"x"})", R"(authenticate {"code":"***","error":"x"})"},
        {R"(setverificationcode {"current":"b2xk","new":"bmV3"})",
         R"(setverificationcode {"current":"***","new":"***"})"},
        {R"(setverificationcode {"current" : "b2xk", "new":null})",
         R"(setverificationcode {"current" : "***", "new":"***"})"},
        {R"(x {"CODE":12345})", R"(x {"CODE":"***"})"},
        {R"(x {"c\u006fde":"s3cret"})", R"(x {"c\u006fde":"***"})"},
        {R"(x {"code":{"a":"s3cret","b":[1,"}"]},"y":1})", R"(x {"code":"***","y":1})"},
        {R"(x {"code":"esc\"aped s3cret","y":1})", R"(x {"code":"***","y":1})"},
        {R"(x {"code":"trunc s3cret)", R"(x {"code":"***")"},
        {R"(x [{"path":"/a","value":{"new":"s3cret"}}])", R"(x [{"path":"/a","value":{"new":"***"}}])"},
        {R"(get {"codes":"visible","name":"code"})", R"(get {"codes":"visible","name":"code"})"},
        {R"(x {"code":)", R"(x {"code":)"},
        {"no json here", "no json here"},
        // Lines that are not JSON at all still lose their secrets.
        {R"(x {code:"s3cret",y:1})", R"(x {code:"***",y:1})"},
        {R"(x {'current': 's3cret', 'new' : 'n3w'})", R"(x {'current': "***", 'new' : "***"})"},
        {R"(x {New : s3cret})", R"(x {New : "***"})"},
        {R"(get {barcode:1,codec:2})", R"(get {barcode:1,codec:2})"},
    };
    for (const auto& [line, masked] : cases)
        EXPECT_EQ(MaskSecrets(line), masked) << line;
}

TEST(SecretMask, LeavesNoSecretByteBehind)
{
    const std::string secret = "Zm9vYmFy";
    // Covers values that are cut off, unquoted, inside an array or on a line with a prefix. Just
    // the absence of the secret is checked, not the exact masked text.
    for (const std::string& line : {
             "authenticate {\"code\":\"" + secret + "\"}",
             "authenticate {\"code\":\"" + secret,
             "authenticate {\"code\":  " + secret + " }",
             "setverificationcode {\"current\":[\"" + secret + "\"]}",
             "[a][b] @setverificationcode {\"new\":\"" + secret + "\",\"error\":\"e\"}",
             "authenticate {code:\"" + secret + "\"}",
             "authenticate {'code':'" + secret + "'}",
         }) {
        const std::string masked = MaskSecrets(line);
        EXPECT_EQ(masked.find(secret), std::string::npos) << masked;
    }
}

// The JSON reader skips comments wherever blanks may stand; so must the masking, or a comment
// next to a secret member lets its value through while the line still reads as valid JSON.
TEST(SecretMask, CommentsAroundASecretMemberHideNothing)
{
    // Several comments hold a quote or a brace, which would mislead a scan that does not skip them
    // about where a string or an object ends. The last body has a comment in the middle of the
    // value.
    const std::string bodies[] = {
        R"({"code" /*c*/ :"Zm9vYmFy"})",
        R"({"code"/**/:/**/"Zm9vYmFy"})",
        R"({/*"*/"code":"Zm9vYmFy"})",
        R"({"code": /*}*/ "Zm9vYmFy","x":1})",
        R"({"code":/*"*/"Zm9vYmFy"})",
        "{\"code\"//c\n:\"Zm9vYmFy\"}",
        "{\"code\": // }\n \"Zm9vYmFy\"}",
        R"({"code": 91827364/*,}*/})",
        R"({"a":{"b":1}/*"x*/,"new":/*c*/["Zm9vYmFy"]})",
        R"({"code":{/*"*/"k":"Zm9vYmFy"}})",
        R"({"code": Zm9v/*}*/YmFy})",
    };
    for (const std::string& body : bodies) {
        const bool number = body.find("91827364") != std::string::npos;
        const std::string secret = number ? "91827364" : "Zm9vYmFy";
        const std::string line = "authenticate " + body;
        const std::string masked = MaskSecrets(line);
        // Both halves are searched for separately, "Zm9v" and "YmFy" for instance, because a
        // comment inside the value would hide a leak from a search for the whole.
        for (const std::string& piece : {secret.substr(0, 4), secret.substr(4)})
            EXPECT_EQ(masked.find(piece), std::string::npos) << body << " -> " << masked;
        EXPECT_TRUE(NeedsMasking(line)) << body;
        Json::Value parsed;
        // Bodies that the reader accepts must show the mask. For the others, such as the bare
        // value split by a comment, it is enough that the secret is gone.
        if (Quenta::ParseJsonText(body.data(), body.data() + body.size(), parsed)) {
            EXPECT_NE(masked.find("\"***\""), std::string::npos) << masked;
        }
    }
    // Comments away from secrets become one blank each; an unfinished one is plain text.
    EXPECT_EQ(MaskSecrets(R"(get {/*note*/"path":"/a"})"), R"(get { "path":"/a"})");
    // The comment becomes one blank and the blank before it stays, hence the two at the end.
    EXPECT_EQ(MaskSecrets("get {\"path\":\"/a\"} // tail"), "get {\"path\":\"/a\"}  ");
    EXPECT_EQ(MaskSecrets(R"(get {"path":"/*a"} /* open)"), R"(get {"path":"/*a"} /* open)");
}

TEST(SecretMask, NeedsMaskingAnswersWithoutCopying)
{
    struct Case {
        std::string line;
        bool needs;
    };
    // The answer is also true for a line without a secret if it has a comment, because masking
    // replaces the comment with a blank. The two long rows differ in a member that comes after
    // 100000 characters of data, so the check must reach the end of the line.
    const Case cases[] = {
        {R"(get {"path":"/device/name"})", false},
        {R"(authenticate {"code":"c2VjcmV0"})", true},
        {R"(get {"name":"code","codes":1})", false},
        {R"(x {"c\u006fde":"s"})", true},
        {"set {\"data\":\"" + std::string(100000, 'A') + "\"}", false},
        {"set {\"data\":\"" + std::string(100000, 'A') + "\",\"new\":1}", true},
        {"", false},
        // What the quick pass must still send to the full scan: other cases, bare and
        // single-quoted names, comments; and paths, which are no comments.
        {R"(x {CODE:"s"})", true},
        {R"(x {'Current':'s'})", true},
        {R"(x {"NeW" : "s"})", true},
        {R"(get {"path":"/a"} // tail)", true},
        {R"(get {/**/"path":"/a"})", true},
        {R"(get {"path":"/a/b/c","value":"-1"})", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NeedsMasking(c.line), c.needs) << c.line.substr(0, 60);
        // Ties the two functions together: NeedsMasking must be true exactly when MaskSecrets
        // changes the line.
        EXPECT_EQ(MaskSecrets(c.line) != c.line, c.needs) << c.line.substr(0, 60);
    }
}

TEST(SecretMask, ExcerptIsBoundedAndMasked)
{
    const std::string secret = "c2VjcmV0c2VjcmV0";
    const std::string line = "authenticate {\"code\":\"" + secret + "\",\"pad\":\"" + std::string(5000, 'x') + "\"}";
    // In the masked line the quoted "***" takes up characters 22 to 26, so a limit of 20 ends
    // before it, 24 inside it and 30 after it.
    for (size_t limit : {0u, 5u, 20u, 24u, 30u, 80u, 256u}) {
        const std::string excerpt = MaskedExcerpt(line, limit);
        EXPECT_LE(excerpt.size(), limit);
        // A cut through the secret would leave its beginning, so prefixes from four characters up
        // to the full length are searched for.
        for (size_t n = 4; n <= secret.size(); ++n)
            EXPECT_EQ(excerpt.find(secret.substr(0, n)), std::string::npos) << limit << ": " << excerpt;
    }
    EXPECT_EQ(MaskedExcerpt(line, 80).substr(0, 27), R"(authenticate {"code":"***",)");
    EXPECT_EQ(MaskedExcerpt("get {}", 80), "get {}");
}
