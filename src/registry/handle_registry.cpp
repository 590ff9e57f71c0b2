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

// Gives the caller the variable of an entry taken out of the map and frees the entry,
// with the mutex free again. A null entry means nothing was taken out.
bool FreeEntryGivingVariable(RegistryEntry* entry, value::ProtectedValue*& variable) noexcept {
  if (entry == nullptr) return false;
  variable = UnmaskVariable(entry->maskedVariable);
  delete entry;
  return true;
}

// A hint to the cache; never faults, whatever the address.
void Prefetch(std::uintptr_t address) noexcept {
  __builtin_prefetch(reinterpret_cast<const void*>(address));
}

// A read whose value is thrown away, which the compiler must still make.
void Load(const std::uint64_t& word) noexcept {
  static_cast<void>(*static_cast<const volatile std::uint64_t*>(&word));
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

RegistryEntry* HandleRegistry::Unfile(EntryMap::iterator position) noexcept {
  if (position == lastFound) lastFound = entryMap.end();
  RegistryEntry* entry = position->second;
  entryMap.erase(position);
  return entry;
}

std::int64_t HandleRegistry::Register(std::int64_t firstCheckWord,
                                      value::ProtectedValue* variable) noexcept {
  if (firstCheckWord < 1) return 0;
  auto* entry = new (std::nothrow) RegistryEntry{0, static_cast<std::uint64_t>(firstCheckWord),
                                                 MaskVariable(variable)};
  if (entry == nullptr) return 0;
  const std::int64_t handle = UnderLock(mutex, std::int64_t{0}, [&]() -> std::int64_t {
    // Walk down past taken numbers. Only keys count here, not the entries' handle
    // fields. The walk follows the map's order, so each step costs O(1) instead of a
    // fresh search, with the same result.
    std::int64_t number = firstCheckWord;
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
    return position == entryMap.end() ? nullptr : Unfile(position);
  });
  return FreeEntryGivingVariable(entry, variable);
}

// Releasing everything takes the handles in order, which is no order in memory: each
// removal meets a node, an entry and a variable far from the last ones, each a cache
// miss and most on a page the TLB no longer maps. Each removal therefore prepares
// the next ones, a step apart, so that every miss has a whole release to complete in:
// - the entry after next is read, with a plain load: a processor may drop a prefetch
//   whose page the TLB does not map, while a load always makes the page walk. It is
//   the registry's own entry, read under the mutex.
// - the next variable is prefetched. Made in one go, it lies just before its entry on
//   the same page, which the load one removal ago has mapped, with its slots and
//   index word between the two: when they are that close, the whole span is.
// - the node two places on is prefetched, for the next removal's walk.
// The registry reads nothing of a variable, and prefetches never fault, so a damaged
// entry only misdirects one. The benchmark that shows their gain is ReleaseHushDataAll
// in bench/lifecycle_benchmarks.cpp, at 1,000,000 live variables
// (bench/results.md#creation-and-release): a change to these hints is measured there,
// with them and without.
void HandleRegistry::HintNextRemovals() const noexcept {
  constexpr std::uintptr_t kCacheLine = 64;
  constexpr std::uintptr_t kNearbySpan = 512;
  const auto first = entryMap.begin();
  if (first == entryMap.end()) return;
  const RegistryEntry* entry = first->second;
  const auto variable = reinterpret_cast<std::uintptr_t>(UnmaskVariable(entry->maskedVariable));
  auto spanEnd = reinterpret_cast<std::uintptr_t>(entry + 1);
  if (spanEnd <= variable || spanEnd - variable > kNearbySpan) spanEnd = variable + 2 * kCacheLine;
  for (std::uintptr_t line = variable; line < spanEnd; line += kCacheLine) Prefetch(line);
  const auto second = std::next(first);
  if (second == entryMap.end()) return;
  Load(second->second->maskedVariable);
  const auto third = std::next(second);
  if (third == entryMap.end()) return;
  // The key and value, and the links that the node keeps just before them.
  const auto node = reinterpret_cast<std::uintptr_t>(&*third);
  Prefetch(node);
  Prefetch(node - kCacheLine / 2);
}

bool HandleRegistry::RemoveFirst(value::ProtectedValue*& variable) noexcept {
  RegistryEntry* const entry = UnderLock(mutex, static_cast<RegistryEntry*>(nullptr), [&] {
    if (entryMap.empty()) return static_cast<RegistryEntry*>(nullptr);
    RegistryEntry* const first = Unfile(entryMap.begin());
    HintNextRemovals();
    return first;
  });
  return FreeEntryGivingVariable(entry, variable);
}

}  // namespace hush::registry
