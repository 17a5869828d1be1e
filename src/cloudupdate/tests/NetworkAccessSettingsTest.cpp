// What the settings make of the network access object, against a loopback HTTPS peer: the trust
// store it names, the stall time, the redirect rule; and how the settings themselves are read.
#include "cloudupdate_testsupport/httppeer.h"

#include "cloudsettings.h"
#include "networkaccessmanager.h"

#include "controlapi_testsupport/qttestsupport.h"

#include "testsupport/qttestapp.h"
#include "testsupport/tempfolder.h"
#include "testsupport/testcertificates.h"

#include <QFile>
#include <QNetworkReply>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using CloudTest::HttpPeer;
using ControlApiTest::WaitForQt;

namespace {

// One GET through a manager made under the given settings; its end and what it said.
struct Outcome {
    // Stays false if neither signal came in time. The other fields then keep their defaults, so
    // failed being false means success only together with ended.
    bool ended = false;
    bool failed = false;
    QString error;
    QByteArray body;
};

class NetworkAccessSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoreTest::EnsureGuiApp();
        for (const char* name : Settings)
            qunsetenv(name);
    }
    void TearDown() override
    {
        for (const char* name : Settings)
            qunsetenv(name);
        CoreTest::Pump();
    }

    // Makes a new manager for each call, so a setting changed between two calls applies to the
    // second. Runs the event loop until one of the two ends arrives and returns what it carried.
    Outcome Get(const QUrl& url)
    {
        NetworkAccessManager nam;
        Outcome outcome;
        // Declared last, so destroyed first: the slots are disconnected before outcome and the
        // manager go, and a late signal cannot write to a dead variable.
        QObject context;
        QObject::connect(&nam, &NetworkAccessManager::finished, &context, [&](QNetworkReply* reply) {
            outcome = {true, false, QString(), reply->readAll()};
            reply->deleteLater();
        });
        QObject::connect(&nam, &NetworkAccessManager::error, &context, [&](QNetworkReply* reply) {
            // The text is taken while the reply is still valid; after deleteLater only this copy
            // may be used.
            outcome = {true, true, NetworkAccessManager::errorText(reply), QByteArray()};
            reply->deleteLater();
        });
        nam.get(QNetworkRequest(url));
        // EXPECT and not ASSERT, because ASSERT returns without a value and this method has one to
        // return. The limit leaves ample room for the one-second stall test.
        EXPECT_TRUE(WaitForQt([&] { return outcome.ended; }, std::chrono::seconds(20)));
        CoreTest::Pump();
        return outcome;
    }

    // SetUp and TearDown both clear exactly these variables. A test that sets another one must add
    // it here, or its value leaks into the tests that follow.
    static constexpr const char* Settings[] = {CloudSettings::TrustStoreSetting, CloudSettings::StallSetting,
                                               CloudSettings::ForeignRedirectSetting};
    TestSupport::TestCertificateAuthority authority;
    // Issued by authority, so it has to stay declared after it: members are initialised in order
    // of declaration.
    const TestSupport::PemCertificate certificate = authority.Issue("localhost", "DNS:localhost,IP:127.0.0.1");
    TestSupport::TempFolder temp;
};

TEST_F(NetworkAccessSettingsTest, HttpsTrustsTheStoreTheSettingNamesAndNothingElse)
{
    HttpPeer peer(&certificate);
    peer.Serve("f", "secure");
    const QString store = QString::fromStdString((temp.Path() / "ca.pem").string());
    QFile file(store);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(authority.CertificatePem()));
    // Closing writes out buffered data; the manager opens the file by its name and would otherwise
    // find it incomplete.
    file.close();
    const QString other = QString::fromStdString((temp.Path() / "other.pem").string());
    QFile otherFile(other);
    ASSERT_TRUE(otherFile.open(QIODevice::WriteOnly));
    // A well-formed store from a second authority that did not sign the peer's certificate: it
    // shows that the content of the store decides, not merely its presence.
    otherFile.write(QByteArray::fromStdString(TestSupport::TestCertificateAuthority().CertificatePem()));
    otherFile.close();
    struct Case {
        QString setting; // empty: unset, the system's store
        bool trusted;
    };
    // Only the store with the issuing authority leads to trust. The system's store does not know
    // that authority, and a path without a file must end in failure too.
    for (const Case& c : {Case{{}, false}, Case{store, true}, Case{other, false}, Case{store + ".gone", false}}) {
        SCOPED_TRACE(c.setting.toStdString());
        if (c.setting.isEmpty())
            qunsetenv(CloudSettings::TrustStoreSetting);
        else
            qputenv(CloudSettings::TrustStoreSetting, c.setting.toUtf8());
        const Outcome outcome = Get(peer.Url("/file/f"));
        EXPECT_EQ(outcome.failed, !c.trusted) << outcome.error.toStdString();
        EXPECT_EQ(outcome.body, c.trusted ? QByteArray("secure") : QByteArray());
    }
}

// With the setting at 1, a reply must bring at least 1024 bytes within a second. The trickled one
// falls short and ends with the stall text; the same 4000 bytes sent at once pass.
TEST_F(NetworkAccessSettingsTest, AGetThatTricklesEndsAfterTheStallTime)
{
    HttpPeer peer;
    peer.Serve("slow", QByteArray(4000, 's'));
    peer.Serve("quick", QByteArray(4000, 'q'));
    qputenv(CloudSettings::StallSetting, "1");
    const Outcome slow = Get(peer.Url("/trickle/slow"));
    EXPECT_TRUE(slow.failed);
    EXPECT_EQ(slow.error, "Download stalled: fewer than 1024 bytes in 1 s");
    // A reply that is all there in time is untouched by the watch.
    const Outcome quick = Get(peer.Url("/file/quick"));
    EXPECT_FALSE(quick.failed);
    EXPECT_EQ(quick.body, QByteArray(4000, 'q'));
}

TEST_F(NetworkAccessSettingsTest, RedirectsStayWithinTheirHostUnlessTheSettingAllowsAnother)
{
    HttpPeer peer;
    peer.Serve("f", "moved");
    // The target is percent-encoded so that its own colons and slashes travel as one value of the
    // query parameter.
    const auto via = [&](const QUrl& target) {
        return peer.Url("/redirect?to=" + QString::fromLatin1(QUrl::toPercentEncoding(target.toString())));
    };
    const Outcome same = Get(via(peer.Url("/file/f")));
    EXPECT_EQ(same.body, "moved") << same.error.toStdString();
    // The same peer and port under another name. Only the host name differs, so that alone is what
    // gets the redirect refused.
    const Outcome foreign = Get(via(peer.Url("/file/f", "localhost")));
    EXPECT_TRUE(foreign.failed);
    EXPECT_EQ(foreign.error, "Redirect to another host refused: localhost");
    qputenv(CloudSettings::ForeignRedirectSetting, "1");
    const Outcome allowed = Get(via(peer.Url("/file/f", "localhost")));
    EXPECT_EQ(allowed.body, "moved") << allowed.error.toStdString();
    // The redirect within the host and the allowed one make two; the refused one never reached its
    // target.
    EXPECT_EQ(peer.Count("/file/f"), 2);
}

TEST_F(NetworkAccessSettingsTest, TheSettingsAreReadWithinTheirRanges)
{
    struct Case {
        const char* text; // null: unset
        int seconds;
    };
    // Whole seconds from 1 to 3600 are valid and blanks around them are ignored. Anything else
    // gives 60 instead of being clamped: 3601 becomes 60, not 3600. Signs and exponents are
    // refused as well.
    for (const Case& c : {Case{nullptr, 60}, Case{"5", 5}, Case{" 3600 ", 3600}, Case{"0", 60}, Case{"3601", 60},
                          Case{"ten", 60}, Case{"1e3", 60}, Case{"+5", 60}}) {
        SCOPED_TRACE(c.text ? c.text : "unset");
        if (c.text)
            qputenv(CloudSettings::StallSetting, c.text);
        else
            qunsetenv(CloudSettings::StallSetting);
        EXPECT_EQ(CloudSettings::StallSeconds(), c.seconds);
    }
    // No value and an empty list differ: without the setting there is no list of its own, while a
    // store that cannot be read gives a list trusting nobody.
    EXPECT_FALSE(CloudSettings::TrustedAuthorities().has_value());
    qputenv(CloudSettings::TrustStoreSetting, "/no/such/store.pem");
    ASSERT_TRUE(CloudSettings::TrustedAuthorities().has_value());
    EXPECT_TRUE(CloudSettings::TrustedAuthorities()->isEmpty());
    // Other common ways of saying yes do not switch this on; of the values tried here, "1" alone
    // does.
    for (const char* text : {"", "0", "yes", "true"}) {
        qputenv(CloudSettings::ForeignRedirectSetting, text);
        EXPECT_FALSE(CloudSettings::ForeignRedirectsAllowed()) << text;
    }
    qputenv(CloudSettings::ForeignRedirectSetting, "1");
    EXPECT_TRUE(CloudSettings::ForeignRedirectsAllowed());
}

} // namespace
