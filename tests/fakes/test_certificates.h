#pragma once

// A certificate authority and a server certificate for 127.0.0.1 and localhost, made with the
// `openssl` program the first time a test asks for them and removed when the process ends. The
// clients under test trust only this authority (their CA file is injected), so TLS verification
// stays on in every test.

#include <filesystem>

namespace parcelory::testing {

struct TestCertificates {
  std::filesystem::path ca_file;      // the authority's certificate (PEM): give it to clients
  std::filesystem::path server_cert;  // the server's certificate (PEM), signed by the authority
  std::filesystem::path server_key;   // the server's private key (PEM)
};

// The process-wide set, made once; throws std::runtime_error when `openssl` fails.
const TestCertificates& test_certificates();

}  // namespace parcelory::testing
