#include "log_capture.h"
#include "messages/message_factory.h"

#include <gtest/gtest.h>

#include <random>

using namespace Quenta;

// Every word this library reads gets hostile lines: each must be refused or read, never throw
// or crash, and a refusal always carries a text.
TEST(MalformedLines, EveryWordSurvivesHostileBodies)
{
    LogCapture capture;
    const std::vector<std::string> bodies = {
        "",
        "{",
        "}",
        "[",
        "]",
        "{}",
        "[]",
        "null",
        "5",
        "\"s\"",
        "true",
        "[1,2,3]",
        "[[]]",
        "[{}]",
        "{\"path\":null}",
        "{\"path\":{}}",
        "{\"path\":[1]}",
        "{\"path\":\"/a\",\"value\":{\"x\":{\"error\":{}}}}",
        "{\"error\":{}}",
        "{\"error\":[]}",
        "{\"name\":{}}",
        "{\"format\":[]}",
        "{\"targets\":null}",
        "{\"seqno\":{},\"time\":[],\"priority\":true,\"category\":null,\"event\":1}",
        "{\"mark\":[1],\"priority\":{\"a\":1}}",
        "{\"path\":\"/a\",\"value\":" + std::string(2000, '[') + "}",
        std::string(3000, '{'),
        "{\"a\":\"\\ud800\"}",
        "{\"a\":1e999999}",
        "{\"a\":-1e999999}",
        "{\"a\":123456789012345678901234567890}",
        "{\"path\":\"\\u0000\"}",
        std::string("{\"path\":\"\0\"}", 12),
        "/* c */ {}",
        "{\"path\":\"/a\"} trailing",
        "\xff\xfe{}",
    };
    const std::vector<std::string> prefixes = {"", "@", "7 ", "7-ab [x][y] ", "[x][y] @"};
    for (const auto& word : MessageFactory::Instance().Words()) {
        for (const auto& prefix : prefixes) {
            for (const auto& body : bodies) {
                for (bool request : {true, false}) {
                    auto message = MessageFactory::Instance().Create(word);
                    ASSERT_NE(message, nullptr);
                    const std::string line = prefix + word + " " + body;
                    std::string error;
                    bool ok = false;
                    ASSERT_NO_THROW(ok = message->FromNetworkFormat(request, line, error)) << line;
                    if (!ok) {
                        EXPECT_FALSE(error.empty()) << line;
                    }
                    ASSERT_NO_THROW(message->Build(request)) << line;
                    ASSERT_NO_THROW(message->Build(!request)) << line;
                }
            }
        }
    }
}

TEST(MalformedLines, RandomBytesNeverThrow)
{
    LogCapture capture;
    std::mt19937 random(12345);
    const std::string alphabet = "{}[]\":,\\ /@&-.0123456789eEabcdefghijklmnopqrstuvwxyzNULtrue\t\r\n";
    for (int round = 0; round < 3000; ++round) {
        std::string line;
        const int length = static_cast<int>(random() % 60);
        for (int i = 0; i < length; ++i)
            line += alphabet[random() % alphabet.size()];
        for (const auto& word : MessageFactory::Instance().Words()) {
            auto message = MessageFactory::Instance().Create(word);
            std::string error;
            ASSERT_NO_THROW(message->FromNetworkFormat(round % 2 == 0, word + " " + line, error)) << line;
            ASSERT_NO_THROW(message->Build(true)) << line;
        }
    }
}
