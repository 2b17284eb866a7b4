/*
 * Runs one installation of the pending update, from emptying the pending slot to restarting the
 * program. install_app_update takes the update, has its manifest validated and passes both to an
 * Installation, whose run() downloads, checks, prepares, installs and restarts in that order.
 * Early endings inside run() go through helpers that do not return: they decide whether the update
 * goes back into the slot, then record, report and throw. Progress records and events are best
 * effort, but the "installing" record must succeed. A cancel is noticed by comparing a shared
 * counter with the value read at the start.
 */
#include "identity/update/install.h"

#include "common/command_error.h"
#include "common/digest.h"
#include "identity/control_center.h"
#include "identity/update/guard.h"
#include "identity/update/self_updater.h"

#include <limits>
#include <memory>

namespace parcelory::identity::update {
namespace {

// Used for both the state record and the thrown error, so the two show the same sentence.
constexpr std::string_view kCancelledText = "已取消更新下载，当前版本和用户数据未受影响";

// Merges the call operators of several lambdas into one object for std::visit. An event type added
// to the variant without a handler in to_json then fails to compile.
template <class... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};
// Spelled out for compilers without deduction from aggregate initialisation (clang before 17).
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

json::OrderedJson tagged(const char* name) { return json::OrderedJson{{"event", name}}; }

json::OrderedJson tagged(const char* name, json::OrderedJson data) {
  json::OrderedJson out = tagged(name);
  out["data"] = std::move(data);
  return out;
}

// An unknown number becomes a JSON null, so the field is present either way.
json::OrderedJson optional_number(const std::optional<std::uint64_t>& value) {
  return value ? json::OrderedJson(*value) : json::OrderedJson(nullptr);
}

// Writes of progress phases may fail; the installation goes on without them.
void record_quietly(const Context& context, const std::function<void(AppUpdateState&)>& change) {
  try {
    mutate_update_state(context, change);
  } catch (const std::exception&) {
  }
}

// For the last record before a throw. A failed write is swallowed here because its exception would
// otherwise replace the message meant for the user.
template <class Write>
void closing_record(Write&& write) {
  try {
    write();
  } catch (const std::exception&) {
  }
}

// Stops at the largest value instead of wrapping. The test subtracts rather than adds, so it
// cannot overflow itself: with a at 5 below the maximum and b = 10, 10 > 5 selects the maximum.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The one installation the command runs: what it took out of the pending slot and how it ends.
class Installation {
 public:
  // Takes the update by value, because several endings put it back into the pending slot. The
  // context, the slot and the sink are held by reference and must outlive the object.
  Installation(const Context& context, PendingAppUpdate& pending, AppUpdate update, const AppUpdateEventSink& send)
      : context_(context), pending_(pending), update_(std::move(update)), send_(send) {}

  void run(const ValidatedUpdateManifest& manifest) {
    // The baseline for cancelling: from here on, a counter with another value means that a cancel
    // was requested.
    generation_ = pending_.cancel_generation.load();
    // Busy keys are checked here, again after the download, and a last time in
    // prepare_app_for_update, since a write can begin while the package is loading.
    if (const auto busy = blocked_install_message(context_.update_guard)) refuse(*busy);

    record_quietly(context_, [&](AppUpdateState& state) {
      state.phase = "downloading";
      state.status = "正在下载寄单匣 " + state.target_version + "…";
      state.error.clear();
      state.downloaded_bytes = 0;
      state.progress = 0.0;
      state.can_install = false;
      state.can_cancel = true;
      state.target_build_number = manifest.build_number;
      state.total_bytes = manifest.size;
      state.previous_version = state.current_version;
    });

    const auto& settings = context_.settings;
    const auto& server = context_.server;
    // Declared outside the try block because install() and restart() need the same updater after
    // the download.
    std::unique_ptr<SelfUpdater> updater;
    try {
      updater = std::make_unique<SelfUpdater>(update_endpoint(server.origin, settings.architecture), settings, server);
    } catch (const CommandError& failure) {
      // This text goes to the user as it is, while the self-updater's own error below is shortened
      // and given an introduction.
      refuse(failure.what());
    } catch (const SelfUpdaterError& failure) {
      refuse("无法初始化可信更新器：" + concise_runtime_error(failure.what()));
    }

    const std::string package = download(*updater, settings, manifest);
    // Last look at the cancel counter. The next record sets can_cancel to false, and later
    // requests no longer stop this run.
    if (cancelled()) cancel();
    if (const auto busy = blocked_install_message(context_.update_guard)) refuse(*busy);

    record_quietly(context_, [](AppUpdateState& state) {
      state.phase = "downloaded";
      state.status = "下载完成，正在验证更新签名和文件完整性…";
      state.progress = 1.0;
      state.can_cancel = false;
      // Takes the recorded total, which came from the manifest, so the finished state does not
      // depend on the chunk counter.
      state.downloaded_bytes = state.total_bytes.value_or(0);
    });

    std::string sha256;
    try {
      sha256 = verify_downloaded_package(package, manifest);
    } catch (const CommandError& mismatch) {
      // Unlike refuse(), this does not put the update back: the slot stays as take() left it.
      fail(mismatch.what());
    }
    record_quietly(context_, [&](AppUpdateState& state) {
      state.phase = "verified";
      // Shows the first 12 of the 64 hex digits; the Verified event carries the full digest.
      state.status = "签名和 SHA-256 校验通过（" + sha256.substr(0, 12) + "…）";
    });
    emit(event::Verified{sha256});
    record_quietly(context_, [](AppUpdateState& state) {
      state.phase = "preparing";
      state.status = "正在准备安装，本地数据不会被删除…";
    });
    emit(event::Preparing{});

    try {
      // Not wrapped in record_quietly: if the "installing" state cannot be saved, the installer is
      // not started and the update stays offered.
      prepare_app_for_update(context_);
    } catch (const CommandError& refusal) {
      refuse(refusal.what());
    }
    emit(event::Installing{});

    try {
      updater->install(package);
    } catch (const SelfUpdaterError& failure) {
      refuse("更新安装器启动失败，当前旧版本和用户数据保持不变：" + concise_runtime_error(failure.what()));
    }
    // The files are already replaced, so none of the ending helpers is used: the update is not
    // offered again, and the recorded phase stays "installing".
    try {
      updater->restart();
    } catch (const SelfUpdaterError& failure) {
      // The new version is in place; it confirms itself at its next start.
      const std::string message = "更新已安装，但无法自动重启，请手动重新打开寄单匣：" + concise_runtime_error(failure.what());
      emit(event::Failed{message});
      throw CommandError(message);
    }
  }

 private:
  // Returns the package bytes or throws. A failure of kind Other ends the download at once; the
  // remaining kinds are retried until the attempts are used up.
  std::string download(SelfUpdater& updater, const Settings& settings, const ValidatedUpdateManifest& manifest) {
    // The settings may supply their own wait. Like the default one, it returns true when a cancel
    // ended it.
    const auto wait = settings.wait_before_retry ? settings.wait_before_retry : cancel_requested_during_delay;
    for (std::uint8_t attempt = 1; attempt <= kMaxDownloadAttempts; ++attempt) {
      // Both variables belong to one attempt, so a retry reports Started again and counts from
      // zero.
      bool started = false;
      std::uint64_t downloaded = 0;
      const DownloadCallbacks callbacks{
          .on_chunk =
              [&](std::uint64_t chunk, std::optional<std::uint64_t> content_length) {
                // Started waits for the first chunk, so an attempt that fails before data arrives
                // sends none. Without a length from the server, the manifest's size stands in.
                if (!started) {
                  started = true;
                  emit(event::Started{content_length ? content_length : std::optional(manifest.size)});
                }
                downloaded = saturating_add(downloaded, chunk);
                emit(event::Progress{chunk, downloaded});
              },
          .on_finish = [&] { emit(event::Downloaded{}); },
      };
      auto result = updater.download(update_, manifest.size, callbacks, [&] { return cancelled(); });
      // Comes before the result is read, so a cancel wins over a finished package and an aborted
      // transfer is not treated as a failure to retry.
      if (cancelled()) cancel();
      if (auto* package = std::get_if<std::string>(&result)) return std::move(*package);

      const auto& error = std::get<DownloadError>(result);
      const auto text = concise_runtime_error(error.text);
      if (error.kind == DownloadFailure::Other) reject_download("更新签名验证失败，已拒绝安装：" + text);
      if (attempt == kMaxDownloadAttempts) {
        const std::string message =
            "更新下载连续 " + std::to_string(kMaxDownloadAttempts) + " 次失败，可稍后直接重试：" + text;
        // Back in the slot before the interface hears of the failure, so the user can start again
        // without a new check.
        pending_.store(update_);
        closing_record([&] { interrupted_state(context_, message, true); });
        emit(event::Failed{message});
        throw CommandError(message);
      }
      // Announces the coming attempt, not the failed one: after attempt 1 fails, the event says 2
      // of 3.
      const std::uint8_t next = attempt + 1;
      emit(event::Retrying{next, kMaxDownloadAttempts, text});
      record_quietly(context_, [&](AppUpdateState& state) {
        state.phase = "retrying";
        state.status = "更新下载中断，正在进行第 " + std::to_string(next) + " / " +
                       std::to_string(kMaxDownloadAttempts) + " 次安全重试";
        state.error = text;
        state.downloaded_bytes = 0;
        state.progress = 0.0;
      });
      // The pause grows with the attempt: 2 seconds after the first failure, 4 after the second.
      // The third has already thrown above.
      if (wait(pending_, generation_, std::chrono::seconds(2) * attempt)) cancel();
    }
    throw CommandError("更新下载失败");  // not reached: the last attempt returns or throws
  }

  bool cancelled() const { return pending_.cancel_generation.load() != generation_; }

  // An empty sink is allowed, and an exception from the sink does not stop the installation.
  void emit(const AppUpdateEvent& event) {
    try {
      if (send_) send_(event);
    } catch (const std::exception&) {
    }
  }

  // Busy work, an installer that did not start: the update stays offered.
  [[noreturn]] void refuse(const std::string& message) {
    // Stored before the event goes out, so an interface that reacts to Failed finds the offer in
    // place.
    pending_.store(update_);
    emit(event::Failed{message});
    closing_record([&] { interrupted_state(context_, message, true); });
    throw CommandError(message);
  }

  // The package itself is bad: the offer is dropped and a new check is needed.
  [[noreturn]] void fail(const std::string& message) {
    emit(event::Failed{message});
    closing_record([&] { failure_state(context_, message); });
    throw CommandError(message);
  }

  // The same for a download the self-updater refused (its signature, among others), except that the
  // failure is on record before the interface hears of it.
  [[noreturn]] void reject_download(const std::string& message) {
    closing_record([&] { failure_state(context_, message); });
    emit(event::Failed{message});
    throw CommandError(message);
  }

  [[noreturn]] void cancel() {
    // Stores the update first, as refuse() does, but reports Cancelled rather than Failed.
    pending_.store(update_);
    emit(event::Cancelled{});
    closing_record([&] { interrupted_state(context_, std::string(kCancelledText), true); });
    throw CommandError(std::string(kCancelledText));
  }

  const Context& context_;
  PendingAppUpdate& pending_;
  AppUpdate update_;
  const AppUpdateEventSink& send_;
  std::uint64_t generation_ = 0;
};

}  // namespace

json::OrderedJson to_json(const AppUpdateEvent& event) {
  return std::visit(
      Overloaded{
          [](const event::Started& e) {
            return tagged("Started", {{"contentLength", optional_number(e.content_length)}});
          },
          [](const event::Progress& e) {
            return tagged("Progress", {{"chunkLength", e.chunk_length}, {"downloaded", e.downloaded}});
          },
          [](const event::Retrying& e) {
            return tagged("Retrying", {{"attempt", e.attempt}, {"maxAttempts", e.max_attempts}, {"message", e.message}});
          },
          [](const event::Cancelled&) { return tagged("Cancelled"); },
          [](const event::Downloaded&) { return tagged("Downloaded"); },
          [](const event::Verified& e) { return tagged("Verified", {{"sha256", e.sha256}}); },
          [](const event::Preparing&) { return tagged("Preparing"); },
          [](const event::Installing&) { return tagged("Installing"); },
          [](const event::Failed& e) { return tagged("Failed", {{"message", e.message}}); },
      },
      event);
}

// The size is compared first, which spares hashing a package of the wrong length. The digests are
// compared as text, so the manifest must spell its digest the way sha256_hex does.
std::string verify_downloaded_package(std::string_view package, const ValidatedUpdateManifest& manifest) {
  if (package.size() != manifest.size)
    throw CommandError("更新包大小与控制中心 manifest 不一致（预期 " + std::to_string(manifest.size) + "，实际 " +
                       std::to_string(package.size()) + "），已拒绝安装");
  auto sha256 = digest::sha256_hex(package);
  if (sha256 != manifest.sha256) throw CommandError("更新包 SHA-256 与控制中心 manifest 不一致，已拒绝安装");
  return sha256;
}

// The last gate before the installer. Errors from saving pass to the caller. The change sets
// previous_version and clears the error again, so the record is right even if the earlier quiet
// writes failed.
AppUpdateState prepare_app_for_update(const Context& context) {
  if (const auto busy = blocked_install_message(context.update_guard)) throw CommandError(*busy);
  return mutate_update_state(context, [](AppUpdateState& state) {
    state.previous_version = state.current_version;
    state.phase = "installing";
    state.progress = 1.0;
    state.status = "签名和 SHA-256 校验通过，正在安装并重启";
    state.error.clear();
    state.can_install = false;
    state.can_cancel = false;
  });
}

bool cancel_requested_during_delay(PendingAppUpdate& pending, std::uint64_t generation,
                                   std::chrono::milliseconds delay) {
  // A steady clock keeps the wait at its length when the system time is changed.
  const auto deadline = std::chrono::steady_clock::now() + delay;
  while (true) {
    // The ticket comes first, so a cancel between the check and the wait still ends the wait.
    const auto ticket = pending.cancel_notifier.listen();
    if (pending.cancel_generation.load() != generation) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    // Rounded up, because 0.4 ms cut down to 0 would make the loop spin until the deadline. Waking
    // early is harmless: the loop checks the counter and the time again.
    pending.cancel_notifier.wait_for(ticket, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
  }
}

void install_app_update(const Context& context, const AppUpdateEventSink& send) {
  auto* pending = context.pending_update;
  if (pending == nullptr) throw CommandError("更新运行时未初始化");
  // Empties the slot, so a second call during the installation finds no update and is turned away.
  auto update = pending->take();
  if (!update) throw CommandError("没有待安装更新，请先检查更新");
  // Must come before the update is moved into the Installation. An exception here leaves the slot
  // empty, since the helpers that refill it do not exist yet.
  const auto manifest = validate_update_manifest(*update, context.running_version,
                                                 build_number(app_version_parts(context.running_version)));
  Installation(context, *pending, std::move(*update), send).run(manifest);
}

}  // namespace parcelory::identity::update
