// The fake outside servers as a program of their own, for the end-to-end tests: starts them,
// prints one JSON line with their origins and the CA file to trust, and serves until SIGTERM,
// SIGINT or SIGHUP (then removes its certificates).
//
//   {"controlCenter":"https://127.0.0.1:41234","caFile":"/tmp/parcelory-test-ca-XXXX/ca.pem"}

#include "fakes/fake_control_center.h"

#include <csignal>
#include <iostream>

int main() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGHUP);
  // Blocked before any server thread starts, so only the wait below receives them.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  parcelory::testing::FakeControlCenter control_center;
  const auto settings = control_center.settings();
  std::cout << nlohmann::json{{"controlCenter", settings.origin}, {"caFile", settings.ca_file->string()}}.dump()
            << std::endl;

  int received = 0;
  sigwait(&stop, &received);
  return 0;
}
