/*
 * Rounds a string's reserved buffer inward to 2 MiB boundaries and passes that range to madvise.
 */
#include "platform/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace parcelory::platform {

void advise_huge_pages(std::string& text) {
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const auto start = reinterpret_cast<std::uintptr_t>(text.data());
  const auto end = start + text.capacity();
  const auto first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const auto last = end & ~(kHugePage - 1);
  // From 1 MiB to 3.5 MiB both round to 2 MiB: no call.
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace parcelory::platform
