#include "storage/page_cache.h"

#include <sqlite3.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace parcelory::storage {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kPageSize = 4096;  // the page size of every database this program writes
// Kept backed when the last page is given back, so that the small caches of everyday commands do
// not fault again each time.
constexpr std::size_t kKeptBytes = std::size_t{16} << 20;

// Fixed-size slots for cache pages: a bump pointer through the region, then a list of the slots
// given back (each holding the next one's address).
class PageRegion {
 public:
  void open(char* begin, std::size_t capacity, std::size_t slot) {
    begin_ = begin;
    capacity_ = capacity;
    slot_ = slot;
  }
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
      // Every slot is free again: start over from the beginning and let the system have back
      // what lies beyond the part kept.
      if (used_ > kKeptBytes) (void)::madvise(begin_ + kKeptBytes, used_ - kKeptBytes, MADV_DONTNEED);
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
  std::size_t slot_ = 0;
  std::size_t used_ = 0;  // slots below this have been handed out at least once
  std::size_t in_use_ = 0;
  void* free_ = nullptr;
};

PageRegion region;
sqlite3_mem_methods heap;  // SQLite's own allocator, for everything else

// A cache page is the page plus SQLite's header for it; nothing else SQLite asks for is that size
// often enough to matter.
bool is_cache_page(int bytes) {
  return bytes > static_cast<int>(kPageSize) && static_cast<std::size_t>(bytes) <= region.slot();
}

void* allocate(int bytes) {
  if (is_cache_page(bytes)) {
    if (void* slot = region.take()) return slot;
  }
  return heap.xMalloc(bytes);
}

void release(void* pointer) {
  if (region.holds(pointer)) {
    region.give_back(pointer);
  } else {
    heap.xFree(pointer);
  }
}

void* reallocate(void* pointer, int bytes) {
  if (!region.holds(pointer)) return heap.xRealloc(pointer, bytes);
  if (bytes > 0 && static_cast<std::size_t>(bytes) <= region.slot()) return pointer;
  void* moved = heap.xMalloc(bytes);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, pointer, region.slot());
  region.give_back(pointer);
  return moved;
}

int size_of(void* pointer) { return region.holds(pointer) ? static_cast<int>(region.slot()) : heap.xSize(pointer); }

int round_up(int bytes) { return heap.xRoundup(bytes); }
int start(void*) { return heap.xInit(heap.pAppData); }
void stop(void*) { heap.xShutdown(heap.pAppData); }

}  // namespace

bool use_huge_page_cache(std::size_t bytes) {
  static std::atomic<bool> given{false};
  if (given.exchange(true)) return false;

  int header = 0;
  if (sqlite3_config(SQLITE_CONFIG_PCACHE_HDRSZ, &header) != SQLITE_OK || header < 0) return false;
  const std::size_t slot = (kPageSize + static_cast<std::size_t>(header) + 7) & ~std::size_t{7};
  if (bytes < slot || sqlite3_config(SQLITE_CONFIG_GETMALLOC, &heap) != SQLITE_OK) return false;

  // Aligned to a huge page so that all of it can be backed by huge pages; untouched, it takes no
  // memory.
  const std::size_t reserved = bytes + kHugePage;
  void* mapped = ::mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapped == MAP_FAILED) return false;
  auto* begin = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(mapped) + kHugePage - 1) & ~(kHugePage - 1));
  // Without huge pages the region still serves, with the usual faults.
  (void)::madvise(begin, bytes, MADV_HUGEPAGE);
  region.open(begin, bytes / slot * slot, slot);

  static const sqlite3_mem_methods methods = {allocate, release, reallocate, size_of, round_up, start, stop, nullptr};
  if (sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) != SQLITE_OK) {
    region.open(nullptr, 0, 0);
    ::munmap(mapped, reserved);
    return false;
  }
  return true;  // the region serves SQLite for the rest of the process
}

std::size_t huge_page_cache_pages_in_use() { return region.in_use(); }

}  // namespace parcelory::storage
