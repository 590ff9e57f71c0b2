#include "registry/handle_registry.h"

#include <iterator>
#include <new>

namespace hush::registry {

namespace {

// Set when the library is built (HUSH_ADDRESS_MASK); the build refuses 0.
constexpr std::uint64_t kAddressMask = HUSH_ADDRESS_MASK;
static_assert(kAddressMask != 0, "the address mask must not be zero");

// Runs `operation` with `mutex` held and gives its result. A mutex that refuses to
// lock, or anything the operation throws (only the map's allocation in Register can),
// gives `failed` instead, with the mutex released on every way out.
template <class Result, class Operation>
Result UnderLock(std::mutex& mutex, Result failed, Operation&& operation) noexcept {
  try {
    std::lock_guard<std::mutex> lock(mutex);
    return operation();
  } catch (...) {
    return failed;
  }
}

// Hands the variable of an entry taken out of the map to the caller and frees the
// entry, with the mutex free again. A null entry means nothing was taken out.
bool HandOver(RegistryEntry* entry, value::ProtectedValue*& variable) noexcept {
  if (entry == nullptr) return false;
  variable = UnmaskVariable(entry->maskedVariable);
  delete entry;
  return true;
}

// A hint to the cache; never faults, whatever the address.
void Prefetch(std::uintptr_t address) noexcept {
  __builtin_prefetch(reinterpret_cast<const void*>(address));
}

}  // namespace

std::uint64_t MaskVariable(const value::ProtectedValue* variable) noexcept {
  return reinterpret_cast<std::uintptr_t>(variable) ^ kAddressMask;
}

value::ProtectedValue* UnmaskVariable(std::uint64_t masked) noexcept {
  return reinterpret_cast<value::ProtectedValue*>(static_cast<std::uintptr_t>(masked ^ kAddressMask));
}

HandleRegistry::EntryMap::iterator HandleRegistry::FindPosition(std::int64_t handle) noexcept {
  // The remembered position answers for its own key only, and the tree would give the
  // same position for that key; any other key is searched for. Either way the handle
  // field is compared as for any entry found.
  const auto position =
      lastFound != entryMap.end() && lastFound->first == handle ? lastFound : entryMap.find(handle);
  if (position == entryMap.end() || position->second->handle != handle) return entryMap.end();
  lastFound = position;
  return position;
}

RegistryEntry* HandleRegistry::TakeOut(EntryMap::iterator position) noexcept {
  if (position == lastFound) lastFound = entryMap.end();
  RegistryEntry* entry = position->second;
  entryMap.erase(position);
  return entry;
}

std::int64_t HandleRegistry::Register(std::int64_t candidate,
                                      value::ProtectedValue* variable) noexcept {
  if (candidate < 1) return 0;
  auto* entry = new (std::nothrow) RegistryEntry{0, static_cast<std::uint64_t>(candidate),
                                                 MaskVariable(variable)};
  if (entry == nullptr) return 0;
  const std::int64_t handle = UnderLock(mutex, std::int64_t{0}, [&]() -> std::int64_t {
    // Walk down past taken numbers. Only keys count here, not the entries' handle
    // fields. The walk follows the map's order, so each step costs O(1) instead of a
    // fresh search, with the same result.
    std::int64_t number = candidate;
    auto next = entryMap.lower_bound(number);
    while (next != entryMap.end() && next->first == number) {
      if (--number == 0) return 0;
      if (next == entryMap.begin()) break;
      const auto below = std::prev(next);
      if (below->first != number) break;
      next = below;
    }
    // `next` is the first key above the number: the exact hint for the insertion.
    entry->handle = number;
    lastFound = entryMap.emplace_hint(next, number, entry);
    return number;
  });
  if (handle == 0) delete entry;
  return handle;
}

bool HandleRegistry::Lookup(std::int64_t handle, std::uint64_t& expectedCheckWord,
                            value::ProtectedValue*& variable) noexcept {
  return UnderLock(mutex, false, [&] {
    const auto position = FindPosition(handle);
    if (position == entryMap.end()) return false;
    expectedCheckWord = position->second->expectedCheckWord;
    variable = UnmaskVariable(position->second->maskedVariable);
    return true;
  });
}

bool HandleRegistry::UpdateCheckWord(std::int64_t handle, std::uint64_t word) noexcept {
  return UnderLock(mutex, false, [&] {
    const auto position = FindPosition(handle);
    if (position == entryMap.end()) return false;
    position->second->expectedCheckWord = word;
    return true;
  });
}

bool HandleRegistry::Remove(std::int64_t handle, value::ProtectedValue*& variable) noexcept {
  RegistryEntry* const entry = UnderLock(mutex, static_cast<RegistryEntry*>(nullptr), [&] {
    const auto position = FindPosition(handle);
    return position == entryMap.end() ? nullptr : TakeOut(position);
  });
  return HandOver(entry, variable);
}

// Releasing everything takes the handles in order, which is no order in memory, so
// each entry and variable would be a cache miss met one after another. While the
// caller destroys this variable, hint the next variable and the entry after it to the
// cache. Prefetches never fault and read nothing, so a damaged entry is harmless here.
void HandleRegistry::HintNextRemovals() const noexcept {
  const auto next = entryMap.begin();
  if (next == entryMap.end()) return;
  const auto variable = reinterpret_cast<std::uintptr_t>(UnmaskVariable(next->second->maskedVariable));
  Prefetch(variable);
  Prefetch(variable + 64);
  const auto after = std::next(next);
  if (after != entryMap.end()) Prefetch(reinterpret_cast<std::uintptr_t>(after->second));
}

bool HandleRegistry::RemoveFirst(value::ProtectedValue*& variable) noexcept {
  RegistryEntry* const entry = UnderLock(mutex, static_cast<RegistryEntry*>(nullptr), [&] {
    if (entryMap.empty()) return static_cast<RegistryEntry*>(nullptr);
    RegistryEntry* const first = TakeOut(entryMap.begin());
    HintNextRemovals();
    return first;
  });
  return HandOver(entry, variable);
}

HandleRegistry::EntryMap HandleRegistry::EntriesForTesting() {
  std::lock_guard<std::mutex> lock(mutex);
  return entryMap;
}

}  // namespace hush::registry
