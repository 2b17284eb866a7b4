#include "storage/page_cache.h"

#include "storage/db.h"

#include <sqlite3.h>
#include <sys/mman.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace parcelory::storage {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// The page sizes of the databases this program opens, each with its own region, so that a small
// page never takes a large slot.
constexpr std::array<std::size_t, 2> kPageSizes = {kNewFilePageSize, kEarlierFilePageSize};
// Kept backed when the last page is given back, so that the small caches of everyday commands do
// not fault again each time.
constexpr std::size_t kKeptBytes = std::size_t{16} << 20;

// Fixed-size slots for cache pages: a bump pointer through the region, then a list of the slots
// given back (each holding the next one's address).
class PageRegion {
 public:
  void open(char* begin, std::size_t capacity, std::size_t page, std::size_t slot) {
    begin_ = begin;
    capacity_ = capacity;
    page_ = page;
    slot_ = slot;
  }
  // A cache page is the page plus SQLite's header for it; nothing else SQLite asks for is that
  // size often enough to matter.
  bool fits(int bytes) const { return bytes > static_cast<int>(page_) && static_cast<std::size_t>(bytes) <= slot_; }
  bool holds(const void* pointer) const {
    const auto at = reinterpret_cast<std::uintptr_t>(pointer);
    const auto begin = reinterpret_cast<std::uintptr_t>(begin_);
    return at >= begin && at < begin + capacity_;
  }
  std::size_t slot() const { return slot_; }
  std::size_t in_use() {
    const std::lock_guard lock(mutex_);
    return in_use_;
  }

  void* take() {
    const std::lock_guard lock(mutex_);
    void* slot = free_;
    if (slot != nullptr) {
      std::memcpy(&free_, slot, sizeof free_);
    } else if (used_ + slot_ <= capacity_) {
      slot = begin_ + used_;
      used_ += slot_;
    } else {
      return nullptr;
    }
    ++in_use_;
    return slot;
  }

  void give_back(void* slot) {
    const std::lock_guard lock(mutex_);
    if (--in_use_ == 0) {
      // Every slot is free again: start over from the beginning. What lies beyond the part kept
      // the system may take back when it runs short; until then the next large run finds it
      // still there, without faulting and zeroing it again.
      if (used_ > kKeptBytes) (void)::madvise(begin_ + kKeptBytes, used_ - kKeptBytes, MADV_FREE);
      used_ = 0;
      free_ = nullptr;
      return;
    }
    std::memcpy(slot, &free_, sizeof free_);
    free_ = slot;
  }

 private:
  std::mutex mutex_;
  char* begin_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t page_ = 0;
  std::size_t slot_ = 0;
  std::size_t used_ = 0;  // slots below this have been handed out at least once
  std::size_t in_use_ = 0;
  void* free_ = nullptr;
};

std::array<PageRegion, kPageSizes.size()> regions;
sqlite3_mem_methods heap;  // SQLite's own allocator, for everything else

PageRegion* region_holding(const void* pointer) {
  for (auto& region : regions)
    if (region.holds(pointer)) return &region;
  return nullptr;
}

void* allocate(int bytes) {
  for (auto& region : regions) {
    if (!region.fits(bytes)) continue;
    if (void* slot = region.take()) return slot;
    break;
  }
  return heap.xMalloc(bytes);
}

void release(void* pointer) {
  if (auto* region = region_holding(pointer)) {
    region->give_back(pointer);
  } else {
    heap.xFree(pointer);
  }
}

void* reallocate(void* pointer, int bytes) {
  auto* region = region_holding(pointer);
  if (region == nullptr) return heap.xRealloc(pointer, bytes);
  if (bytes > 0 && static_cast<std::size_t>(bytes) <= region->slot()) return pointer;
  void* moved = heap.xMalloc(bytes);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, pointer, region->slot());
  region->give_back(pointer);
  return moved;
}

int size_of(void* pointer) {
  const auto* region = region_holding(pointer);
  return region != nullptr ? static_cast<int>(region->slot()) : heap.xSize(pointer);
}

int round_up(int bytes) { return heap.xRoundup(bytes); }
int start(void*) { return heap.xInit(heap.pAppData); }
void stop(void*) { heap.xShutdown(heap.pAppData); }

}  // namespace

bool use_huge_page_cache(std::size_t bytes) {
  static std::atomic<bool> given{false};
  if (given.exchange(true)) return false;

  // SQLite's count of the memory it holds takes a lock on every allocation, and nothing reads it.
  (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  int header = 0;
  if (sqlite3_config(SQLITE_CONFIG_PCACHE_HDRSZ, &header) != SQLITE_OK || header < 0) return false;
  // The address space is shared out evenly, each share starting on a huge page.
  const std::size_t share = bytes / kPageSizes.size() / kHugePage * kHugePage;
  if (share == 0 || sqlite3_config(SQLITE_CONFIG_GETMALLOC, &heap) != SQLITE_OK) return false;

  // Untouched, the reservation takes no memory.
  const std::size_t reserved = share * kPageSizes.size() + kHugePage;
  void* mapped = ::mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapped == MAP_FAILED) return false;
  auto* begin = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(mapped) + kHugePage - 1) & ~(kHugePage - 1));
  // Without huge pages the regions still serve, with the usual faults.
  (void)::madvise(begin, share * kPageSizes.size(), MADV_HUGEPAGE);
  for (std::size_t i = 0; i < kPageSizes.size(); ++i) {
    const std::size_t slot = (kPageSizes[i] + static_cast<std::size_t>(header) + 7) & ~std::size_t{7};
    regions[i].open(begin + i * share, share / slot * slot, kPageSizes[i], slot);
  }

  static const sqlite3_mem_methods methods = {allocate, release, reallocate, size_of, round_up, start, stop, nullptr};
  if (sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) != SQLITE_OK) {
    for (auto& region : regions) region.open(nullptr, 0, 0, 0);
    ::munmap(mapped, reserved);
    return false;
  }
  return true;  // the regions serve SQLite for the rest of the process
}

std::size_t huge_page_cache_pages_in_use() {
  std::size_t pages = 0;
  for (auto& region : regions) pages += region.in_use();
  return pages;
}

}  // namespace parcelory::storage
