#pragma once

// The fake control center: a FakeHttpsServer that, unless a test scripts other replies, behaves
// like the maker's server for accounts. It keeps accounts in memory (phone, name, PIN, avatar),
// issues a device token at sign-up and sign-in, and checks the identity headers of the
// authenticated account routes. Everything it received is in `server().requests()`.
//
// Later services of the same server (AI gateway, logistics gateway, update feed) add their routes
// the same way: a function that installs handlers on `server()`, called from the constructor.

#include "fakes/fake_https_server.h"
#include "identity/control_center.h"

#include <map>
#include <mutex>
#include <set>
#include <string>

namespace parcelory::testing {

// One release on the update feed. Tests sign the package with a key they made themselves.
struct FakeRelease {
  std::string version;
  std::string notes;
  std::string package;    // the .tar.gz bytes
  std::string signature;  // base64 of the minisign signature file
  // Merged into the manifest the feed answers (a null removes a key), so tests can break any rule.
  nlohmann::json manifest_patch = nlohmann::json::object();
};

struct FakeAccount {
  std::string phone;
  std::string name;
  std::string pin;
  std::string avatar;
};

class FakeControlCenter {
 public:
  FakeControlCenter();

  FakeHttpsServer& server() { return server_; }
  // Settings that reach this fake: its origin and the test authority, with `timeout`.
  identity::control_center::Settings settings(
      std::chrono::milliseconds timeout = identity::control_center::kDefaultTimeout) const;

  void add_account(FakeAccount account);
  std::optional<FakeAccount> account(const std::string& phone) const;
  // The token last issued to (phone, device), or empty.
  std::string token_for(const std::string& phone, const std::string& device_id) const;

  // The update feed offers this release to every running version (until then it answers 204,
  // no update) and serves its package at kPackagePath.
  void publish_update(FakeRelease release);
  // The manifest the feed answers now (null when nothing is published).
  nlohmann::json update_manifest() const;
  static constexpr std::string_view kPackagePath = "/updates/parcelory/packages/parcelory.tar.gz";
  static constexpr std::string_view kFeedPrefix = "/updates/parcelory/stable/";
  // The AI gateway: ping, config, wallet, usage sync (remembering event ids), test and chat
  // completions, for the signed-in account only. The chat answers one recipient, the region of a
  // place, or an unchanged row per record of a calibration.
  static constexpr std::string_view kAiGatewayPrefix = "/client/products/parcelory/ai";
  // The logistics gateway: subscriptions, standard templates, and getting, updating and
  // discarding waybills, for the signed-in account and a body that carries a merchant "token".
  // Tests script other replies per path with server().script.
  static constexpr std::string_view kLogisticsPrefix = "/api/logistics/cainiao";
  // Every request the logistics gateway received, in order.
  std::vector<ReceivedRequest> logistics_requests() const;

 private:
  void install_account_routes();
  void install_update_routes();
  void install_ai_gateway_routes();
  void install_logistics_routes();
  // The account that the identity headers of `request` prove, or nothing.
  std::optional<std::string> signed_in_phone(const ReceivedRequest& request) const;
  std::string issue_token(const std::string& phone, const std::string& device_id);

  FakeHttpsServer server_;
  mutable std::mutex mutex_;
  std::map<std::string, FakeAccount> accounts_;                         // by phone
  std::map<std::pair<std::string, std::string>, std::string> tokens_;  // (phone, device) -> token
  int issued_ = 0;
  std::optional<FakeRelease> release_;
  std::set<std::string> synced_usage_;  // usage event ids the gateway accepted
  int waybills_issued_ = 0;
};

}  // namespace parcelory::testing
