#pragma once

// The application handle that every command receives: where the data lives, the state objects
// registered at start-up, the runtime, and the services the desktop shell provides. Tests build
// one with fakes; the shell builds the real one.

#include "app/runtime.h"
#include "shell/services.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <typeindex>
#include <unordered_map>

namespace parcelory::app {

class Application {
 public:
  // `data_dir` is the application data directory, or nothing when it cannot be located.
  Application(std::optional<std::filesystem::path> data_dir, shell::Services services);
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  const std::optional<std::filesystem::path>& data_dir() const { return data_dir_; }
  Runtime& runtime() { return runtime_; }
  const shell::Services& shell() const { return services_; }

  // Registers a state object under its type, once; a second registration of a type is a bug.
  template <class T>
  void manage(std::shared_ptr<T> state) {
    const auto [it, inserted] = states_.emplace(std::type_index(typeid(T)), std::move(state));
    if (!inserted) throw std::logic_error("state registered twice");
  }

  // The registered state of type T, or nullptr when none was registered.
  template <class T>
  T* try_state() const {
    const auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

  // The same, shared: for threads that may outlive this application.
  template <class T>
  std::shared_ptr<T> shared_state() const {
    const auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  std::optional<std::filesystem::path> data_dir_;
  shell::Services services_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
  Runtime runtime_;  // last: its workers stop before the states they use go away
};

}  // namespace parcelory::app
