#pragma once
// A TLS context for loopback benchmarks: one self-signed P-256 certificate, made once per
// process and shared by every context (both sides of a bench speak to each other with it).

#include "testsupport/testcertificates.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/ssl.hpp>

namespace BenchSupport {

inline void ProvisionSelfSigned(boost::asio::ssl::context& context)
{
    static const TestSupport::PemCertificate material = TestSupport::MakeSelfSigned("bench");
    context.use_certificate(boost::asio::buffer(material.certificate), boost::asio::ssl::context::pem);
    context.use_private_key(boost::asio::buffer(material.key), boost::asio::ssl::context::pem);
}

} // namespace BenchSupport
