// How the hosts' natives read their arguments and register: through a real interpreter.
#include "scripthost/scriptarguments.h"

#include "gateway_fixture.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

using GatewayTest::GatewayFixture;

namespace {

class ScriptArgumentsTest : public GatewayFixture {};

void Probe(CScriptVarScopeFnc& scope, void* data)
{
    auto* seen = static_cast<std::vector<std::string>*>(data);
    seen->push_back(std::to_string(ScriptArguments::Number(scope, "n")) + "|" + ScriptArguments::Text(scope, "t") +
                    "|" + (ScriptArguments::Boolean(scope, "b") ? "true" : "false"));
    ScriptArguments::ReturnText(scope, "answered");
}

void Truth(CScriptVarScopeFnc& scope, void*)
{
    ScriptArguments::ReturnBool(scope, true);
}

TEST_F(ScriptArgumentsTest, NativesReadNumbersTextsAndBooleansAsThePackagesPassThem)
{
    CTinyJS interpreter;
    std::vector<std::string> seen;
    ScriptArguments::Register(interpreter, {{"function Probe(n, t, b)", &Probe}, {"function Truth()", &Truth}}, &seen,
                              "TEST");
    interpreter.runScript("Probe(42, 'text', 1); Probe(3.9, 7, 0); Probe(-3.9, '', 'x'); Probe(0/0, null, null);"
                          "Probe(1/0); Probe(-0, 'a' + Probe(1, 'b', true), Truth());");
    EXPECT_THAT(seen, ::testing::ElementsAre("42|text|true", "3|7|false", "-3||true", "0|null|false",
                                             "0|undefined|false", "1|b|true", "0|aanswered|true"));
}

TEST_F(ScriptArgumentsTest, ARefusedDeclarationIsLoggedAndTheOthersStillRegister)
{
    CTinyJS interpreter;
    std::vector<std::string> seen;
    ScriptArguments::Register(interpreter, {{"function (", &Truth}, {"function Probe(n, t, b)", &Probe}}, &seen,
                              "AREA");
    EXPECT_TRUE(Mentions("CRITICAL AREA :: Exception executing script"));
    interpreter.runScript("Probe(1, 'still', true);");
    EXPECT_THAT(seen, ::testing::ElementsAre("1|still|true"));
}

} // namespace
