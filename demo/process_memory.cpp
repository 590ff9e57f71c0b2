/*
 * Walks the address space of the running process and lists what it can both read and write,
 * through VirtualQuery on Windows and /proc/self/maps elsewhere. Either walk hands its candidates
 * to Keep, which applies the exclusions. The list is a snapshot that later mappings do not update.
 * A scratch block mapped before the walk is listed too, unless an address inside it is excluded.
 */
#include "process_memory.h"

#include <algorithm>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#endif

namespace demo {

namespace {

bool Contains(const Region& region, const void* address) {
  const auto* p = static_cast<const unsigned char*>(address);
  // Half-open range: base 0x1000 with size 0x1000 holds 0x1fff but not 0x2000.
  return p >= region.base && p < region.base + region.size;
}

void Keep(std::vector<Region>& regions, Region region, const std::vector<const void*>& excluded) {
  for (const void* address : excluded) {
    // One excluded address drops the whole region, not just its page.
    if (Contains(region, address)) return;
  }
  regions.push_back(region);
}

}  // namespace

#if defined(_WIN32)

std::vector<Region> WritableRegions(const std::vector<const void*>& excluded) {
  std::vector<Region> regions;
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  auto* address = static_cast<unsigned char*>(system.lpMinimumApplicationAddress);
  auto* const end = static_cast<unsigned char*>(system.lpMaximumApplicationAddress);
  constexpr DWORD kWritable = PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
  while (address < end) {
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(address, &info, sizeof(info)) == 0) break;
    // PAGE_GUARD is a modifier added to a protection such as PAGE_READWRITE, so the kWritable test
    // alone would admit pages that fault on first touch.
    const bool usable = info.State == MEM_COMMIT && (info.Protect & kWritable) != 0 &&
                        (info.Protect & (PAGE_GUARD | PAGE_NOACCESS)) == 0;
    if (usable) {
      Keep(regions, {static_cast<unsigned char*>(info.BaseAddress), info.RegionSize}, excluded);
    }
    address = static_cast<unsigned char*>(info.BaseAddress) + info.RegionSize;
  }
  return regions;
}

void* MapScratch(std::size_t bytes) {
  return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

// MEM_RELEASE requires size 0 and frees the whole reservation, so base must be the address
// MapScratch returned.
void UnmapScratch(void* base, std::size_t) { VirtualFree(base, 0, MEM_RELEASE); }

#else

std::vector<Region> WritableRegions(const std::vector<const void*>& excluded) {
  std::vector<Region> regions;
  std::FILE* maps = std::fopen("/proc/self/maps", "r");
  if (maps == nullptr) return regions;
  char line[512];
  while (std::fgets(line, sizeof(line), maps) != nullptr) {
    unsigned long long start = 0, stop = 0;
    char permissions[5] = {};
    // "00400000-00401000 rw-p" gives a size of 0x1000; permissions has room for four characters
    // and the terminator.
    if (std::sscanf(line, "%llx-%llx %4s", &start, &stop, permissions) != 3) continue;
    if (permissions[0] != 'r' || permissions[1] != 'w') continue;
    // The kernel's own pages are not the game's.
    if (std::strstr(line, "[vvar]") != nullptr || std::strstr(line, "[vsyscall]") != nullptr) continue;
    Keep(regions, {reinterpret_cast<unsigned char*>(static_cast<std::uintptr_t>(start)),
                   static_cast<std::size_t>(stop - start)},
         excluded);
  }
  std::fclose(maps);
  return regions;
}

void* MapScratch(std::size_t bytes) {
  void* base = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // mmap reports failure as MAP_FAILED, not null; converting it gives callers one test on both
  // platforms.
  return base == MAP_FAILED ? nullptr : base;
}

void UnmapScratch(void* base, std::size_t bytes) { munmap(base, bytes); }

#endif

}  // namespace demo
