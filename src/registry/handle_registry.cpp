#include "registry/handle_registry.h"

#include <new>

namespace hush::registry {

namespace {

// Set when the library is built (HUSH_ADDRESS_MASK); the build refuses 0.
constexpr std::uint64_t kAddressMask = HUSH_ADDRESS_MASK;
static_assert(kAddressMask != 0, "the address mask must not be zero");

}  // namespace

std::uint64_t MaskVariable(const value::ProtectedValue* variable) noexcept {
  return reinterpret_cast<std::uintptr_t>(variable) ^ kAddressMask;
}

value::ProtectedValue* UnmaskVariable(std::uint64_t masked) noexcept {
  return reinterpret_cast<value::ProtectedValue*>(static_cast<std::uintptr_t>(masked ^ kAddressMask));
}

std::map<std::int64_t, RegistryEntry*>::iterator HandleRegistry::FindPosition(
    std::int64_t handle) noexcept {
  auto position = entryMap.find(handle);
  if (position != entryMap.end() && position->second->handle != handle) return entryMap.end();
  return position;
}

std::int64_t HandleRegistry::Register(std::int64_t candidate,
                                      value::ProtectedValue* variable) noexcept {
  if (candidate < 1) return 0;
  auto* entry = new (std::nothrow) RegistryEntry{0, static_cast<std::uint64_t>(candidate),
                                                 MaskVariable(variable)};
  if (entry == nullptr) return 0;
  try {
    std::lock_guard<std::mutex> lock(mutex);
    // Walk down past taken numbers. Only keys count here, not the entries' handle
    // fields. The walk follows the map's order, so each step costs O(1) instead of a
    // fresh search, with the same result.
    auto next = entryMap.lower_bound(candidate);
    while (next != entryMap.end() && next->first == candidate) {
      if (--candidate == 0) {
        delete entry;
        return 0;
      }
      if (next == entryMap.begin()) break;
      auto below = std::prev(next);
      if (below->first != candidate) break;
      next = below;
    }
    // `next` is the first key above the candidate: the exact hint for the insertion.
    entry->handle = candidate;
    entryMap.emplace_hint(next, candidate, entry);
    return candidate;
  } catch (...) {
    delete entry;
    return 0;
  }
}

bool HandleRegistry::Lookup(std::int64_t handle, std::uint64_t& expectedCheckWord,
                            value::ProtectedValue*& variable) noexcept {
  try {
    std::lock_guard<std::mutex> lock(mutex);
    auto position = FindPosition(handle);
    if (position == entryMap.end()) return false;
    expectedCheckWord = position->second->expectedCheckWord;
    variable = UnmaskVariable(position->second->maskedVariable);
    return true;
  } catch (...) {
    return false;
  }
}

bool HandleRegistry::UpdateCheckWord(std::int64_t handle, std::uint64_t word) noexcept {
  try {
    std::lock_guard<std::mutex> lock(mutex);
    auto position = FindPosition(handle);
    if (position == entryMap.end()) return false;
    position->second->expectedCheckWord = word;
    return true;
  } catch (...) {
    return false;
  }
}

bool HandleRegistry::Remove(std::int64_t handle, value::ProtectedValue*& variable) noexcept {
  RegistryEntry* entry = nullptr;
  try {
    std::lock_guard<std::mutex> lock(mutex);
    auto position = FindPosition(handle);
    if (position == entryMap.end()) return false;
    entry = position->second;
    entryMap.erase(position);
  } catch (...) {
    return false;
  }
  variable = UnmaskVariable(entry->maskedVariable);
  delete entry;
  return true;
}

// Releasing everything takes the handles in order, which is no order in memory, so
// each entry and variable would be a cache miss met one after another. While the
// caller destroys this variable, hint the next variable and the entry after it to the
// cache. Prefetches never fault and read nothing, so a damaged entry is harmless here.
void HandleRegistry::HintNextRemovals() const noexcept {
  auto next = entryMap.begin();
  if (next == entryMap.end()) return;
  const auto* variable = reinterpret_cast<const char*>(UnmaskVariable(next->second->maskedVariable));
  __builtin_prefetch(variable);
  __builtin_prefetch(variable + 64);
  if (++next != entryMap.end()) __builtin_prefetch(next->second);
}

bool HandleRegistry::RemoveFirst(value::ProtectedValue*& variable) noexcept {
  RegistryEntry* entry = nullptr;
  try {
    std::lock_guard<std::mutex> lock(mutex);
    if (entryMap.empty()) return false;
    auto first = entryMap.begin();
    entry = first->second;
    entryMap.erase(first);
    HintNextRemovals();
  } catch (...) {
    return false;
  }
  variable = UnmaskVariable(entry->maskedVariable);
  delete entry;
  return true;
}

}  // namespace hush::registry
