#pragma once

// Memory for SQLite's page caches, for the whole process. A run over tens of thousands of orders
// asks for a cache of hundreds of megabytes; taken from the heap a page at a time, every new 4 KiB
// costs a page fault, which on some machines costs more than reading the page. Pages are instead
// handed out from reserved regions backed by huge pages, one per page size, where a fault brings
// 2 MiB at once. Everything else SQLite allocates still comes from the heap, and so do pages once
// their region is full. The same call turns off SQLite's own count of the memory it holds.
//
// `use_huge_page_cache` must run before the first connection of the process opens (at program
// start, and at the start of test and benchmark programs); afterwards SQLite refuses the setting
// and keeps its own allocator, which works the same, only slower.

#include <cstddef>

namespace parcelory::storage {

inline constexpr std::size_t kPageCacheRegionBytes = std::size_t{1} << 30;

// Reserves `bytes` of address space for cache pages, shared evenly between the page sizes. Only
// what is used takes memory, and when a region's last page is given back, all but its first few
// megabytes are left for the system to take back when it runs short of memory. True when SQLite
// took it; false when SQLite is already in use or a region was given before.
bool use_huge_page_cache(std::size_t bytes = kPageCacheRegionBytes);

// How many cache pages live in the regions now.
std::size_t huge_page_cache_pages_in_use();

}  // namespace parcelory::storage
