/*
 * Checks how the configuration reader turns stored text into typed values, and what it returns,
 * leaves behind and logs when a key is absent or malformed. Each test loads a tree of key and
 * value pairs with UseTree, calls Config(), then compares the result and the log records. UseTree
 * replaces the earlier tree, so one test can go through several states. The log keeps growing
 * through a test, and tables that look at the records of a single row clear the console first.
 * Failure is reported in different ways, by a false return, a fallback number or an empty text,
 * and the tables fix which getter uses which.
 */
#include "gateway_fixture.h"

#include <gmock/gmock.h>

#include <optional>

using GatewayTest::GatewayFixture;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

using Values = std::map<std::string, std::string>;

// Every key present except those set to nullopt in a row.
Values With(const Values& base, const std::map<std::string, std::optional<std::string>>& changes)
{
    Values values = base;
    for (const auto& [key, value] : changes) {
        // nullopt takes the key out, while an empty string stays as a present key with an empty
        // value; the readers treat the two differently. Erasing a key that the base lacks does
        // nothing, so rows may also start from an empty base.
        if (value)
            values[key] = *value;
        else
            values.erase(key);
    }
    return values;
}

// A complete set from which rows take away or change one key. The flag is "1" on purpose of no row
// relying on it as true: the reader accepts the word "true" alone.
const Values kDownload = {
    {"/gateway/filedownload/retryenable", "1"},
    {"/gateway/filedownload/maxretry", "3"},
    {"/gateway/filedownload/retrytimeout", "10000"},
};

} // namespace

class ConfigManagerTest : public GatewayFixture {};

TEST_F(ConfigManagerTest, WithoutStorageEveryReadFailsAndSaysSo)
{
    EXPECT_EQ(Config().GetBlockSize(), 0u);
    // Exactly two records: one from the storage layer and one from the getter that wanted the
    // value. They are compared before the calls below, some of which may log as well.
    EXPECT_THAT(Records(), ElementsAre("CRITICAL Storage instance is not initialized",
                                       "ERROR config '/gateway/filedownload/blocksize'not found"));
    // The constant paths need no storage at all.
    EXPECT_EQ(Config().GetDeviceDescriptorPath(), "/configuration/device/descriptorlocation");
    EXPECT_EQ(Config().GetDeviceExclusionsPath(), "/configuration/device/exclusions");
    EXPECT_EQ(Config().GetAppName(), "duridiv");
    SignatureInfo info{"kept", "kept"};
    EXPECT_FALSE(Config().GetSignatureInfo(info));
    EXPECT_FALSE(Config().SetCloudTrafficDump(true));
}

TEST_F(ConfigManagerTest, RetryEnableIsTrueOnlyForTheExactWord)
{
    // The comparison is exact and case-sensitive, so "1", "True" and "yes" all mean false, as do
    // an empty and an absent value. Someone who writes "1" in the settings gets no retries and no
    // error.
    const std::vector<std::pair<std::optional<std::string>, bool>> rows = {
        {"1", false}, {"true", true}, {"True", false}, {"yes", false}, {"", false}, {std::nullopt, false}};
    for (const auto& [text, expected] : rows) {
        SCOPED_TRACE(text.value_or("<absent>"));
        UseTree(With(kDownload, {{"/gateway/filedownload/retryenable", text}}));
        FileDownloadConfig config;
        // An absent flag is only logged: the numbers are still read.
        EXPECT_TRUE(Config().GetFileDownloadConfig(config));
        EXPECT_EQ(config.retryEnable, expected);
        EXPECT_EQ(config.maxRetry, 3);
        EXPECT_EQ(config.retryTimeout, 10000);
    }
    // Looked for once after the loop; the row without the key is the one that can have logged it.
    EXPECT_TRUE(Logged("CRITICAL config '/gateway/filedownload/retryenable'not found"));
}

TEST_F(ConfigManagerTest, DownloadConfigStopsAtTheFirstMissingOrBadNumber)
{
    struct Row {
        std::map<std::string, std::optional<std::string>> changes;
        std::string record;
        int32_t timeout;
    };
    // The timeout column shows the order of reading. When maxretry is missing or malformed, the
    // timeout has already been stored as 10000; when the timeout itself is missing, nothing has
    // been stored. A caller must therefore not use the struct after a false return.
    const std::vector<Row> rows = {
        {{{"/gateway/filedownload/retrytimeout", std::nullopt}},
         "CRITICAL File download retry timeout config not found",
         0},
        {{{"/gateway/filedownload/maxretry", std::nullopt}},
         "CRITICAL File download max retry config not found",
         10000},
        {{{"/gateway/filedownload/maxretry", "many"}},
         "CRITICAL GW: Exception in parsing Download file config: stoi",
         10000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.record);
        UseTree(With(kDownload, row.changes));
        FileDownloadConfig config;
        EXPECT_FALSE(Config().GetFileDownloadConfig(config));
        EXPECT_EQ(config.retryTimeout, row.timeout);
        EXPECT_EQ(config.maxRetry, 0);
        EXPECT_TRUE(Logged(row.record));
    }
}

TEST_F(ConfigManagerTest, UploadCountsFallBackOnZeroWordsAndAbsence)
{
    // Zero, words and absence give the fallback. Conversion skips leading blanks and stops at the
    // first character that is no digit, so "12abc" counts as 12 and "  7" as 7.
    const std::vector<std::pair<std::optional<std::string>, uint64_t>> rows = {
        {"0", 5}, {"twelve", 5}, {std::nullopt, 5}, {"12abc", 12}, {"  7", 7}};
    for (const auto& [text, expected] : rows) {
        SCOPED_TRACE(text.value_or("<absent>"));
        UseTree(With({}, {{"/gateway/upload/descriptor/count", text}, {"/gateway/upload/descriptor/interval", text}}));
        EXPECT_EQ(Config().GetDescriptorUploadCount(), expected);
        // Both keys get the same text but have different fallbacks, 5 for the count and 1 for the
        // interval. An expected 5 stands for "fallback used", which works because no row stores a
        // real 5.
        EXPECT_EQ(Config().GetDescriptorUploadInterval(), expected == 5 ? 1u : expected);
    }
    UseTree({});
    EXPECT_EQ(Config().GetNotificationUploadCount(), 5u);
    EXPECT_EQ(Config().GetNotificationUploadInterval(), 1u);
}

TEST_F(ConfigManagerTest, WebSocketPortRows)
{
    // 65535 is the largest port that fits into 16 bits. 65536 converts but does not fit and gets
    // its own message. The twenty-digit number is larger than any 64-bit integer, so the
    // conversion itself fails and it is reported like a word. Zero is the answer in each failing
    // case.
    const std::vector<std::tuple<std::optional<std::string>, uint16_t, std::string>> rows = {
        {"65535", 65535, ""},
        {"8080", 8080, ""},
        {"65536", 0, "CRITICAL WebSocket server port value is invalid too big"},
        {"port", 0, "CRITICAL WebSocket server port value is invalid"},
        {"99999999999999999999", 0, "CRITICAL WebSocket server port value is invalid"},
        {std::nullopt, 0, "CRITICAL WebSocket server port not found"},
    };
    for (const auto& [text, port, record] : rows) {
        SCOPED_TRACE(text.value_or("<absent>"));
        console.str("");
        UseTree(With({}, {{"/gateway/connectioninfo/websocketserviceport", text}}));
        EXPECT_EQ(Config().GetWebSocketServerPort(), port);
        if (record.empty()) {
            EXPECT_TRUE(Records().empty());
        } else {
            ASSERT_FALSE(Records().empty());
            // Just the last record is compared, since lower-level records about the same read may
            // come before it.
            EXPECT_EQ(Records().back(), record);
        }
    }
}

TEST_F(ConfigManagerTest, PollListsConvertEveryPieceAndKeepWhatCameBefore)
{
    // An empty piece is an error here, unlike in the list of interface names. For "100,,300" the
    // 100 is stored, the empty piece stops the conversion and the 300 is never reached. A trailing
    // comma leaves an empty last piece and fails in the same way after both numbers are stored.
    const std::vector<std::tuple<std::string, std::vector<int32_t>, bool>> rows = {
        {"100,200,300", {100, 200, 300}, true},
        {"100,,300", {100}, false},
        {"100,200,", {100, 200}, false},
        {"-5", {-5}, true},
    };
    for (const auto& [text, values, ok] : rows) {
        SCOPED_TRACE(text);
        console.str("");
        UseTree({{"/gateway/quenta/poll", text}});
        // A new config for each row, so that values from an earlier row cannot appear in the
        // comparison.
        PollConfig config;
        EXPECT_EQ(Config().GetPollConfig(config), ok);
        EXPECT_EQ(config.values, values);
        EXPECT_EQ(Mentions("CRITICAL GW: Exception in parsing poll config: stoi"), !ok);
    }
    UseTree({});
    PollConfig config;
    EXPECT_FALSE(Config().GetPollConfig(config));
    EXPECT_TRUE(Logged("CRITICAL poll config not found"));
}

TEST_F(ConfigManagerTest, InterfaceNamesDropEmptyPiecesAndAppendOnEveryCall)
{
    UseTree({{"/gateway/networkinterface/names", "eth0,,wlan0,"}});
    NetworkInterfaceInfo info;
    EXPECT_TRUE(Config().GetNetworkInterfaceInfo(info));
    EXPECT_TRUE(Config().GetNetworkInterfaceInfo(info));
    // Two reads into the same struct give the names twice, because the reader appends and does not
    // clear. A caller that wants the current list has to pass an empty struct.
    EXPECT_THAT(info.names, ElementsAre("eth0", "wlan0", "eth0", "wlan0"));
    EXPECT_TRUE(Logged("INFO Network interface info read successfully"));
}

TEST_F(ConfigManagerTest, LogConfigWithAndWithoutSyslog)
{
    struct Row {
        Values values;
        bool ok;
        LogConfig expected;
        std::string record;
    };
    // Start values that no row stores, so a field still holding 7 or "old" was not written. The
    // fields are number of files, file size, level and syslog flag.
    const LogConfig untouched{7, 7, "old", false};
    // The flag and the level are both needed before either is stored: with the flag "true" but no
    // level, the struct keeps its old flag. After that they stay stored even when a number fails.
    // The two numbers go in together or not at all, so a valid "3" is not kept when the size is
    // missing.
    const std::vector<Row> rows = {
        // Syslog on: the numbers are neither needed nor changed.
        {{{"/gateway/log/enablesyslog", "true"}, {"/gateway/log/loglevel", "debug"}}, true, {7, 7, "debug", true}, ""},
        {{{"/gateway/log/enablesyslog", "false"}, {"/gateway/log/loglevel", "debug"}},
         false,
         {7, 7, "debug", false},
         "CRITICAL Log Max log files config not found"},
        {{{"/gateway/log/enablesyslog", "false"},
          {"/gateway/log/loglevel", "info"},
          {"/gateway/log/maxlogfiles", "3"},
          {"/gateway/log/maxlogfilesize", "1000"}},
         true,
         {3, 1000, "info", false},
         ""},
        {{{"/gateway/log/enablesyslog", "false"}, {"/gateway/log/loglevel", "info"}, {"/gateway/log/maxlogfiles", "3"}},
         false,
         {7, 7, "info", false},
         "CRITICAL Log Max file size config not found"},
        // A number that does not convert is a failure, not an exception.
        {{{"/gateway/log/enablesyslog", "false"},
          {"/gateway/log/loglevel", "info"},
          {"/gateway/log/maxlogfiles", "three"},
          {"/gateway/log/maxlogfilesize", "1000"}},
         false,
         {7, 7, "info", false},
         "CRITICAL GW: Exception in parsing log config: stoi"},
        {{{"/gateway/log/loglevel", "info"}}, false, untouched, "CRITICAL Syslog config not found"},
        {{{"/gateway/log/enablesyslog", "true"}}, false, untouched, "CRITICAL Log loglevel config not found"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.record);
        console.str("");
        UseTree(row.values);
        LogConfig config = untouched;
        EXPECT_EQ(Config().GetLogConfig(config), row.ok);
        EXPECT_EQ(config.maxLogFiles, row.expected.maxLogFiles);
        EXPECT_EQ(config.maxLogFileSize, row.expected.maxLogFileSize);
        EXPECT_EQ(config.logLevel, row.expected.logLevel);
        EXPECT_EQ(config.enableSyslog, row.expected.enableSyslog);
        if (!row.record.empty()) {
            EXPECT_TRUE(Logged(row.record));
        }
    }
}

TEST_F(ConfigManagerTest, EventLogConfigCatchesBadNumbers)
{
    UseTree({{"/gateway/eventlog/logflushtimeout", "250"}, {"/gateway/eventlog/maxlogs", "-1"}});
    EventLogConfig config;
    EXPECT_TRUE(Config().GetEventLogConfig(config));
    EXPECT_EQ(config.logFlushTimeout, 250u);
    // The text is converted to a signed int first, and widening -1 to 64 unsigned bits sets every
    // bit. A negative limit thus becomes the largest possible one and is not refused.
    EXPECT_EQ(config.maxLogs, UINT64_MAX); // sign-extended
    EXPECT_TRUE(config.configured);

    // 99999999999 is above 2147483647, the largest int, so stoi throws out_of_range although the
    // field it is meant for has 64 bits.
    UseTree({{"/gateway/eventlog/logflushtimeout", "99999999999"}, {"/gateway/eventlog/maxlogs", "1"}});
    EventLogConfig bad;
    EXPECT_FALSE(Config().GetEventLogConfig(bad));
    // The flag becomes true after both numbers have been converted, so it tells a caller whether
    // the settings can be used.
    EXPECT_FALSE(bad.configured);
    EXPECT_TRUE(Logged("CRITICAL GW: Exception in parsing event log config: stoi"));
}

TEST_F(ConfigManagerTest, KeyWithoutAlgorithmGivesNoKey)
{
    UseTree({{"/gateway/crypto/publickey", "-----BEGIN PUBLIC KEY-----"}});
    SignatureInfo info;
    EXPECT_FALSE(Config().GetSignatureInfo(info));
    // The key is in the tree but is held back, so a caller cannot end up with a key and no
    // algorithm to go with it.
    EXPECT_TRUE(info.publicKey.empty());
    EXPECT_TRUE(Logged("WARNING Data digest algorithm Info is not found"));

    UseTree({{"/gateway/crypto/publickey", "PEM"}, {"/gateway/crypto/algorithm", "RS256"}});
    EXPECT_TRUE(Config().GetSignatureInfo(info));
    EXPECT_EQ(info.publicKey, "PEM");
    EXPECT_EQ(info.algorithm, "RS256");
}

TEST_F(ConfigManagerTest, SettersWriteWhatGettersReadBack)
{
    // The keys are present with empty values because a setter changes an existing key and fails on
    // one the tree does not have.
    UseTree({{"/gateway/crypto/publickey", ""},
             {"/gateway/crypto/algorithm", ""},
             {"/gateway/debug/cloudtrafficdump", ""},
             {"/gateway/debug/dumptraffic", "True"},
             {"/gateway/connectioninfo/gatewaycommandstream/providername", ""}});
    SignatureInfo written{"RS512", "KEY"};
    EXPECT_TRUE(Config().SetSignatureInfo(written));
    SignatureInfo read;
    EXPECT_TRUE(Config().GetSignatureInfo(read));
    EXPECT_EQ(read.algorithm, "RS512");
    EXPECT_EQ(read.publicKey, "KEY");

    // Goes on, off and on again, so that overwriting is covered in both directions and not just
    // the first write into an empty value.
    for (const bool flag : {true, false, true}) {
        EXPECT_TRUE(Config().SetCloudTrafficDump(flag));
        EXPECT_EQ(Config().IsCloudTrafficDump(), flag);
    }
    // The stored "True" has a capital letter and reads as false, the same exact match as for the
    // retry flag. The next call reads an absent key, which is false too but leaves a record.
    EXPECT_FALSE(Config().IsDumpTraffic());
    EXPECT_FALSE(Config().IsAzureWebsocketEnabled());
    EXPECT_TRUE(Logged("CRITICAL config '/gateway/connectioninfo/enableazurewebsocket'not found"));

    EXPECT_TRUE(Config().SetProviderName("rabbit"));
    std::string provider;
    EXPECT_TRUE(Config().GetProviderName(provider));
    EXPECT_EQ(provider, "rabbit");
}

TEST_F(ConfigManagerTest, ConnectionRecordsVisitEveryKeyAndNeverLogSecrets)
{
    const std::string prefix = "/gateway/connectioninfo/gatewaycommandstream/connectiondetails/";
    // The tree lacks the password key alone: that write fails and is logged without its value.
    UseTree({{prefix + "hostname", ""},
             {prefix + "username", ""},
             {prefix + "virtualhostname", ""},
             {prefix + "queuename", ""}});
    RMQReceiverInfo info{"broker", "user", "pa55-secret", "vhost", "queue"};
    EXPECT_FALSE(Config().SetRMQReceiverInfo(info));
    EXPECT_TRUE(Mentions("Set Value failed for path : " + prefix + "password Value: "));
    EXPECT_FALSE(Mentions("pa55-secret"));

    // Filled with "x" so that a field the getter skipped would show. The password comes back
    // empty, not as "x": a failed read overwrites the field.
    RMQReceiverInfo read{"x", "x", "x", "x", "x"};
    EXPECT_FALSE(Config().GetRMQReceiverInfo(read));
    EXPECT_EQ(read.hostName, "broker");
    EXPECT_EQ(read.password, ""); // absent, read as empty
    // The queue name is the last field, behind the password that failed, so one failed key stops
    // neither the writing nor the reading of the others.
    EXPECT_EQ(read.queueName, "queue");

    // A failed write of an ordinary key shows its value; of the public key, never.
    UseTree({});
    EXPECT_FALSE(Config().SetProviderName("plain-name"));
    EXPECT_TRUE(Mentions("plain-name"));
    SignatureInfo key{"RS256", "-----BEGIN PUBLIC KEY-----secret-body"};
    EXPECT_FALSE(Config().SetSignatureInfo(key));
    EXPECT_FALSE(Mentions("secret-body"));
    AzureEventHubInfo hub{"hub", "ns", "sas-token-text", "pub"};
    EXPECT_FALSE(Config().SetAzureEventHubInfo(hub));
    AzureServiceBusInfo bus{"primary-key-text", "rule", "ns", "queue"};
    EXPECT_FALSE(Config().SetAzureServiceBusInfo(bus));
    RMQSenderInfo sender{"h", "u", "sender-password", "v", "e", "t", "k"};
    EXPECT_FALSE(Config().SetRMQSenderInfo(sender));
    for (const char* secret : {"sas-token-text", "primary-key-text", "sender-password"})
        EXPECT_FALSE(Mentions(secret)) << secret;
    // The routing key is the last of the seven sender fields and its value is shown. This proves
    // that the earlier failures did not end the loop, and that masking goes by chosen keys and not
    // by the word "key" in a name.
    EXPECT_TRUE(Mentions("eventroutingkey Value: \"k\""));
}

TEST_F(ConfigManagerTest, PlainValuesAndTheirFallbacks)
{
    UseTree({{"/configuration/device/guid", "{gw}"},
             {"/configuration/device/version", "1.2.3"},
             {"/gateway/datapath", "./storage"},
             {"/gateway/filedownload/blocksize", "102400"},
             {"/gateway/quenta/devicetimeout", "30s"},
             {"/gateway/registration/host", "reg.local"}});
    EXPECT_EQ(Config().GetGatewayGuid(), "{gw}");
    EXPECT_EQ(Config().GetGatewayVersion(), "1.2.3");
    EXPECT_EQ(Config().GetProgramDataLocation(), std::filesystem::path("./storage"));
    EXPECT_EQ(Config().GetBlockSize(), 102400u);
    // Starts at 1 so that the stored 30 is visible as a change. The unit letter in "30s" is
    // ignored, like other text after the digits.
    uint64_t timeout = 1;
    Config().GetDeviceTimeout(timeout);
    EXPECT_EQ(timeout, 30u);
    std::string host;
    EXPECT_TRUE(Config().GetRegistrationHost(host));
    EXPECT_EQ(host, "reg.local");
    // A failed read replaces the caller's text with an empty one, so a default placed in the
    // variable beforehand is lost.
    std::string port = "kept";
    EXPECT_FALSE(Config().GetWebServerPort(port));
    EXPECT_EQ(port, "");
    EXPECT_TRUE(Logged("DEBUG Get Value failed for path : /gateway/connectioninfo/webendpointport"));
    EXPECT_EQ(Config().GetTempLocation().string().find('\\'), std::string::npos);

    UseTree({{"/gateway/filedownload/blocksize", "-1"}});
    EXPECT_EQ(Config().GetBlockSize(), UINT64_MAX); // sign-extended, as the number was given
    UseTree({});
    EXPECT_EQ(Config().GetProgramDataLocation(), std::filesystem::path());
    // An absent text value and an empty one look the same to callers of this getter; the return
    // value carries no sign of failure.
    EXPECT_EQ(Config().GetGatewayGuid(), "");
}
