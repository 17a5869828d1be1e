#pragma once
// A TLS context for loopback benchmarks: one self-signed P-256 certificate, made once per
// process and shared by every context (both sides of a bench speak to each other with it).

#include <boost/asio/buffer.hpp>
#include <boost/asio/ssl.hpp>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <string>
#include <utility>

namespace BenchSupport {

inline void ProvisionSelfSigned(boost::asio::ssl::context& context)
{
    static const std::pair<std::string, std::string> material = [] {
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* cert = X509_new();
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), 0);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_set_pubkey(cert, key);
        X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("bench"), -1, -1, 0);
        X509_set_issuer_name(cert, X509_get_subject_name(cert));
        X509_sign(cert, key, EVP_sha256());
        auto text = [](auto write) {
            BIO* bio = BIO_new(BIO_s_mem());
            write(bio);
            char* data = nullptr;
            const long n = BIO_get_mem_data(bio, &data);
            std::string out(data, static_cast<size_t>(n));
            BIO_free(bio);
            return out;
        };
        auto pair = std::make_pair(text([&](BIO* b) { PEM_write_bio_X509(b, cert); }), text([&](BIO* b) {
                                       PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr);
                                   }));
        X509_free(cert);
        EVP_PKEY_free(key);
        return pair;
    }();
    context.use_certificate(boost::asio::buffer(material.first), boost::asio::ssl::context::pem);
    context.use_private_key(boost::asio::buffer(material.second), boost::asio::ssl::context::pem);
}

} // namespace BenchSupport
