// The end-to-end test host: the real command handler and shell functions behind a small HTTP
// server on 127.0.0.1, so a browser driven by Playwright runs the real interface against the
// real back end. The page's bridge object (src/shell/bridge_script.js, the desktop shell's own,
// with the "http" transport) posts calls to /__bridge/invoke and receives events and channel
// messages from /__bridge/events (server-sent events); both need the per-run token. Native dialogs are scripted fakes set on the command line.
//
//   parcelory_e2e_host serve --data-dir DIR [--port N] [--token T] [--ui-dir DIR]
//                            [--server-origin URL] [--ca-file PEM] [--ai-official-url URL]
//                            [--updater-public-key KEY] [--install-dir DIR] [--cloud-print-port N]
//                            [--message-answer LABEL] [--open-path P | --open-cancel]
//                            [--save-path P | --save-cancel] [--folder-path P | --folder-cancel]
//     prints one line {"port":N,"token":"...","origin":"http://127.0.0.1:N"} once listening.
//     Without --server-origin the control center (and its update feed) is a closed local port, so
//     no test reaches the real server; without --ai-official-url neither does the own-key balance
//     query; without --cloud-print-port the cloud-print component is a closed local port too, so
//     no test prints through a component installed on the machine. An update installs into --install-dir (by default a folder
//     in the data directory) and the host restarts nothing.
//
//   The clipboard is an in-memory one: GET /__test/pasteboard gives {"text","changeCount"}, and
//   POST /__test/pasteboard {"text": T} (null for an image) stands for another program's copy.
//
//   parcelory_e2e_host call NAME [ARGS-JSON | -] --data-dir DIR [--label main] [--server-origin URL] ...
//     runs one command and prints {"ok":<value>} or {"error":<text>}; exit status 0 or 1. With "-"
//     the arguments are read from standard input.
#include "app/app_config.h"
#include "app/assets.h"
#include "app/call_message.h"
#include "app/capabilities.h"
#include "app/command_handler.h"
#include "app/command_registry.h"
#include "app/shell_functions.h"
#include "app/startup.h"
#include "capture/clipboard_monitor.h"
#include "common/ids.h"
#include "common/json.h"
#include "fakes/memory_pasteboard.h"
#include "identity/control_center.h"
#include "identity/update/self_updater.h"
#include "storage/page_cache.h"
#include "fakes/shell_fakes.h"

#include <httplib.h>

#include <condition_variable>
#include <csignal>
#include <deque>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <list>
#include <map>
#include <mutex>

namespace parcelory::e2e {
namespace {

using nlohmann::json;

struct Options {
  std::string mode;
  std::string command;
  json command_args = json::object();
  std::string label = "main";
  std::optional<std::filesystem::path> data_dir;
  int port = 0;
  std::string token;
  std::optional<std::filesystem::path> ui_dir;
  std::optional<std::string> server_origin;
  std::optional<std::filesystem::path> ca_file;
  std::optional<std::string> ai_official_url;
  std::optional<std::string> updater_public_key;
  std::optional<std::filesystem::path> install_dir;
  std::optional<int> cloud_print_port;
  std::vector<std::string> message_answers;
  std::optional<std::optional<std::filesystem::path>> open_path, save_path, folder_path;
};

[[noreturn]] void usage(const std::string& problem) {
  std::cerr << "parcelory_e2e_host: " << problem << "\n"
            << "usage: parcelory_e2e_host serve --data-dir DIR [--port N] [--token T] [--ui-dir DIR] ...\n"
            << "       parcelory_e2e_host call NAME [ARGS-JSON | -] --data-dir DIR [--label LABEL]\n";
  std::exit(2);
}

Options parse_options(int argc, char** argv) {
  Options options;
  if (argc < 2) usage("no mode given");
  options.mode = argv[1];
  int i = 2;
  if (options.mode == "call") {
    if (argc < 3) usage("call needs a command name");
    options.command = argv[i++];
    if (i < argc && std::string_view(argv[i]).substr(0, 2) != "--") {
      // "-" reads the arguments from standard input: a whole workspace is more than one
      // command-line argument can carry.
      const std::string text = std::string_view(argv[i]) == "-"
                                   ? std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>())
                                   : std::string(argv[i]);
      ++i;
      try {
        options.command_args = parcelory::json::parse(text);
      } catch (const parcelory::json::DecodeError& e) {
        usage(std::string("arguments are not JSON: ") + e.what());
      }
    }
  } else if (options.mode != "serve") {
    usage("unknown mode " + options.mode);
  }
  for (; i < argc; ++i) {
    const std::string flag = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage(flag + " needs a value");
      return argv[++i];
    };
    if (flag == "--data-dir") options.data_dir = value();
    else if (flag == "--port") options.port = std::stoi(value());
    else if (flag == "--token") options.token = value();
    else if (flag == "--label") options.label = value();
    else if (flag == "--ui-dir") options.ui_dir = value();
    else if (flag == "--server-origin") options.server_origin = value();
    else if (flag == "--ca-file") options.ca_file = value();
    else if (flag == "--ai-official-url") options.ai_official_url = value();
    else if (flag == "--updater-public-key") options.updater_public_key = value();
    else if (flag == "--install-dir") options.install_dir = value();
    else if (flag == "--cloud-print-port") options.cloud_print_port = std::stoi(value());
    else if (flag == "--message-answer") options.message_answers.push_back(value());
    else if (flag == "--open-path") options.open_path = std::optional<std::filesystem::path>(value());
    else if (flag == "--open-cancel") options.open_path = std::optional<std::filesystem::path>();
    else if (flag == "--save-path") options.save_path = std::optional<std::filesystem::path>(value());
    else if (flag == "--save-cancel") options.save_path = std::optional<std::filesystem::path>();
    else if (flag == "--folder-path") options.folder_path = std::optional<std::filesystem::path>(value());
    else if (flag == "--folder-cancel") options.folder_path = std::optional<std::filesystem::path>();
    else usage("unknown flag " + flag);
  }
  if (!options.data_dir) usage("--data-dir is required");
  return options;
}

// Events and channel messages waiting for each window's event stream.
class EventHub : public platform::EventSink, public platform::Channels {
 public:
  struct Message {
    std::string kind;  // "event" or "channel"
    std::string name;  // event name or channel id
    json data;
  };

  struct Subscriber {
    std::string label;
    std::deque<Message> queue;
    bool closed = false;
  };

  std::shared_ptr<Subscriber> subscribe(std::string label) {
    auto subscriber = std::make_shared<Subscriber>();
    subscriber->label = std::move(label);
    std::lock_guard lock(mutex_);
    subscribers_.push_back(subscriber);
    return subscriber;
  }
  void unsubscribe(const std::shared_ptr<Subscriber>& subscriber) {
    std::lock_guard lock(mutex_);
    subscriber->closed = true;
    subscribers_.remove(subscriber);
  }
  // Waits for the next message of the subscriber; nothing when the hub closes.
  std::optional<Message> next(const std::shared_ptr<Subscriber>& subscriber) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(15), [&] { return !subscriber->queue.empty() || stopping_; });
    if (stopping_ || subscriber->queue.empty()) return std::nullopt;
    auto message = std::move(subscriber->queue.front());
    subscriber->queue.pop_front();
    return message;
  }
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
  }

  void emit_to(std::string_view window_label, std::string_view event, const json& payload) override {
    publish(std::string(window_label), {"event", std::string(event), payload});
  }
  void emit_all(std::string_view event, const json& payload) override {
    publish("", {"event", std::string(event), payload});
  }

  class HubChannel : public platform::Channel {
   public:
    HubChannel(EventHub& hub, std::string label, std::int64_t id) : hub_(hub), label_(std::move(label)), id_(id) {}
    void send(const json& message) override { hub_.publish(label_, {"channel", std::to_string(id_), message}); }

   private:
    EventHub& hub_;
    std::string label_;
    std::int64_t id_;
  };
  std::shared_ptr<platform::Channel> open(std::string_view window_label, const json& value) override {
    return std::make_shared<HubChannel>(*this, std::string(window_label), platform::channel_id(value));
  }

 private:
  void publish(const std::string& label, Message message) {
    {
      std::lock_guard lock(mutex_);
      for (auto& subscriber : subscribers_)
        if (label.empty() || subscriber->label == label) subscriber->queue.push_back(message);
    }
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::list<std::shared_ptr<Subscriber>> subscribers_;
  bool stopping_ = false;
};

// The host has no windows; window functions are recorded nowhere and succeed.
class NoWindows : public app::WindowHost {
 public:
  void close_window(std::string_view) override {}
  void destroy_window(std::string_view) override {}
  void hide_window(std::string_view) override {}
  void set_window_size(std::string_view, int, int) override {}
  void start_dragging(std::string_view) override {}
};

std::shared_ptr<testing::ScriptedDialogs> scripted_dialogs(const Options& options) {
  auto dialogs = std::make_shared<testing::ScriptedDialogs>();
  for (const auto& answer : options.message_answers) dialogs->answer_message(answer);
  if (options.open_path) {
    if (*options.open_path) dialogs->answer_open(std::vector<std::filesystem::path>{**options.open_path});
    else dialogs->answer_open(std::nullopt);
  }
  if (options.save_path) dialogs->answer_save(*options.save_path);
  if (options.folder_path) dialogs->answer_folder(*options.folder_path);
  return dialogs;
}

std::unique_ptr<app::Application> make_application(const Options& options, platform::ShellServices services) {
  std::filesystem::create_directories(*options.data_dir);
  // The real program's services (the session's Secret Service included), with the maker's server
  // and the installed program replaced.
  auto built = app::production_services(options.data_dir, std::move(services));
  built.server->origin = options.server_origin.value_or("https://127.0.0.1:9");
  built.server->ca_file = options.ca_file;
  built.ai->official_base_url = options.ai_official_url.value_or("https://127.0.0.1:9");
  built.cloud_print->port = static_cast<std::uint16_t>(options.cloud_print_port.value_or(9));

  auto& updater_settings = *built.updater;
  if (options.updater_public_key) updater_settings.public_key = *options.updater_public_key;
  if (options.install_dir) {
    updater_settings.install_dir = *options.install_dir;
  } else {
    updater_settings.install_dir = *options.data_dir / "installed-app";
    std::filesystem::create_directories(*updater_settings.install_dir);
    std::ofstream(*updater_settings.install_dir / "parcelory") << "installed program";
  }
  updater_settings.restart = [](const std::filesystem::path&) {};
  return std::make_unique<app::Application>(std::move(built));
}

std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// A reply that fulfils a promise with the JSON answer text.
class PromiseReply : public app::AnswerTextReply {
 public:
  std::string wait() { return future_.get(); }

 private:
  void send(std::string answer) override {
    std::lock_guard lock(mutex_);
    if (!answered_) promise_.set_value(std::move(answer));
    answered_ = true;
  }
  std::mutex mutex_;
  bool answered_ = false;
  std::promise<std::string> promise_;
  std::future<std::string> future_ = promise_.get_future();
};

// The answer text of one command.
std::string run_command(app::CommandHandler& handler, const std::string& name, const std::string& label, json args) {
  auto reply = std::make_shared<PromiseReply>();
  if (!handler.handle_command({name, label, std::move(args), reply})) return dump({{"error", app::command_not_found(name)}});
  return reply->wait();
}

int call_mode(const Options& options) {
  platform::ShellServices services{std::make_shared<testing::RecordingEvents>(), scripted_dialogs(options),
                                   std::make_shared<testing::RecordingOpener>(),
                                   std::make_shared<testing::RecordingChannels>(),
                                   std::make_shared<testing::MemoryPasteboard>()};
  auto application = make_application(options, std::move(services));
  const auto registry = app::build_command_registry();
  app::CommandHandler handler(*application, registry);
  const auto answer = run_command(handler, options.command, options.label, options.command_args);
  std::cout << answer << std::endl;
  application->runtime().join();
  return answer.starts_with(R"({"ok":)") ? 0 : 1;
}

// The interface as built into the program, or read from a folder (for quick iteration).
app::AssetResponse serve_file(const Options& options, const std::string& path) {
  if (!options.ui_dir) return app::serve_asset(app::embedded_assets(), path);
  app::AssetResponse response;
  response.headers.emplace_back("Content-Security-Policy", app::content_security_policy());
  std::string relative = path == "/" ? "/index.html" : path;
  if (relative.find("..") != std::string::npos) return response;
  std::ifstream in(*options.ui_dir / relative.substr(1), std::ios::binary);
  if (!in) return response;
  response.status = 200;
  response.content_type = app::content_type_for(relative);
  response.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return response;
}

httplib::Server* running_server = nullptr;

int serve_mode(Options options) {
  if (options.token.empty()) options.token = ids::random_hex(16);
  auto hub = std::make_shared<EventHub>();
  auto pasteboard = std::make_shared<testing::MemoryPasteboard>();
  platform::ShellServices services{hub, scripted_dialogs(options), std::make_shared<testing::RecordingOpener>(), hub,
                                   pasteboard};
  auto application = make_application(options, services);
  clipboard_monitor::start(
      application->shared_clipboard_monitor(),
      clipboard_monitor::devices_of(application->shell(), application->clock(), application->ids()));
  const auto registry = app::build_command_registry();
  app::CommandHandler handler(*application, registry);
  const auto access = app::build_access_list();
  NoWindows windows;

  httplib::Server server;
  server.new_task_queue = [] { return new httplib::ThreadPool(32); };
  // Nothing is compressed: the browser is on this machine, and the library's brotli at its top
  // quality spends seconds on a megabyte answer or asset, a cost the desktop shell's in-process
  // transport never pays. The request is the server's own, passed here as const.
  server.set_pre_routing_handler([](const httplib::Request& request, httplib::Response&) {
    const_cast<httplib::Request&>(request).headers.erase("Accept-Encoding");
    return httplib::Server::HandlerResponse::Unhandled;
  });
  std::string origin;

  const auto authorised = [&](const httplib::Request& request) {
    return request.get_header_value("X-Parcelory-Token") == options.token ||
           request.get_param_value("token") == options.token;
  };

  server.Post("/__bridge/invoke", [&](const httplib::Request& request, httplib::Response& response) {
    if (!authorised(request)) {
      response.status = 403;
      return;
    }
    std::string answer;
    try {
      json message = app::parse_call_message(request.body);
      const std::string name = message.at("name").get<std::string>();
      const std::string label = message.value("label", std::string("main"));
      json args = message.contains("args") ? std::move(message["args"]) : json::object();
      const bool from_app_page = request.get_header_value("Origin") == origin;
      if (name.rfind("shell:", 0) == 0) {
        try {
          answer = dump({{"ok", app::call_shell_function(access, application->shell(), &windows,
                                                        {name.substr(6), label, from_app_page, std::move(args)})}});
        } catch (const std::exception& e) {
          answer = dump({{"error", e.what()}});
        }
      } else if (!from_app_page) {
        answer = dump({{"error", std::string(app::kWindowNotPermitted)}});
      } else {
        answer = run_command(handler, name, label, std::move(args));
      }
    } catch (const std::exception& e) {
      response.status = 400;
      answer = dump({{"error", std::string("invalid message: ") + e.what()}});
    }
    // Moved, not copied: an order list's answer is megabytes.
    response.body = std::move(answer);
    response.set_header("Content-Type", "application/json");
  });

  // The page's built-in alert and confirmation, asked synchronously by the injected bridge.
  server.Post("/__bridge/page-dialog", [&](const httplib::Request& request, httplib::Response& response) {
    if (!authorised(request) || request.get_header_value("Origin") != origin) {
      response.status = 403;
      return;
    }
    json answer;
    try {
      const json message = parcelory::json::parse(request.body);
      const std::string text = message.value("message", std::string());
      if (message.value("kind", std::string()) == "confirm") {
        answer = {{"ok", app::confirm(*application->shell().dialogs, text)}};
      } else {
        application->shell().dialogs->message(app::alert_box(text));
        answer = {{"ok", nullptr}};
      }
    } catch (const std::exception& e) {
      response.status = 400;
      answer = {{"error", e.what()}};
    }
    response.set_content(dump(answer), "application/json");
  });

  server.Get("/__test/pasteboard", [&](const httplib::Request& request, httplib::Response& response) {
    if (!authorised(request)) {
      response.status = 403;
      return;
    }
    const auto text = pasteboard->text();
    response.set_content(dump({{"text", text ? json(*text) : json(nullptr)}, {"changeCount", *pasteboard->change_count()}}),
                         "application/json");
  });
  server.Post("/__test/pasteboard", [&](const httplib::Request& request, httplib::Response& response) {
    if (!authorised(request)) {
      response.status = 403;
      return;
    }
    try {
      const auto text = json::parse(request.body).at("text");
      pasteboard->copy_from_elsewhere(text.is_null() ? std::nullopt : std::optional<std::string>(text.get<std::string>()));
      response.set_content("{}", "application/json");
    } catch (const std::exception& e) {
      response.status = 400;
      response.set_content(dump({{"error", e.what()}}), "application/json");
    }
  });

  server.Get("/__bridge/events", [&](const httplib::Request& request, httplib::Response& response) {
    if (!authorised(request)) {
      response.status = 403;
      return;
    }
    auto subscriber = hub->subscribe(request.get_param_value("label"));
    response.set_header("Cache-Control", "no-store");
    response.set_chunked_content_provider(
        "text/event-stream",
        [hub, subscriber, opened = false](size_t, httplib::DataSink& sink) mutable {
          if (!opened) {
            opened = true;
            const std::string hello = "event: open\ndata: {}\n\n";
            return sink.write(hello.data(), hello.size());
          }
          const auto message = hub->next(subscriber);
          if (!message) {
            const std::string ping = ": keep-alive\n\n";
            return !subscriber->closed && sink.write(ping.data(), ping.size());
          }
          const std::string frame = "data: " +
                                    dump({{"kind", message->kind}, {"name", message->name}, {"data", message->data}}) +
                                    "\n\n";
          return sink.write(frame.data(), frame.size());
        },
        [hub, subscriber](bool) { hub->unsubscribe(subscriber); });
  });

  server.Get(R"(/.*)", [&](const httplib::Request& request, httplib::Response& response) {
    const auto file = serve_file(options, request.path);
    response.status = file.status;
    for (const auto& [name, value] : file.headers) response.set_header(name, value);
    response.set_content(file.body, file.content_type);
  });

  const int port = options.port ? (server.bind_to_port("127.0.0.1", options.port) ? options.port : -1)
                                : server.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    std::cerr << "parcelory_e2e_host: cannot listen on 127.0.0.1:" << options.port << "\n";
    return 1;
  }
  origin = "http://127.0.0.1:" + std::to_string(port);
  std::cout << dump({{"port", port}, {"token", options.token}, {"origin", origin}}) << std::endl;

  running_server = &server;
  std::signal(SIGTERM, [](int) { running_server->stop(); });
  std::signal(SIGINT, [](int) { running_server->stop(); });
  server.listen_after_bind();
  hub->stop();
  application->runtime().join();
  return 0;
}

}  // namespace
}  // namespace parcelory::e2e

int main(int argc, char** argv) {
  parcelory::storage::use_huge_page_cache();  // as the program does, before anything opens a database
  const auto options = parcelory::e2e::parse_options(argc, argv);
  return options.mode == "call" ? parcelory::e2e::call_mode(options) : parcelory::e2e::serve_mode(options);
}
