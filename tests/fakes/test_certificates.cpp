/*
 * Makes a throwaway certificate authority and a server certificate signed by it, using the openssl
 * command-line tool. The first call generates the files in a new temporary folder; later calls
 * return the same paths. The folder goes away with the static object at normal process exit, so
 * the paths must not be used after that.
 */
#include "fakes/test_certificates.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>

namespace parcelory::testing {
namespace {

namespace fs = std::filesystem;

// Keeps spaces in a path from splitting the shell argument; the path itself must not contain a
// single quote.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

void run(const std::string& command) {
  // The tool's output is discarded, so the exception carries the command to make a failure
  // traceable.
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
    throw std::runtime_error("openssl failed: " + command);
}

// Owns the folder of the generated files; removes it when the process ends.
struct CertificateFolder {
  fs::path dir;
  TestCertificates files;

  CertificateFolder() {
    std::string pattern = (fs::temp_directory_path() / "parcelory-test-ca-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so `pattern` holds the real folder name
    // afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a folder for the test CA");
    dir = pattern;
    files = {dir / "ca.pem", dir / "server.pem", dir / "server.key"};
    const fs::path ca_key = dir / "ca.key";
    const fs::path request = dir / "server.csr";
    const fs::path extensions = dir / "server.ext";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // openssl reads it.
    std::ofstream(extensions) << "basicConstraints=CA:FALSE\n"
                                 "keyUsage=digitalSignature,keyEncipherment\n"
                                 "extendedKeyUsage=serverAuth\n"
                                 "subjectAltName=IP:127.0.0.1,DNS:localhost\n";
    // -nodes leaves the keys unencrypted; otherwise openssl would ask for a passphrase.
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    run("openssl req -x509" + ec + " -keyout " + quoted(ca_key) + " -out " + quoted(files.ca_file) +
        " -days 2 -subj '/CN=parcelory test CA' -addext basicConstraints=critical,CA:TRUE"
        " -addext keyUsage=critical,keyCertSign,cRLSign");
    run("openssl req -new" + ec + " -keyout " + quoted(files.server_key) + " -out " + quoted(request) +
        " -subj '/CN=127.0.0.1'");
    // Needs the authority's key and certificate and the request from the two commands above. The
    // extensions file supplies the address that clients check against 127.0.0.1.
    run("openssl x509 -req -in " + quoted(request) + " -CA " + quoted(files.ca_file) + " -CAkey " + quoted(ca_key) +
        " -CAcreateserial -days 2 -extfile " + quoted(extensions) + " -out " + quoted(files.server_cert));
  }

  ~CertificateFolder() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(dir, ignored);
  }
};

}  // namespace

const TestCertificates& test_certificates() {
  static std::once_flag once;
  static std::unique_ptr<CertificateFolder> folder;
  // Concurrent first callers wait for one generation. If it throws, the flag stays unset and the
  // next call tries again.
  std::call_once(once, [] { folder = std::make_unique<CertificateFolder>(); });
  return folder->files;
}

}  // namespace parcelory::testing
