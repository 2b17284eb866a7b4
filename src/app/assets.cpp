/*
 * Turns a request path into a complete in-memory response: the path is reduced to a table key,
 * looked up by linear scan, and the entry is decompressed anew on each request. The content type
 * follows from the path's suffix, not from the data. An unknown path gives a normal 404 response,
 * while damaged data leaves serve_asset as an exception.
 */
#include "app/assets.h"

#include "app/app_config.h"

#include <brotli/decode.h>

#include <algorithm>
#include <stdexcept>

namespace parcelory::app {
namespace {

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::string_view content_type_for(std::string_view path) {
  struct Type {
    std::string_view extension;
    std::string_view content_type;
  };
  static constexpr Type types[] = {
      {".html", "text/html; charset=utf-8"},  {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},           {".svg", "image/svg+xml"},
      {".png", "image/png"},                   {".jpg", "image/jpeg"},
      {".webp", "image/webp"},                 {".woff2", "font/woff2"},
      {".ico", "image/x-icon"},                {".wasm", "application/wasm"},
  };
  // The comparison is case-sensitive, so "/a.PNG" gets the fallback type.
  for (const auto& type : types)
    if (ends_with(path, type.extension)) return type.content_type;
  return "application/octet-stream";
}

std::string decompress_asset(const EmbeddedAsset& asset) {
  std::string out;
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) throw std::runtime_error("brotli decoder unavailable");
  std::size_t available_in = asset.brotli_size;
  const std::uint8_t* next_in = asset.brotli;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  char buffer[64 * 1024];
  // All input is available from the first call, so a request for more input means truncated data;
  // it ends the loop and fails the check below. An asset of 150,000 bytes takes three passes:
  // 65,536, 65,536 and 18,928.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::size_t available_out = sizeof buffer;
    auto* next_out = reinterpret_cast<std::uint8_t*>(buffer);
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    out.append(buffer, sizeof buffer - available_out);
  }
  BrotliDecoderDestroyInstance(state);
  // Bytes left over after a complete stream also count as corruption.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0)
    throw std::runtime_error("corrupt embedded asset " + std::string(asset.path));
  return out;
}

AssetResponse serve_asset(AssetTable table, std::string_view request_path) {
  // Without a query or fragment the search gives npos and substr keeps the whole path. "/?v=2"
  // becomes "/", then "/index.html".
  std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  if (path.empty() || path == "/") path = "/index.html";

  AssetResponse response;
  response.headers.emplace_back("Content-Security-Policy", content_security_policy());
  const auto found =
      std::find_if(table.begin(), table.end(), [&](const EmbeddedAsset& asset) { return asset.path == path; });
  // The status is left alone here because AssetResponse starts at 404.
  if (found == table.end()) {
    response.content_type = "text/plain; charset=utf-8";
    response.body = "not found";
    return response;
  }
  response.status = 200;
  response.content_type = content_type_for(path);
  response.body = decompress_asset(*found);
  return response;
}

}  // namespace parcelory::app
