// The driver's life: the one driver of the library, its run loop and shut-down, and its TLS
// material.

#include "driver_fixture.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <pthread.h>
#include <time.h>

using namespace DriverTest;
using TestSupport::WaitFor;

namespace {

class DriverLifetimeTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        Quenta::DestroyDriver();
        Quenta::DeleteDriver();
    }

    qlinktest::TempWorkDir workDir;
    LogCapture log{Quenta::LogLevel::Debug};
    StandInRegistration registration;
    boost::asio::io_context io; // outlives the driver made on it (TearDown)
};

std::chrono::nanoseconds ThreadCpuTime(std::thread& thread)
{
    clockid_t clock;
    if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0)
        return std::chrono::nanoseconds(0);
    timespec spent{};
    clock_gettime(clock, &spent);
    return std::chrono::seconds(spent.tv_sec) + std::chrono::nanoseconds(spent.tv_nsec);
}

TEST_F(DriverLifetimeTest, TheLibraryKeepsOneDriverWhateverContextAskedForIt)
{
    boost::asio::io_context& first = io;
    boost::asio::io_context second;
    Quenta::IQuentaDriver* made = Quenta::CreateDriver(first);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(Quenta::CreateDriver(second), made);
    EXPECT_EQ(Quenta::CreateDriver(), made);
    auto* driver = dynamic_cast<Quenta::QuentaDriver*>(made);
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(&driver->GetIoContext(), &first);
    std::weak_ptr<Quenta::QuentaDriver> watch = driver->weak_from_this();
    Quenta::DeleteDriver();
    EXPECT_TRUE(watch.expired());
    // Released without DestroyDriver: its context is stopped all the same.
    EXPECT_TRUE(first.stopped());
    // A new one may be made afterwards.
    Quenta::IQuentaDriver* again = Quenta::CreateDriver();
    ASSERT_NE(again, nullptr);
    EXPECT_NE(&dynamic_cast<Quenta::QuentaDriver*>(again)->GetIoContext(), &first);
}

TEST_F(DriverLifetimeTest, RunWaitsIdleUntilDestroyedAndThenLeavesNothingBehind)
{
    auto* driver = dynamic_cast<Quenta::QuentaDriver*>(Quenta::CreateDriver(io));
    ASSERT_NE(driver, nullptr);
    auto store = std::make_shared<Quenta::JsonModel>(std::string(kTree));
    driver->InitDiscovery(store);
    HostState host;
    driver->InitDeviceState(&host);
    ASSERT_NE(driver->InitCommandInterface(), nullptr);
    const uint16_t port = FreePort();
    ASSERT_EQ(driver->AddListener("127.0.0.1", port), 0);
    std::weak_ptr<Quenta::QuentaDriver> watch = driver->weak_from_this();

    std::thread runner([driver] { driver->Run(); });
    EXPECT_TRUE(WaitFor([&] { return registration.last->maintenanceStarts.load() == 1; }));
    EXPECT_TRUE(log.Has("QN7861I Driver run start"));
    EXPECT_EQ(registration.last->sendDiscos.load(), 1);

    // Idle: the run thread waits for work instead of spinning.
    const auto before = ThreadCpuTime(runner);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const auto spent = ThreadCpuTime(runner) - before;
    EXPECT_LT(spent, std::chrono::milliseconds(100));

    // A handler that throws is logged and the loop goes on.
    boost::asio::post(io, [] { throw std::runtime_error("handler failed"); });
    EXPECT_TRUE(WaitFor([&] { return log.Has("QN7863E Driver error"); }));
    EXPECT_TRUE(log.Has("handler failed"));

    // The listener answers while running.
    LineClient client;
    ASSERT_TRUE(client.Connect(port));
    client.Send("getdevicestate\n");
    EXPECT_EQ(client.NextLine(), R"(@getdevicestate {"devicestate":"devicestate"})");

    Quenta::DestroyDriver();
    runner.join();
    EXPECT_TRUE(log.Has("QN7864I Driver run complete"));
    EXPECT_TRUE(registration.last->stopped.load());
    EXPECT_TRUE(io.stopped());
    // The listener is gone: nobody accepts on the port any more.
    LineClient late;
    EXPECT_FALSE(late.Connect(port));

    // A finalized driver refuses to run, silently.
    log.Clear();
    driver->Run();
    EXPECT_FALSE(log.Has("QN7861I"));

    Quenta::DeleteDriver();
    EXPECT_TRUE(watch.expired());
}

TEST_F(DriverLifetimeTest, RunWithoutDiscoveryReturnsAfterSayingWhy)
{
    Quenta::IQuentaDriver* driver = Quenta::CreateDriver(io);
    driver->Run();
    const auto lines = log.Lines();
    const std::vector<std::string> expected = {"QN7861I Driver run start", "QN7835W No discovery service",
                                               "QN7851I TLS certificate not provisioned",
                                               "QN7862E Driver Run no discovery service"};
    std::size_t next = 0;
    for (const auto& line : lines)
        if (next < expected.size() && line.find(expected[next]) != std::string::npos)
            ++next;
    EXPECT_EQ(next, expected.size()) << log.All();
    // Without a device state, transfers report the default.
    EXPECT_EQ(driver->GetMaxConcurrentTransfers(), 100u);
    EXPECT_EQ(driver->GetDeviceStateService(), nullptr);
    EXPECT_EQ(driver->GetFileTransferService(), nullptr);
}

TEST_F(DriverLifetimeTest, NullStorageLeavesTheDriverWithoutDiscovery)
{
    Quenta::IQuentaDriver* driver = Quenta::CreateDriver(io);
    driver->InitDiscovery(std::shared_ptr<Quenta::IStorage>());
    driver->InitDiscovery(static_cast<Quenta::IStorage*>(nullptr));
    EXPECT_TRUE(log.Has("QN78E1E Null storage pointer passed to InitDiscovery"));
    EXPECT_TRUE(log.Has("QN7831E Null storage pointer passed to InitDiscovery"));
    EXPECT_EQ(registration.last, nullptr);
    EXPECT_EQ(driver->GetSubscriptionService(), nullptr);
}

TEST(DriverVersion, TheRecordNamesThisRelease)
{
    Quenta::VersionInfo info;
    Quenta::GetVersionInfo(info);
    EXPECT_EQ(info.version, "1.16.1.26");
    EXPECT_EQ(info.branch, "HEAD");
    EXPECT_EQ(info.revision.size(), 40u);
    EXPECT_EQ(info.major * 1000 + info.minor * 100 + info.patch * 10 + info.build, 1000 + 1600 + 10 + 26);
}

// ---------------------------------------------------------------- TLS material

class DriverTlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        driver = std::make_shared<Quenta::QuentaDriver>(io);
        registration.guid = "6f1c2d3e-4a5b-4c6d-8e7f-0123456789ab";
        driver->InitDiscovery(std::make_shared<Quenta::JsonModel>(std::string(kTree)));
    }

    static std::unique_ptr<X509, decltype(&X509_free)> ReadCertificate(const std::string& pem)
    {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                      BIO_free);
        return {PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), X509_free};
    }

    static std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> ReadKey(const std::string& pem)
    {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                      BIO_free);
        return {PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free};
    }

    static std::string NameText(const X509_NAME* name, int nid)
    {
        char text[256] = {};
        X509_NAME_get_text_by_NID(const_cast<X509_NAME*>(name), nid, text, sizeof text);
        return text;
    }

    qlinktest::TempWorkDir workDir;
    LogCapture log{Quenta::LogLevel::Debug};
    StandInRegistration registration;
    boost::asio::io_context io;
    std::shared_ptr<Quenta::QuentaDriver> driver;
};

TEST_F(DriverTlsTest, TheGeneratedCertificateIsBoundToTheOwnGuid)
{
    driver->GenerateSelfSignedCertificate();
    ASSERT_TRUE(log.Has("QN7850I Certificate and key automatically generated"));
    const std::string certificatePem = driver->GetCertificate();
    const std::string keyPem = driver->GetPrivateKey();
    EXPECT_EQ(keyPem.rfind("-----BEGIN RSA PRIVATE KEY-----", 0), 0u);

    auto certificate = ReadCertificate(certificatePem);
    ASSERT_TRUE(certificate);
    auto key = ReadKey(keyPem);
    ASSERT_TRUE(key);
    EXPECT_EQ(X509_check_private_key(certificate.get(), key.get()), 1);
    EXPECT_EQ(EVP_PKEY_get_bits(key.get()), 2048);
    EXPECT_EQ(NameText(X509_get_subject_name(certificate.get()), NID_commonName), registration.guid);
    EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(certificate.get()), X509_get_issuer_name(certificate.get())), 0);
    EXPECT_EQ(ASN1_INTEGER_get(X509_get0_serialNumber(certificate.get())), 1);
    EXPECT_EQ(X509_get_version(certificate.get()), 0);
    EXPECT_EQ(X509_get_signature_nid(certificate.get()), NID_sha1WithRSAEncryption);
    int days = 0, seconds = 0;
    ASSERT_EQ(
        ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(certificate.get()), X509_get0_notAfter(certificate.get())),
        1);
    EXPECT_EQ(int64_t(days) * 86400 + seconds, 315576000);

    // Generated once: a second call keeps both texts.
    driver->GenerateSelfSignedCertificate();
    EXPECT_EQ(driver->GetCertificate(), certificatePem);

    // Provisioned into the context the listeners share.
    driver->ProvisionTls();
    EXPECT_NE(SSL_CTX_get0_certificate(driver->GetTlsContext().native_handle()), nullptr);
    EXPECT_NE(SSL_CTX_get0_privatekey(driver->GetTlsContext().native_handle()), nullptr);
}

TEST_F(DriverTlsTest, TheProvisionedContextServesAHandshake)
{
    driver->GenerateSelfSignedCertificate();
    driver->ProvisionTls();
    using Stream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;
    boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    Stream server(io, driver->GetTlsContext());
    boost::asio::ssl::context clientContext(boost::asio::ssl::context::tls_client);
    clientContext.set_verify_mode(boost::asio::ssl::verify_none);
    boost::asio::io_context clientIo;
    Stream client(clientIo, clientContext);
    boost::system::error_code serverError, clientError;
    std::thread peer([&] {
        client.next_layer().connect(acceptor.local_endpoint(), clientError);
        if (!clientError)
            client.handshake(boost::asio::ssl::stream_base::client, clientError);
    });
    acceptor.accept(server.next_layer(), serverError);
    if (!serverError)
        server.handshake(boost::asio::ssl::stream_base::server, serverError);
    peer.join();
    EXPECT_FALSE(serverError) << serverError.message();
    EXPECT_FALSE(clientError) << clientError.message();
    X509* presented = SSL_get1_peer_certificate(client.native_handle());
    ASSERT_NE(presented, nullptr);
    EXPECT_EQ(NameText(X509_get_subject_name(presented), NID_commonName), registration.guid);
    X509_free(presented);
}

TEST_F(DriverTlsTest, ACertificateWithoutItsKeyIsReplacedTogetherWithANewKey)
{
    driver->SetCertificate("-----BEGIN CERTIFICATE-----\nnot really\n-----END CERTIFICATE-----\n");
    driver->GenerateSelfSignedCertificate();
    EXPECT_TRUE(ReadCertificate(driver->GetCertificate()));
    EXPECT_TRUE(ReadKey(driver->GetPrivateKey()));
}

TEST_F(DriverTlsTest, AnEmptyGuidGivesNoCertificate)
{
    auto other = std::make_shared<Quenta::QuentaDriver>(io);
    registration.guid.clear();
    auto store = std::make_shared<Quenta::JsonModel>(std::string(kTree));
    store->SetValueForPath("/configuration/device/guid", "variant", Json::Value(""), false);
    other->InitDiscovery(store);
    other->GenerateSelfSignedCertificate();
    other->ProvisionTls();
    EXPECT_TRUE(log.Has("QN7836W GUID is not a valid string"));
    EXPECT_TRUE(log.Has("QN7851I TLS certificate not provisioned"));
    EXPECT_TRUE(other->GetCertificate().empty());
}

TEST_F(DriverTlsTest, BadDhParametersStopProvisioningAfterCertificateAndKey)
{
    driver->GenerateSelfSignedCertificate();
    driver->SetDhParams("-----BEGIN DH PARAMETERS-----\nbroken\n-----END DH PARAMETERS-----\n");
    driver->ProvisionTls();
    EXPECT_TRUE(log.Has("QN7855I TLS DH params provisioning failed"));
    EXPECT_NE(SSL_CTX_get0_certificate(driver->GetTlsContext().native_handle()), nullptr);
    EXPECT_NE(SSL_CTX_get0_privatekey(driver->GetTlsContext().native_handle()), nullptr);
}

TEST_F(DriverTlsTest, MaterialFromFiles)
{
    driver->GenerateSelfSignedCertificate();
    const std::string pem = driver->GetCertificate();
    workDir.Write("cert.pem", pem);
    driver->SetCertificate("");
    driver->LoadCertificateFile((workDir.Path() / "cert.pem").string());
    EXPECT_EQ(driver->GetCertificate(), pem);

    const std::string missing = (workDir.Path() / "missing.pem").string();
    driver->LoadCertificateFile(missing);
    EXPECT_TRUE(driver->GetCertificate().empty());
    EXPECT_TRUE(log.Has("QN7832W Unable to apply cert from file"));
    EXPECT_TRUE(log.Has(missing));
    // An empty path changes nothing.
    driver->SetPrivateKey("kept");
    driver->LoadPrivateKeyFile("");
    EXPECT_EQ(driver->GetPrivateKey(), "kept");
}

TEST_F(DriverTlsTest, TheConnectModeIsKeptForTheDeviceHandles)
{
    Quenta::ICryptoInfo* crypto = driver->GetCryptoInfo();
    EXPECT_EQ(crypto->GetConnectMode(), 0u);
    crypto->SetConnectMode(3);
    EXPECT_EQ(crypto->GetConnectMode(), 3u);
}

} // namespace
