/*
 * Pins the program's fixed settings to literal values and checks the version parser and the asset
 * server by behaviour. The settings tests call functions that take no input, so they need no
 * set-up. The asset test compresses its own bodies with brotli, builds a small table over those
 * buffers and compares status, type, body and policy header for a list of paths.
 */
#include "app/app_config.h"
#include "app/assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace parcelory::app {
namespace {

TEST(AppConfig, SendsThePolicyDirectiveByDirectiveInOrder) {
  // The text is compared whole, so the order of directives and the spaces between them count. The
  // script hash covers one inline script's exact content, so a change to that script needs a new
  // hash in the policy and here.
  EXPECT_EQ(content_security_policy(),
            "default-src 'self'; script-src 'self' 'sha256-PrAGRTu69jlXkeE3ZsK+dzXTr1dhIFAbpSujaMnjt8w='; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
            "font-src 'self' data:; connect-src 'self' parcelory: parcelory://localhost; object-src blob:; "
            "base-uri 'none'; frame-src blob:; form-action 'self'");
}

TEST(AppConfig, DescribesTheMainWindow) {
  const auto& window = main_window_config();
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.title, "砚舟·寄单匣");
  EXPECT_EQ(window.url, "index.html");
  EXPECT_EQ(std::pair(window.width, window.height), std::pair(1440, 900));
  EXPECT_EQ(std::pair(window.min_width, window.min_height), std::pair(980, 680));
  EXPECT_EQ(window.background.r, 0xF3);
  EXPECT_EQ(window.background.g, 0xF4);
  EXPECT_EQ(window.background.b, 0xF6);
  EXPECT_EQ(window.background.a, 255);
  EXPECT_FALSE(window.background_throttling);
}

TEST(AppConfig, BuildsTheUpdateFeedAndCarriesTheSigningKey) {
  const auto endpoint = update_endpoint_template();
  EXPECT_TRUE(endpoint.starts_with("https://"));
  // The placeholders must still stand unfilled in double braces at this point.
  EXPECT_TRUE(endpoint.ends_with("/updates/parcelory/stable/{{target}}/{{arch}}/{{current_version}}"));
  EXPECT_EQ(updater_public_key().size(), 152u);
}

TEST(SemanticVersion, ParsesReleasesAndRejectsMalformedTexts) {
  // The release number is pinned here, so raising kVersion means changing this row too.
  EXPECT_EQ(parse_semantic_version(kVersion), (SemanticVersion{0, 30, 1, "", ""}));
  EXPECT_EQ(parse_semantic_version("1.2.3-beta.1+build.5"), (SemanticVersion{1, 2, 3, "beta.1", "build.5"}));
  // Build metadata may have leading zeros; numeric pre-release identifiers may not.
  EXPECT_EQ(parse_semantic_version("1.2.3-0.rc-007+007"), (SemanticVersion{1, 2, 3, "0.rc-007", "007"}));
  // In \"rc.007\" the dot makes 007 a numeric identifier of its own, which may not start with
  // zero, while \"rc-007\" above is one identifier with letters and passes. \"1.2.3-\" and
  // \"a..b\" fail for an empty identifier.
  for (const char* bad : {"", "1", "1.2", "01.2.3", "1.2.3.4", "1.2.x", "1.2.3-", "1.2.3-a..b", " 1.2.3", "1.2.3-01",
                          "1.2.3-rc.007"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(parse_semantic_version(bad), std::invalid_argument);
  }
}

std::vector<std::uint8_t> brotli(std::string_view text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  // `size` goes in as the buffer's capacity and comes back as the number of bytes written, to
  // which the vector is then cut.
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                        reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

TEST(Assets, ServesEntriesDecompressedWithTypeAndPolicy) {
  const auto page = brotli("<!doctype html><title>x</title>");
  const auto script = brotli("export const a = '</script>\u2028';");
  const std::uint8_t corrupt[] = {1, 2, 3, 4};
  // The rows hold bare pointers into `page`, `script` and `corrupt`, so those must outlive the
  // table and stay unchanged.
  const EmbeddedAsset table[] = {
      {"/index.html", page.data(), page.size()},
      {"/assets/main-abc.js", script.data(), script.size()},
      {"/assets/broken.css", corrupt, sizeof corrupt},
  };
  struct Case {
    const char* path;
    int status;
    const char* type;
    const char* body;
  };
  const Case cases[] = {
      {"/", 200, "text/html; charset=utf-8", "<!doctype html><title>x</title>"},
      {"/index.html?x=1", 200, "text/html; charset=utf-8", "<!doctype html><title>x</title>"},
      {"/assets/main-abc.js", 200, "text/javascript; charset=utf-8", "export const a = '</script>\u2028';"},
      {"/assets/missing.js", 404, "text/plain; charset=utf-8", "not found"},
      {"/../index.html", 404, "text/plain; charset=utf-8", "not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto response = serve_asset(table, c.path);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.content_type, c.type);
    EXPECT_EQ(response.body, c.body);
    // The 404 rows run through this too: a refusal carries the policy as its one header, just like
    // a served page.
    ASSERT_EQ(response.headers.size(), 1u);
    EXPECT_EQ(response.headers[0].first, "Content-Security-Policy");
    EXPECT_EQ(response.headers[0].second, content_security_policy());
  }
  // An entry that is found but cannot be decompressed throws instead of answering with a status.
  EXPECT_THROW(serve_asset(table, "/assets/broken.css"), std::runtime_error);
}

}  // namespace
}  // namespace parcelory::app
