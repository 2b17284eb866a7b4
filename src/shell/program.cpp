#include "shell/run.h"

// Kept apart from run_desktop so that test programs can link the shell without the embedded
// interface.
namespace parcelory {

int run() { return shell::run_desktop(app::embedded_assets(), {}); }

}  // namespace parcelory
