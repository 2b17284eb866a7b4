/*
 * Fetches a PDF from a loopback HTTP address and prepares a file name and a JSON form for such
 * files. The address is parsed and checked first, and the request uses the parser's rewritten
 * form. A callback gathers the body and stops at the size limit, while status, size and content
 * are judged after the transfer returns. The name and JSON helpers share no state with the
 * download.
 */
#include "shipping/preview_pdf.h"

#include "common/command_error.h"
#include "common/text.h"
#include "platform/http_client.h"

#include <curl/curl.h>

#include <array>
#include <memory>
#include <optional>

namespace parcelory::shipping {
namespace {

constexpr const char* kTooLarge = "预览 PDF 超过 32 MB 限制";

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// One part of a parsed address, or nothing when it is absent.
std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  // Any parser error counts as absent, not just a missing part. The text is libcurl's allocation,
  // so it is copied and then released with curl_free.
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || !text) return std::nullopt;
  std::string value(text);
  curl_free(text);
  return value;
}

std::string ascii_lower(std::string text) {
  for (auto& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The address to request, as the URL parser wrote it back, once it has passed every check.
// The scheme of an address, when it begins with one: a letter, then letters, digits, "+", "-" or ".", then ":".
std::optional<std::string> scheme_of(std::string_view address) {
  const auto colon = address.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const auto scheme = address.substr(0, colon);
  const auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!is_alpha(scheme[0])) return std::nullopt;
  for (char c : scheme)
    if (!is_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return std::nullopt;
  return ascii_lower(std::string(scheme));
}

std::string checked_address(std::string_view address) {
  const auto trimmed = text::trim(address);
  // Other schemes are refused as such, also those the URL parser below does not know.
  if (const auto scheme = scheme_of(trimmed); scheme && *scheme != "http" && *scheme != "https")
    throw CommandError("预览地址协议不受支持");
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url || trimmed.find('\0') != std::string::npos ||
      curl_url_set(url.get(), CURLUPART_URL, trimmed.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    throw CommandError("预览地址无效");
  const auto scheme = url_part(url.get(), CURLUPART_SCHEME);
  if (!scheme || (ascii_lower(*scheme) != "http" && ascii_lower(*scheme) != "https"))
    throw CommandError("预览地址协议不受支持");
  const auto user = url_part(url.get(), CURLUPART_USER);
  if ((user && !user->empty()) || url_part(url.get(), CURLUPART_PASSWORD))
    throw CommandError("预览地址不能包含身份凭据");
  const auto host = url_part(url.get(), CURLUPART_HOST);
  const auto lower = host ? ascii_lower(*host) : std::string();
  if (lower != "127.0.0.1" && lower != "localhost" && lower != "::1" && lower != "[::1]")
    throw CommandError("出于安全考虑，只允许读取菜鸟云打印组件在本机返回的预览地址");
  const auto whole = url_part(url.get(), CURLUPART_URL);
  if (!whole) throw CommandError("预览地址无效");
  // Returning the parser's form means the checks and the request rest on the same parse.
  return *whole;
}

}  // namespace

std::string fetch_preview_pdf(const Settings& settings, std::string_view address) {
  const auto url = checked_address(address);
  const auto client = platform::make_http_client({.total_timeout = settings.preview_download_timeout,
                                                  .https_only = false,
                                                  .follow_redirects = false,
                                                  .use_proxy = false});
  if (!client) throw CommandError("无法初始化本机预览读取");

  std::string body;
  bool too_large = false;
  const platform::HttpBodyStream stream{
      .on_part =
          [&](std::string_view part, std::optional<std::uint64_t> announced) {
            // An announced length over the limit stops before the part is stored; without one, the
            // running sum decides. Exactly 33,554,432 bytes still passes.
            if ((announced && *announced > kMaxPreviewPdfBytes) || body.size() + part.size() > kMaxPreviewPdfBytes) {
              too_large = true;
              return false;
            }
            // The announced length has passed the limit above, so this reserves for 32 MiB at
            // most.
            if (body.empty() && announced) body.reserve(static_cast<std::size_t>(*announced));
            body.append(part);
            return true;
          },
      .should_stop = {}};
  const auto result = client->send_streamed({.method = "GET", .url = url}, stream);
  const auto* response = std::get_if<platform::HttpResponse>(&result);
  if (!response) throw CommandError("无法连接菜鸟云打印组件读取预览文件");
  // Redirects are not followed, so a 302 ends here as an HTTP error.
  if (response->status < 200 || response->status > 299)
    throw CommandError("读取预览文件失败（HTTP " + std::to_string(response->status) + "）");
  // Tested before body_error, so a stop made by the callback is reported as the size limit.
  if (too_large) throw CommandError(kTooLarge);
  if (response->body_error) throw CommandError("预览文件读取中断");
  if (body.empty()) throw CommandError("预览文件为空");
  if (body.size() < 5 || !body.starts_with("%PDF-")) throw CommandError("菜鸟云打印组件返回的不是 PDF 文件");
  return body;
}

std::string sanitize_pdf_name(std::string_view name) {
  std::string cleaned(name);
  for (auto& c : cleaned) {
    switch (c) {
      case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
        c = '-';
        break;
      default:
        break;
    }
  }
  // The trimmed text is stored back into cleaned first, so the view points at a string that
  // outlives it.
  std::string_view rest = cleaned = text::trim(cleaned);
  while (!rest.empty() && rest.front() == '.') rest.remove_prefix(1);
  while (!rest.empty() && rest.back() == '.') rest.remove_suffix(1);
  if (rest.empty()) return kDefaultPdfName;
  std::string result(rest);
  // "a.PDF" stays as it is; ".pdf" has lost its dot above and becomes "pdf.pdf".
  if (result.size() >= 4 && ascii_lower(result.substr(result.size() - 4)) == ".pdf") return result;
  return result + ".pdf";
}

std::string byte_array_json(std::string_view bytes) {
  static const auto numbers = [] {
    std::array<std::string, 256> table;
    for (int i = 0; i < 256; ++i) table[i] = std::to_string(i);
    return table;
  }();
  std::string out;
  // Each byte takes at most three digits and a comma, plus two brackets: "%P" reserves 10 and
  // writes "[37,80]".
  out.reserve(bytes.size() * 4 + 2);
  out += '[';
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += ',';
    // Where char is signed, byte 255 would index at -1 without the cast.
    out += numbers[static_cast<unsigned char>(bytes[i])];
  }
  out += ']';
  return out;
}

}  // namespace parcelory::shipping
