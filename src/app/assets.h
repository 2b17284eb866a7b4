#pragma once

// The embedded interface: the Vite build output, brotli-compressed at build time into a generated
// source, and the one way to serve an entry of it (decompressed, with its content type and the
// content-security policy). The shell and the end-to-end host serve through the same function.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace parcelory::app {

struct EmbeddedAsset {
  std::string_view path;  // absolute: "/index.html", "/assets/main-<hash>.js"
  const std::uint8_t* brotli;
  std::size_t brotli_size;
};

using AssetTable = std::span<const EmbeddedAsset>;

struct AssetResponse {
  int status = 404;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// "text/html; charset=utf-8" for ".html", "text/javascript; charset=utf-8" for ".js", ...
std::string_view content_type_for(std::string_view path);

// Decompresses one entry; throws std::runtime_error on corrupt data.
std::string decompress_asset(const EmbeddedAsset& asset);

// Serves a request path ("/", "/index.html", "/assets/x.js", with or without a query): 200 with
// the content, or 404. Every answer carries the content-security policy.
AssetResponse serve_asset(AssetTable table, std::string_view request_path);

}  // namespace parcelory::app

namespace parcelory::app {

// The interface built into this program. Defined by the source generated from the interface build
// (library parcelory_assets); programs that do not serve the interface do not link it.
AssetTable embedded_assets();

}  // namespace parcelory::app
