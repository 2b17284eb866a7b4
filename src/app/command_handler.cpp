#include "app/command_handler.h"

#include <atomic>
#include <exception>

namespace parcelory::app {
namespace {

// Guards the exactly-once rule: later answers are dropped.
class OnceReply {
 public:
  explicit OnceReply(std::shared_ptr<Reply> reply) : reply_(std::move(reply)) {}
  void resolve(CommandResult result) {
    if (answered_.exchange(true)) return;
    if (auto* text = std::get_if<JsonText>(&result)) {
      reply_->resolve_text(std::move(text->text));
    } else {
      reply_->resolve(std::get<json::Json>(result));
    }
  }
  void reject(const std::string& error) {
    if (!answered_.exchange(true)) reply_->reject(error);
  }

 private:
  std::shared_ptr<Reply> reply_;
  std::atomic<bool> answered_{false};
};

// Runs a command body and answers with its result or its error text.
void run_and_answer(const CommandEntry& entry, Application& app, std::string_view window_label,
                    const json::Json* payload, OnceReply& reply) {
  try {
    const CommandArgs args(entry.name, payload);
    CommandContext context{app, window_label, args};
    reply.resolve(entry.run(context));
  } catch (const CommandError& e) {
    reply.reject(e.what());
  } catch (const std::exception& e) {
    reply.reject(e.what());
  } catch (...) {
    reply.reject(std::string(entry.name) + " failed");
  }
}

const json::Json* json_payload(const CommandCall& call) { return std::get_if<json::Json>(&call.payload); }

}  // namespace

bool CommandHandler::handle_command(CommandCall call) {
  if (call.window_label != kMainWindowLabel) {
    call.reply->reject(std::string(kWindowNotPermitted));
    return true;
  }
  return dispatch_command(std::move(call));
}

bool CommandHandler::dispatch_command(CommandCall call) {
  const CommandEntry* entry = registry_.find(call.name);
  if (!entry) return false;

  auto reply = std::make_shared<OnceReply>(std::move(call.reply));
  switch (entry->route) {
    case Route::Sync:
      run_and_answer(*entry, app_, call.window_label, json_payload(call), *reply);
      break;
    case Route::AsyncNoParams: {
      app_.runtime().spawn([entry, &app = app_, reply] {
        static const json::Json no_arguments = json::Json::object();
        run_and_answer(*entry, app, {}, &no_arguments, *reply);
      });
      break;
    }
    case Route::Async: {
      auto shared_call = std::make_shared<CommandCall>(std::move(call));
      app_.runtime().spawn([entry, &app = app_, reply, shared_call] {
        run_and_answer(*entry, app, shared_call->window_label, json_payload(*shared_call), *reply);
      });
      break;
    }
  }
  return true;
}

namespace {

// Written in ASCII, other characters escaped: the page decodes an all-ASCII text into a string of
// single bytes, which decodes and parses at several times the speed of one that holds a single
// Chinese character (a page of a thousand orders came in ~20 ms sooner for 4% more bytes).
std::string compact(const json::Json& value) { return value.dump(-1, ' ', true, json::Json::error_handler_t::replace); }

}  // namespace

// The value is written inside the answer's text, not copied into an answer object first: a page of
// a thousand orders is a tree of tens of thousands of nodes.
void AnswerTextReply::resolve(const json::Json& value) { resolve_text(compact(value)); }

void AnswerTextReply::resolve_text(std::string json_text) {
  constexpr std::string_view kOpen = R"({"ok":)";
  json_text.insert(0, kOpen);  // in place when the text has the room
  json_text += '}';
  send(std::move(json_text));
}

void AnswerTextReply::reject(const std::string& error) { send(compact({{"error", error}})); }

std::string command_not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

}  // namespace parcelory::app
