#pragma once

// The cloud-print component's preview files: a plain-HTTP server on 127.0.0.1 (a FakeHttpsServer
// with Scheme::Http) that serves a small one-page PDF for every path under "/preview/". Tests
// script other answers on the server itself (redirects, sizes, stalls).

#include "fakes/fake_https_server.h"

#include <string>
#include <string_view>

namespace parcelory::testing {

// A valid one-page PDF that shows `text` (ASCII).
std::string sample_pdf(std::string_view text);

class FakePreviewPdf {
 public:
  FakePreviewPdf();

  FakeHttpsServer& server() { return server_; }
  // "http://127.0.0.1:<port>/preview": the base for the fake component's preview addresses.
  std::string preview_base() const { return server_.url("/preview"); }

 private:
  FakeHttpsServer server_{FakeHttpsServer::Scheme::Http};
};

}  // namespace parcelory::testing
