#include "app/application.h"

namespace parcelory::app {

Application::Application(std::optional<std::filesystem::path> data_dir, shell::Services services)
    : data_dir_(std::move(data_dir)), services_(std::move(services)) {}

}  // namespace parcelory::app
