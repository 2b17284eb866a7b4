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
#include <string>

namespace parcelory::testing {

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
  control_center::Settings settings(std::chrono::milliseconds timeout = control_center::kDefaultTimeout) const;

  void add_account(FakeAccount account);
  std::optional<FakeAccount> account(const std::string& phone) const;
  // The token last issued to (phone, device), or empty.
  std::string token_for(const std::string& phone, const std::string& device_id) const;

 private:
  void install_account_routes();
  // The account that the identity headers of `request` prove, or nothing.
  std::optional<std::string> signed_in_phone(const ReceivedRequest& request) const;
  std::string issue_token(const std::string& phone, const std::string& device_id);

  FakeHttpsServer server_;
  mutable std::mutex mutex_;
  std::map<std::string, FakeAccount> accounts_;                         // by phone
  std::map<std::pair<std::string, std::string>, std::string> tokens_;  // (phone, device) -> token
  int issued_ = 0;
};

}  // namespace parcelory::testing
