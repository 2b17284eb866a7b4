/*
 * Asks the feed for an offer, fetches the offered package into memory, checks its signature, hands
 * the bytes to the folder swap and execs the program file. Check and download each build their own
 * HTTP client, set to HTTPS only and to the control center's CA file. The public key is parsed
 * once in the constructor and used by download. install takes its bytes as given, so callers must
 * pass what a successful download returned. Transfer and signature failures come back from
 * download as values; the other steps throw SelfUpdaterError.
 */
#include "identity/update/self_updater.h"

#include "common/text.h"
#include "identity/update/package.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace parcelory::identity::update {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// With no flags libcurl requires a scheme, so an empty text or a bare path is refused. HTTPS
// itself is left to the client's https_only option.
bool is_url(const std::string& text) {
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  return url && curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) == CURLUE_OK;
}

void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
  for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
    text.replace(at, placeholder.size(), value);
}

std::string transport_text(const platform::TransportError& error) {
  switch (error.kind) {
    case platform::TransportFailure::Timeout:
      return "请求超时";
    case platform::TransportFailure::Connect:
      return "无法建立安全连接";
    case platform::TransportFailure::Other:
      break;
  }
  return "网络请求失败";
}

// A missing member and one of another type both give an empty text; for a url, is_url then rejects
// it.
std::string string_member(const json::Json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::unique_ptr<platform::HttpClient> make_client(const platform::HttpClientOptions& options) {
  auto client = platform::make_http_client(options);
  if (!client) throw SelfUpdaterError("HTTP 客户端不可用");
  return client;
}

}  // namespace

std::string_view build_architecture() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#else
  return "unknown";
#endif
}

std::optional<std::string> updater_architecture(std::string_view name) {
  std::string lower = text::trim(name);
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "x86_64" || lower == "x64" || lower == "amd64") return "x86_64";
  if (lower == "aarch64" || lower == "arm64") return "aarch64";
  return std::nullopt;
}

std::filesystem::path install_dir(const Settings& settings) {
  if (settings.install_dir) return *settings.install_dir;
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) throw SelfUpdaterError("无法确定应用安装位置：" + error.message());
  return program.parent_path();
}

SelfUpdater::SelfUpdater(std::string endpoint, Settings settings, const control_center::Settings& server)
    : endpoint_(std::move(endpoint)), settings_(std::move(settings)), server_(server) {
  try {
    key_ = minisign::parse_public_key(settings_.public_key);
  } catch (const minisign::Error& failure) {
    throw SelfUpdaterError(failure.what());
  }
  // The client is dropped at once; building it here makes a missing HTTP backend fail at
  // construction instead of at the first check.
  make_client({});
}

std::optional<AppUpdate> SelfUpdater::check(std::string_view current_version) {
  std::string url = endpoint_;
  replace_all(url, "{{target}}", settings_.target);
  // An unknown architecture name goes into the address unchanged, so "riscv64" stays as it is
  // while "amd64" becomes "x86_64".
  replace_all(url, "{{arch}}", updater_architecture(settings_.architecture).value_or(settings_.architecture));
  replace_all(url, "{{current_version}}", current_version);

  const auto client =
      make_client({.total_timeout = settings_.request_timeout, .https_only = true, .ca_file = server_.ca_file});
  const auto result = client->send({.url = url});
  if (const auto* error = std::get_if<platform::TransportError>(&result)) throw SelfUpdaterError(transport_text(*error));
  const auto& response = std::get<platform::HttpResponse>(result);
  if (response.body_error) throw SelfUpdaterError("更新服务的回复不完整");
  // 204 must be handled before the 2xx test, which it would pass, only for its empty body to fail
  // as a manifest.
  if (response.status == 204) return std::nullopt;
  if (response.status / 100 != 2) throw SelfUpdaterError("更新服务返回 HTTP " + std::to_string(response.status));

  json::Json manifest;
  // A parse failure leaves the manifest null, so the object test below reports it like any other
  // wrong type.
  try {
    manifest = json::parse(response.body);
  } catch (const json::DecodeError&) {
  }
  if (!manifest.is_object()) throw SelfUpdaterError("更新服务返回的不是有效的更新清单");
  const auto version = manifest.find("version");
  if (version == manifest.end() || !version->is_string()) throw SelfUpdaterError("更新清单缺少 version");

  AppUpdate update{.version = version->get<std::string>(), .notes = string_member(manifest, "notes"), .raw_json = manifest};
  // A package per platform, or one at the top level.
  if (const auto platforms = manifest.find("platforms"); platforms != manifest.end()) {
    // Once platforms is present, the top-level url is no fallback. The key joins target and
    // architecture, for example "linux-x86_64".
    const auto key =
        settings_.target + "-" + updater_architecture(settings_.architecture).value_or(settings_.architecture);
    const auto platform = platforms->is_object() ? platforms->find(key) : platforms->end();
    if (!platforms->is_object() || platform == platforms->end() || !platform->is_object())
      throw SelfUpdaterError("更新清单没有 " + key + " 平台的安装包");
    update.download_url = string_member(*platform, "url");
    update.signature = string_member(*platform, "signature");
  } else {
    update.download_url = string_member(manifest, "url");
    update.signature = string_member(manifest, "signature");
  }
  if (!is_url(update.download_url)) throw SelfUpdaterError("更新清单的安装包地址无效");
  return update;
}

DownloadResult SelfUpdater::download(const AppUpdate& update, std::uint64_t max_bytes,
                                     const DownloadCallbacks& callbacks, const std::function<bool()>& should_stop) {
  // request_timeout limits stalls here instead of the whole transfer, since a package may take
  // much longer than a feed reply.
  const auto client = make_client({.total_timeout = std::chrono::milliseconds(0),
                                   .stall_timeout = settings_.request_timeout,
                                   .https_only = true,
                                   .ca_file = server_.ca_file});
  std::string package;
  bool too_large = false;
  const platform::HttpBodyStream stream{
      .on_part =
          [&](std::string_view part, std::optional<std::uint64_t> announced) {
            // Subtracting from the limit avoids overflow: with a limit of 100 and 90 bytes held,
            // 10 remain and a part of 11 is refused before it is appended.
            if (part.size() > max_bytes - std::min<std::uint64_t>(max_bytes, package.size())) {
              too_large = true;
              return false;
            }
            package.append(part);
            if (callbacks.on_chunk) callbacks.on_chunk(part.size(), announced);
            return !should_stop();
          },
      .should_stop = should_stop,
  };
  const auto result = client->send_streamed({.url = update.download_url}, stream);
  // The size refusal is tested first because it also ends the transfer, which could otherwise be
  // reported as a transport failure.
  if (too_large)
    return DownloadError{DownloadFailure::Other, "安装包超过更新清单声明的大小（" + std::to_string(max_bytes) + " 字节）"};
  if (const auto* error = std::get_if<platform::TransportError>(&result))
    return DownloadError{DownloadFailure::Transport, "安装包下载失败：" + transport_text(*error)};
  const auto& response = std::get<platform::HttpResponse>(result);
  // Status comes before body_error, so a broken-off 404 counts as Status, not Transport.
  if (response.status / 100 != 2)
    return DownloadError{DownloadFailure::Status, "安装包下载返回 HTTP " + std::to_string(response.status)};
  if (response.body_error) {
    const bool timed_out = response.body_error->kind == platform::TransportFailure::Timeout;
    return DownloadError{DownloadFailure::Transport, timed_out ? "安装包下载超时" : "安装包下载中断"};
  }
  if (callbacks.on_finish) callbacks.on_finish();
  try {
    minisign::verify(package, text::trim(update.signature), key_);
  } catch (const minisign::Error& failure) {
    return DownloadError{DownloadFailure::Other, failure.what()};
  }
  return package;
}

void SelfUpdater::install(std::string_view package) {
  try {
    install_package(install_dir(settings_), package);
  } catch (const PackageError& failure) {
    throw SelfUpdaterError(failure.what());
  }
}

void SelfUpdater::restart() {
  const auto program = install_dir(settings_) / std::string(kProgramFileName);
  if (settings_.restart) {
    settings_.restart(program);
    return;
  }
  // The string must outlive the exec call, which reads its buffer. The new program gets only its
  // own path as argument, not this process's command line.
  const std::string path = program.string();
  char* const arguments[] = {const_cast<char*>(path.c_str()), nullptr};
  ::execv(path.c_str(), arguments);
  // execv returns only on failure, so reaching this point means the old program is still running.
  throw SelfUpdaterError("无法启动新版本：" + std::string(std::strerror(errno)));
}

}  // namespace parcelory::identity::update
