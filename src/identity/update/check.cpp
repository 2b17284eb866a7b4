/*
 * Turns one question to the update feed into a recorded outcome. check_app_update marks the state
 * as checking, builds the feed address, asks SelfUpdater and passes an offer to
 * validate_update_manifest, which compares the manifest's fields with values computed from the
 * offered version. The pending slot follows the outcome: a failed check, no update, a rejected
 * offer and a skipped version clear it, and only a validated offer is stored and marked
 * installable. The small readers at the top answer unsuitable input with nothing or an empty
 * string, so the rule that needs the value decides the message.
 */
#include "identity/update/check.h"

#include "common/command_error.h"
#include "common/text.h"
#include "identity/control_center.h"
#include "identity/update/self_updater.h"

#include <curl/curl.h>

#include <charconv>
#include <memory>

namespace parcelory::identity::update {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// The URL's scheme as the URL parser reads it, or nothing when the text is no URL.
std::optional<std::string> url_scheme(const std::string& text) {
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  // With no flags set, the parser refuses text without a scheme instead of guessing one.
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* scheme = nullptr;
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return std::nullopt;
  std::string result(scheme);
  // curl_url_get hands over an allocated string that must be released with curl_free, so the text
  // is copied first.
  curl_free(scheme);
  return result;
}

std::optional<std::uint64_t> digits_u64(std::string_view text) {
  // std::from_chars does not accept a plus sign, so one is removed here: "+7" gives 7, while "++7"
  // and a lone "+" give nothing.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A value beyond 64 bits is refused, not wrapped: 18446744073709551615 passes and
  // 18446744073709551616 gives nothing.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A missing key, a value that is not a string and a manifest that is not an object all give an
// empty string, which then fails the digest or display version rule.
std::string trimmed_string_member(const json::Json& manifest, const char* key) {
  if (!manifest.is_object()) return {};
  const auto found = manifest.find(key);
  return found != manifest.end() && found->is_string() ? text::trim(found->get<std::string>()) : std::string();
}

std::string lower_ascii(std::string text) {
  for (auto& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

bool is_sha256_hex(std::string_view text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace

std::string update_endpoint(std::string_view origin, std::string_view architecture) {
  // The architecture only decides whether an address is given at all; it is not written into the
  // address, whose {{arch}} stays as it is.
  if (!updater_architecture(architecture))
    throw CommandError("无法把当前架构 " + std::string(architecture) + " 映射为可信更新器的架构名称");
  const std::string address = std::string(origin) + std::string(kUpdateEndpointPath);
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  // curl_url returns null when memory runs out; that case gets an error code too, so both failures
  // share one message.
  const CURLUcode parsed = url ? curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) : CURLUE_OUT_OF_MEMORY;
  if (parsed != CURLUE_OK) throw CommandError("更新地址无效：" + std::string(curl_url_strerror(parsed)));
  return address;
}

std::optional<std::uint64_t> manifest_u64(const json::Json& manifest, std::string_view key) {
  if (!manifest.is_object()) return std::nullopt;
  const auto found = manifest.find(key);
  if (found == manifest.end()) return std::nullopt;
  // Unsigned is tested before signed: read as int64, a value above 9223372036854775807 would come
  // out negative and be refused.
  if (found->is_number_unsigned()) return found->get<std::uint64_t>();
  if (found->is_number_integer()) {
    const auto value = found->get<std::int64_t>();
    return value >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(value)) : std::nullopt;
  }
  if (found->is_string()) return digits_u64(text::trim(found->get<std::string>()));
  return std::nullopt;
}

ValidatedUpdateManifest validate_update_manifest(const AppUpdate& update, std::string_view current_version,
                                                 std::uint64_t current_build_number) {
  // An address that cannot be parsed gives nothing, which also differs from "https" and is refused
  // with the same message.
  if (url_scheme(update.download_url) != "https") throw CommandError("更新安装包地址不是 HTTPS，已拒绝下载");
  // Only the presence of a signature is tested here, not whether it matches the package.
  if (text::is_blank(update.signature)) throw CommandError("控制中心 manifest 缺少更新签名，已拒绝下载");

  SemanticVersion current;
  try {
    current = parse_semantic_version(current_version);
  } catch (const std::invalid_argument&) {
    throw CommandError("当前软件版本号不是有效 SemVer，已停止更新");
  }
  SemanticVersion offered;
  try {
    offered = parse_semantic_version(text::trim(update.version));
  } catch (const std::invalid_argument&) {
    throw CommandError("控制中心 manifest 版本号不是有效 SemVer，已拒绝更新");
  }
  // An equal version is refused as well as a lower one, so the running version is never offered to
  // itself.
  if (compare_semantic_versions(offered, current) <= 0)
    throw CommandError("更新版本 " + update.version + " 不高于当前版本 " + std::string(current_version) +
                       "，已拒绝降级或重复安装");

  const auto build = manifest_u64(update.raw_json, "buildNumber");
  if (!build || *build == 0) throw CommandError("控制中心 manifest 缺少有效 buildNumber，已拒绝更新");
  if (*build <= current_build_number)
    throw CommandError("更新构建号 " + std::to_string(*build) + " 不高于当前构建号 " +
                       std::to_string(current_build_number) + "，已拒绝安装");
  const AppVersionParts parts{offered.major, offered.minor, offered.patch};
  const auto expected_build = build_number(parts);
  // The build number must match the version exactly: version 2.5.7 needs 2 × 10000 + 5 × 100 + 7 =
  // 20507, so 20508 is refused even though it may be higher than the running build.
  if (*build != expected_build)
    throw CommandError("更新构建号 " + std::to_string(*build) + " 与版本 " + update.version + " 的合同公式不一致（应为 " +
                       std::to_string(expected_build) + "），已拒绝安装");

  // Lowering comes before the check, which knows only lower-case digits, so a digest in capitals
  // is accepted and returned in lower case.
  const auto sha256 = lower_ascii(trimmed_string_member(update.raw_json, "sha256"));
  if (!is_sha256_hex(sha256)) throw CommandError("控制中心 manifest 缺少有效 SHA-256，已拒绝下载");
  const auto size = manifest_u64(update.raw_json, "size");
  if (!size || *size == 0) throw CommandError("控制中心 manifest 缺少有效安装包大小，已拒绝下载");
  const auto expected_display = display_version(parts);
  const auto display = trimmed_string_member(update.raw_json, "displayVersion");
  // For 2.5.7 the manifest must say "2.05"; "2.5" or a missing displayVersion stops the update.
  if (display != expected_display)
    throw CommandError("控制中心 manifest 的 displayVersion 与版本合同不一致（应为 " + expected_display + "），已拒绝更新");

  return {.sha256 = sha256, .display_version = display, .size = *size, .build_number = *build};
}

std::string concise_runtime_error(std::string_view text) {
  const auto collapsed = text::collapse_white_space(text);
  if (collapsed.empty()) return "未知错误";
  // White space is collapsed before the cut so that it does not use up the limit, and cutting by
  // code points keeps a multi-byte character whole.
  return text::first_code_points(collapsed, 160);
}

AppUpdateState check_app_update(const Context& context, bool background) {
  auto* pending = context.pending_update;
  if (pending == nullptr) throw CommandError("更新运行时未初始化");

  // Target version and notes from an earlier check stay in the record until an outcome below
  // replaces them.
  mutate_update_state(context, [](AppUpdateState& state) {
    state.phase = "checking";
    state.status = "正在通过控制中心检查更新…";
    state.error.clear();
    state.downloaded_bytes = 0;
    state.progress = 0.0;
    state.can_install = false;
    state.can_cancel = false;
  });
  // Clearing the slot first keeps an offer from an earlier check from staying installable after
  // this one failed.
  const auto check_failed = [&](const std::string& message) {
    pending->clear();
    return check_failure_state(context, message, background);
  };

  const auto& updater_settings = context.settings;
  const auto& server = context.server;
  std::string endpoint;
  try {
    endpoint = update_endpoint(server.origin, updater_settings.architecture);
  } catch (const CommandError& failure) {
    return check_failed(failure.what());
  }
  std::unique_ptr<SelfUpdater> updater;
  try {
    updater = std::make_unique<SelfUpdater>(endpoint, updater_settings, server);
  } catch (const SelfUpdaterError& failure) {
    return check_failed("无法初始化可信更新器：" + std::string(failure.what()));
  }

  std::optional<AppUpdate> offered;
  try {
    offered = updater->check(context.running_version);
  } catch (const SelfUpdaterError& failure) {
    return check_failed("无法连接可信更新服务：" + concise_runtime_error(failure.what()));
  }
  // No offer is a successful answer, so the old target fields are emptied and the error is
  // cleared.
  if (!offered) {
    pending->clear();
    return mutate_update_state(context, [&](AppUpdateState& state) {
      state.phase = "noUpdate";
      state.status = "当前已是最新版本：" + context.running_version;
      state.target_version.clear();
      state.target_display_version.clear();
      state.release_notes.clear();
      state.previous_version.clear();
      state.error.clear();
      state.target_build_number = 0;
      state.total_bytes.reset();
      state.can_install = false;
      state.can_cancel = false;
    });
  }

  ValidatedUpdateManifest validated;
  try {
    validated = validate_update_manifest(*offered, context.running_version,
                                         build_number(app_version_parts(context.running_version)));
  } catch (const CommandError& rejection) {
    pending->clear();
    // A rejected offer goes to failure_state, which is not told whether the check ran in the
    // background, unlike the failures before it.
    return failure_state(context, rejection.what());
  }
  // Copies are taken because the offer is moved into the pending slot before the last state change
  // uses them.
  const std::string version = offered->version;
  const std::string notes = offered->notes;
  // Shared by the skipped and the available outcome. It sets can_install to false, so it has to
  // run before the available branch sets it to true.
  const auto record_offer = [&](AppUpdateState& state) {
    state.target_version = version;
    state.target_display_version = validated.display_version;
    state.target_build_number = validated.build_number;
    state.release_notes = notes;
    state.total_bytes = validated.size;
    state.error.clear();
    state.can_install = false;
    state.can_cancel = false;
  };

  // A skipped version is honoured only in a background check; one started otherwise still offers
  // it.
  if (background) {
    const auto skipped = text::trim(load_update_state(context).skipped_version);
    if (!skipped.empty() && skipped == text::trim(version)) {
      pending->clear();
      return mutate_update_state(context, [&](AppUpdateState& state) {
        record_offer(state);
        state.phase = "skipped";
        state.status = "已按你的选择跳过版本 " + version;
      });
    }
  }

  // The slot is filled before the state says "available", so a record written here with
  // can_install set has an offer behind it.
  pending->store(std::move(*offered));
  return mutate_update_state(context, [&](AppUpdateState& state) {
    record_offer(state);
    state.phase = "available";
    state.status = "发现新版本：" + validated.display_version + "（机器版本 " + version + "，构建 " +
                   std::to_string(validated.build_number) + "）";
    state.previous_version = state.current_version;
    state.can_install = true;
    state.downloaded_bytes = 0;
    state.progress = 0.0;
  });
}

}  // namespace parcelory::identity::update
