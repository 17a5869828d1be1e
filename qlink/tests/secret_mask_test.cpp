#include "util/secret_mask.h"

#include <gtest/gtest.h>

using Quenta::MaskSecrets;

TEST(SecretMask, MasksTheThreeSecretMembers)
{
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
