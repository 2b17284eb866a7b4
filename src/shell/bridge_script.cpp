#include "shell/bridge_script.h"

#include <nlohmann/json.hpp>

namespace parcelory::shell {

// The text of src/shell/bridge_script.js, generated at build time.
extern const std::string_view kBridgeScriptSource;

std::string bridge_script(std::string_view window_label) {
  const nlohmann::json config = {{"label", std::string(window_label)}, {"transport", "webkit"}};
  return "(" + std::string(kBridgeScriptSource) + ")(" + config.dump() + ");\n";
}

}  // namespace parcelory::shell
