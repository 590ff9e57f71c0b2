// The one table of live variables: handle -> expected check word and (masked)
// variable, under one mutex. It never looks inside a variable and owns none.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

namespace hush::value {
class ProtectedValue;
}

namespace hush::registry {

struct RegistryEntry {
  std::int64_t handle;
  // The check word the variable's state must yield: 32 bits, high half zero.
  std::uint64_t expectedCheckWord;
  // The variable's address XOR the build's address mask; never the plain address.
  std::uint64_t maskedVariable;
};

// Every operation takes the mutex itself and has released it on return; none calls
// back into the library while holding it. A mutex that refuses to lock, or storage
// that cannot be had, reads as "not found" (or handle 0) and changes nothing.
class HandleRegistry {
 public:
  using EntryMap = std::map<std::int64_t, RegistryEntry*>;

  HandleRegistry() = default;
  // Releases the map's nodes without locking. Entries still filed are not freed and
  // their variables are not destroyed: they stay allocated until the process ends.
  ~HandleRegistry() = default;
  HandleRegistry(const HandleRegistry&) = delete;
  HandleRegistry& operator=(const HandleRegistry&) = delete;

  // Files the variable under its first check word, which is also the first candidate
  // handle: that number, or the nearest free number below it, or 0 when every number
  // from it down to 1 is taken (or no storage, or no lock). The new entry's expected
  // check word is firstCheckWord itself, not the handle finally issued: that word is
  // what the variable's state yields, whichever number it is filed under after a walk
  // down.
  std::int64_t Register(std::int64_t firstCheckWord, value::ProtectedValue* variable) noexcept;

  bool Lookup(std::int64_t handle, std::uint64_t& expectedCheckWord,
              value::ProtectedValue*& variable) noexcept;
  bool UpdateCheckWord(std::int64_t handle, std::uint64_t word) noexcept;
  bool Remove(std::int64_t handle, value::ProtectedValue*& variable) noexcept;
  // Takes out the entry with the smallest handle, whatever its handle field holds.
  bool RemoveFirst(value::ProtectedValue*& variable) noexcept;

  // The tests' one door (tests/support/library_doors.h); it is a declaration only, and
  // nothing of it is compiled into the library.
  friend struct RegistryDoorForTesting;

 private:
  // The position of the entry filed under `handle` whose handle field agrees, or
  // end(); remembers a position it finds. Under mutex.
  EntryMap::iterator FindPosition(std::int64_t handle) noexcept;
  // Erases the entry at `position` from the filing, forgets the position if it was
  // remembered, and gives the entry, which the caller now owns. Under mutex.
  RegistryEntry* Unfile(EntryMap::iterator position) noexcept;
  void HintNextRemovals() const noexcept;

  std::mutex mutex;
  // Guarded by mutex, as is every entry in it.
  EntryMap entryMap;
  // The entry last filed or found, or end(). A write visits its entry twice and an
  // add three times within one call; this lets the later visits skip the tree walk.
  // Its gain shows in bench/access_benchmarks.cpp: the SetHushData and AddHushData
  // figures against their own floors (Floor2Visits, Floor3Visits: as many full map
  // lookups), the "ratio to own floor" column of bench/results.md#targets.
  // It only ever names a position that is in entryMap: whatever erases that position
  // forgets it first. Guarded by mutex.
  EntryMap::iterator lastFound = entryMap.end();
};

std::uint64_t MaskVariable(const value::ProtectedValue* variable) noexcept;
value::ProtectedValue* UnmaskVariable(std::uint64_t masked) noexcept;

}  // namespace hush::registry
