#pragma once

namespace parcelory {

// Starts the desktop application and runs its event loop; returns the process exit status.
int run();

}  // namespace parcelory
