#include "shell/run.h"

#include <cstdio>

namespace parcelory {

int run() {
  std::fputs("parcelory: the desktop shell is not built yet\n", stderr);
  return 101;
}

}  // namespace parcelory
