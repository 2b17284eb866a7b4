#pragma once

// The single entry for calls from the pages. The window gate admits only the web view labelled
// "main"; the dispatcher looks the name up and starts the command on its route. Every accepted
// call is answered exactly once through its reply.

#include "app/application.h"
#include "app/command_registry.h"
#include "common/json.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace parcelory::app {

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kWindowNotPermitted = "该窗口无业务命令权限";

// Takes the one answer of a call. Implementations marshal it to wherever the page waits.
class Reply {
 public:
  virtual ~Reply() = default;
  virtual void resolve(const json::Json& value) = 0;
  // The result as JSON text already written (a JsonText); a reply that sends text splices it in
  // as it is, the others read it back into a value.
  virtual void resolve_text(std::string json_text) { resolve(json::Json::parse(json_text)); }
  virtual void reject(const std::string& error) = 0;
};

// A reply that hands on its answer as JSON text: {"ok":<result>} or {"error":<text>}, a result
// given as text spliced in as it is. The desktop's page replies and the test host's are these.
// A result text is wrapped in its own buffer when it has room for the 7 bytes, so a listing of a
// hundred megabytes is not copied into fresh memory once more.
class AnswerTextReply : public Reply {
 public:
  void resolve(const json::Json& value) final;
  void resolve_text(std::string json_text) final;
  void reject(const std::string& error) final;

 protected:
  virtual void send(std::string answer) = 0;
};

using RawBytes = std::vector<std::uint8_t>;

struct CommandCall {
  std::string name;          // exactly as the page sent it
  std::string window_label;  // of the web view that sent it, as the shell knows it
  std::variant<json::Json, RawBytes> payload;
  std::shared_ptr<Reply> reply;
};

class CommandHandler {
 public:
  CommandHandler(Application& app, const CommandRegistry& registry) : app_(app), registry_(registry) {}

  // The window gate. Returns false only for a call from "main" whose name is not a command; the
  // shell then answers "Command <name> not found".
  bool handle_command(CommandCall call);

  // Name lookup and start; for calls from "main" only.
  bool dispatch_command(CommandCall call);

 private:
  Application& app_;
  const CommandRegistry& registry_;
};

// The shell's answer to a name that is not a command.
std::string command_not_found(std::string_view name);

}  // namespace parcelory::app
