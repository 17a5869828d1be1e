// The security words as this node answers them, over real loopback connections: tokens with and
// without the verification code and the maker's proof, TLS started by "starttls" on a provisioned
// connection, and setting and changing the code.

#include "discovery_test_support.h"

#include "discovery/maker_word.h"
#include "util/base64.h"
#include "util/sha256_digest.h"

#include <gtest/gtest.h>

namespace DiscoveryTest {
namespace {

using TransportTest::WaitUntil;

std::string Nonce(char fill)
{
    return std::string(32, fill);
}

std::string B64(const std::string& bytes)
{
    std::string text;
    Base64::Encode(bytes, text);
    return text;
}

class SecurityTest : public DiscoveryFixture {
protected:
    void SetUp() override
    {
        SocketFixture::SetUp();
        driver.AddNetwork({"lo", Ip("127.0.0.1"), Ip("255.0.0.0"), 4300, "02:00:00:00:00:01"});
        // A device tree that holds the flag the first setting of a code writes.
        std::string document = StorageDocument(kOwnGuid, "Controller");
        const std::string anchor = "\"device\":{\".kind\":\"obj\"";
        document.insert(document.find(anchor) + anchor.size(),
                        ",\"authenticate\":{\".kind\":\"param\",\".type\":\"boolean\",\".value\":false}");
        Start(document);
        std::tie(ours, peer) = Connection();
    }
    void TearDown() override
    {
        Quenta::SetMakerWord(savedWord);
        DiscoveryFixture::TearDown();
    }

    // Sends a request from the peer and returns the reply line it got (command and body).
    std::string Ask(const std::string& line)
    {
        const std::size_t before = serverSink.MessageCount();
        peer->SendData(line + "\n", true);
        if (!WaitUntil([&] { return serverSink.MessageCount() > before; }))
            return "(no reply)";
        return DeviceLines().back();
    }
    std::string Authenticate(const std::string& token) { return Ask("authenticate {\"code\":\"" + token + "\"}"); }

    // The verification code as a host would keep it.
    void InstallCodeStore()
    {
        service->SetVerificationCodeCallback([this](int mode, std::string& code) {
            std::lock_guard<std::mutex> lock(codeLock);
            if (mode == 0)
                code = storedCode;
            else
                storedCode = code;
            return true;
        });
    }
    std::string StoredCode()
    {
        std::lock_guard<std::mutex> lock(codeLock);
        return storedCode;
    }

    // Switches the connection to TLS through the service's answer to "starttls".
    void StartTls()
    {
        ours->IsProvisioned(true);
        FollowStartTlsReply(serverSink);
        peer->SendData("starttls\n", true);
        ASSERT_TRUE(WaitUntil([&] { return ours->IsEncrypted() && peer->IsEncrypted(); }));
    }

    std::shared_ptr<Quenta::TcpSocket> ours, peer;
    std::mutex codeLock;
    std::string storedCode;
    const std::string savedWord = Quenta::MakerWord();
};

TEST_F(SecurityTest, TokenWithoutCodeAuthenticatesWhenNoCodeIsSet)
{
    // Any 32 bytes as maker proof: a client that is not the maker's.
    const std::string nonce = Nonce('\x11');
    const std::string makerProof(32, '\x5a');
    SHA256Digest digest;
    digest.Update(makerProof);
    digest.Update(nonce);
    digest.GetDigest();
    const std::string proof(reinterpret_cast<const char*>(digest.Result()), 32);
    const std::string token = B64(proof + makerProof + nonce);
    ASSERT_EQ(token.size(), 128u);

    EXPECT_FALSE(service->IsVerificationCodeSet());
    EXPECT_EQ(Authenticate(token), "@authenticate {}");
    EXPECT_TRUE(ours->IsAuthenticated());
    EXPECT_FALSE(ours->IsTavrinAuthenticated());
    EXPECT_TRUE(
        LogCapture::Has("DISC QN2029I Authenticate ok from (127.0.0.1:" + std::to_string(peer->GetLocalPort()) + ")"))
        << LogCapture::All();
    EXPECT_FALSE(LogCapture::Has("QN2028I"));
}

TEST_F(SecurityTest, MakerProofMakesTheConnectionMakerAuthenticated)
{
    Quenta::SetMakerWord("Zq9#x1");
    const std::string token =
        Quenta::DiscoveryService::BuildAuthenticationToken("", Quenta::MakerWord(), Nonce('\x22'));
    EXPECT_EQ(Authenticate(token), "@authenticate {}");
    EXPECT_TRUE(ours->IsAuthenticated());
    EXPECT_TRUE(ours->IsTavrinAuthenticated());
    EXPECT_TRUE(LogCapture::Has("DISC QN2028I Tavrin authentication ok from (127.0.0.1:"));
    // The word is a setting: a token from the old word no longer proves the maker.
    Quenta::SetMakerWord("Other1");
    auto fresh = Connection();
    ours = fresh.first;
    peer = fresh.second;
    EXPECT_EQ(Authenticate(token), "@authenticate {}");
    EXPECT_TRUE(ours->IsAuthenticated());
    EXPECT_FALSE(ours->IsTavrinAuthenticated());
    // Never written to the log.
    EXPECT_EQ(LogCapture::All().find("Zq9#x1"), std::string::npos);
    EXPECT_EQ(LogCapture::All().find("Other1"), std::string::npos);
}

TEST_F(SecurityTest, BadTokensFailAndLeaveEarlierSuccessStanding)
{
    const std::string good = Quenta::DiscoveryService::BuildAuthenticationToken("", "nobody", Nonce('\x33'));
    std::string badEnding = good.substr(0, 126) + "==";
    std::string withSpace = good;
    withSpace[40] = ' ';
    std::string wrongProof = good;
    wrongProof[0] = wrongProof[0] == 'A' ? 'B' : 'A';
    const std::string shortToken = good.substr(0, 124);
    for (const std::string& token : {std::string(), badEnding, withSpace, wrongProof, shortToken}) {
        SCOPED_TRACE(token);
        EXPECT_EQ(Authenticate(token), "@authenticate {\"error\":\"Authentication Failed\"}");
        EXPECT_FALSE(ours->IsAuthenticated());
    }
    EXPECT_EQ(Authenticate(good), "@authenticate {}");
    EXPECT_EQ(Authenticate(badEnding), "@authenticate {\"error\":\"Authentication Failed\"}");
    EXPECT_TRUE(ours->IsAuthenticated());
}

TEST_F(SecurityTest, TheCodeIsPartOfTheProofOnceSet)
{
    InstallCodeStore();
    {
        std::lock_guard<std::mutex> lock(codeLock);
        storedCode = std::string("s\0cret", 6);
    }
    EXPECT_TRUE(service->IsVerificationCodeSet());
    EXPECT_EQ(Authenticate(Quenta::DiscoveryService::BuildAuthenticationToken("", "nobody", Nonce('\x44'))),
              "@authenticate {\"error\":\"Authentication Failed\"}");
    EXPECT_EQ(Authenticate(Quenta::DiscoveryService::BuildAuthenticationToken(std::string("s\0creT", 6), "nobody",
                                                                              Nonce('\x44'))),
              "@authenticate {\"error\":\"Authentication Failed\"}");
    EXPECT_FALSE(ours->IsAuthenticated());
    EXPECT_EQ(Authenticate(Quenta::DiscoveryService::BuildAuthenticationToken(std::string("s\0cret", 6), "nobody",
                                                                              Nonce('\x44'))),
              "@authenticate {}");
    EXPECT_TRUE(ours->IsAuthenticated());
}

TEST_F(SecurityTest, VerificationCodeNeedsAnEncryptedConnection)
{
    InstallCodeStore();
    EXPECT_EQ(Ask("setverificationcode {\"new\":\"" + B64("x") + "\"}"),
              "@setverificationcode {\"error\":\"Encrypted connection required\"}");
    EXPECT_TRUE(
        LogCapture::Has("DISC QN2096W setverificationcode received on non-encrypted connection from (127.0.0.1:"));
    EXPECT_EQ(StoredCode(), "");
}

TEST_F(SecurityTest, StartTlsOnAnUnprovisionedListenerIsRefused)
{
    EXPECT_EQ(Ask("starttls"), "@starttls {\"error\":\"not provisioned\"}");
    EXPECT_EQ(ours->GetState(), Quenta::TcpSocket::Tcp);
    // The connection still speaks plain text afterwards.
    EXPECT_EQ(Ask("starttls {\"error\":\"mine\"}"), "@starttls {\"error\":\"not provisioned\"}");
}

TEST_F(SecurityTest, StartTlsRequestCarryingAnErrorIsAnsweredWithItAndStaysPlain)
{
    ours->IsProvisioned(true);
    EXPECT_EQ(Ask("starttls {\"error\":\"mine\"}"), "@starttls {\"error\":\"mine\"}");
    EXPECT_EQ(ours->GetState(), Quenta::TcpSocket::Tcp);
    service->SetStartTLSCallback([](Quenta::StartTLSParams& params) { return params.number != 1; });
    EXPECT_EQ(Ask("starttls"), "@starttls {\"error\":\"not accepted\"}");
    EXPECT_EQ(ours->GetState(), Quenta::TcpSocket::Tcp);
}

TEST_F(SecurityTest, CodeIsSetAndChangedOverTls)
{
    InstallCodeStore();
    StartTls();
    using Case = std::pair<std::string, std::string>; // request body, reply
    const std::vector<Case> first = {
        {"{}", "@setverificationcode {\"error\":\"Missing new code\"}"},
        {"{\"new\":\"ab c\"}", "@setverificationcode {\"error\":\"New code not base64\"}"},
        {"{\"new\":\"====\"}", "@setverificationcode {\"error\":\"New code not base64\"}"},
    };
    for (const auto& [body, reply] : first)
        EXPECT_EQ(Ask("setverificationcode " + body), reply) << body;
    EXPECT_EQ(StoredCode(), "");

    EXPECT_EQ(Ask("setverificationcode {\"new\":\"" + B64("k") + "\"}"), "@setverificationcode {}");
    EXPECT_EQ(StoredCode(), "k");
    Json::Value flag;
    EXPECT_EQ(storage->GetValueForPath("/configuration/device/authenticate", "variant", flag),
              Quenta::IStorage::PathOk);
    EXPECT_EQ(Quenta::CompactJson(flag), "true");
    EXPECT_TRUE(LogCapture::Has("DISC QN2086I SetVerificationCode ok from (127.0.0.1:"));

    const std::vector<Case> change = {
        {"{\"new\":\"" + B64("n") + "\"}", "@setverificationcode {\"error\":\"Missing current code\"}"},
        {"{\"current\":\"k\"}", "@setverificationcode {\"error\":\"Current code not base64\"}"},
        {"{\"current\":\"" + B64("j") + "\",\"new\":\"" + B64("n") + "\"}",
         "@setverificationcode {\"error\":\"Authentication Failed\"}"},
        {"{\"current\":\"" + B64("kk") + "\"}", "@setverificationcode {\"error\":\"Authentication Failed\"}"},
        {"{\"current\":\"" + B64("k") + "\",\"new\":\"n n\"}",
         "@setverificationcode {\"error\":\"New code not base64\"}"},
    };
    for (const auto& [body, reply] : change)
        EXPECT_EQ(Ask("setverificationcode " + body), reply) << body;
    EXPECT_EQ(StoredCode(), "k");

    EXPECT_EQ(Ask("setverificationcode {\"current\":\"" + B64("k") + "\",\"new\":\"" + B64("n2") + "\"}"),
              "@setverificationcode {}");
    EXPECT_EQ(StoredCode(), "n2");
    // The right code and no new one: no code is set any more.
    EXPECT_EQ(Ask("setverificationcode {\"current\":\"" + B64("n2") + "\"}"), "@setverificationcode {}");
    EXPECT_EQ(StoredCode(), "");
    EXPECT_FALSE(service->IsVerificationCodeSet());
    EXPECT_TRUE(LogCapture::Has("DISC QN2087I SetVerificationCode ok from (127.0.0.1:"));
}

TEST_F(SecurityTest, RequestsGoOutInTheirRequestForm)
{
    Quenta::MessageForwardInfo header;
    service->SendSetVerificationCodeRequest(ours, header, "", B64("a"));
    service->SendSetVerificationCodeRequest(ours, header, B64("a"), B64("b"));
    service->SendStartTLSRequest(ours, header);
    service->SendAuthenticateRequest(ours, header, "dG9rZW4=");
    std::vector<std::string> lines;
    for (const auto& sent : driver.Sent("data"))
        lines.push_back(sent.line);
    EXPECT_EQ(lines, (std::vector<std::string>{"setverificationcode {\"new\":\"YQ==\"}\n",
                                               "setverificationcode {\"current\":\"YQ==\",\"new\":\"Yg==\"}\n",
                                               "starttls {}\n", "authenticate {\"code\":\"dG9rZW4=\"}\n"}));
}

} // namespace
} // namespace DiscoveryTest
