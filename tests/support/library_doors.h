// The doors that tests, and only tests, open into the library's internals: the
// registry's filing, a random source's engine, the key preparation of a new variable.
// The library's headers name them (a friend declaration, no more) and the library
// compiles none of them: what they reach is the library's own, read or changed from
// here as a memory editor would.
#pragma once

#include <cstdint>
#include <mutex>
#include <random>

#include "random/random_source.h"
#include "registry/handle_registry.h"
#include "value/protected_value.h"

namespace hush::registry {

struct RegistryDoorForTesting {
  static HandleRegistry::EntryMap Entries(HandleRegistry& registry) {
    std::lock_guard<std::mutex> lock(registry.mutex);
    return registry.entryMap;
  }
};

// A copy of the filing, taken under the mutex: every key with the entry filed under
// it, whatever the entry's handle field holds. The entries are the registry's own, so
// a test may change one behind the registry's back, as a memory editor would; the
// filing itself stays out of reach. Allocates the copy.
inline HandleRegistry::EntryMap EntriesForTesting(HandleRegistry& registry) {
  return RegistryDoorForTesting::Entries(registry);
}

}  // namespace hush::registry

namespace hush::random {

struct RandomSourceDoorForTesting {
  static std::mt19937& Engine(RandomSource& source) { return source.engine; }
  static const std::mt19937& Engine(const RandomSource& source) { return source.engine; }
};

// The source's engine itself: compared to tell how far a source has drawn, reseeded to
// place an engine refill at the next draw.
inline std::mt19937& EngineForTesting(RandomSource& source) {
  return RandomSourceDoorForTesting::Engine(source);
}
inline const std::mt19937& EngineForTesting(const RandomSource& source) {
  return RandomSourceDoorForTesting::Engine(source);
}

}  // namespace hush::random

namespace hush::value {

// Initialise's key derivation (value/creation.cpp), for the tests that derive keys
// again at one address with one counter start.
// pre: variable.counter holds the counter start.
void PrepareKeys(ProtectedValue& variable) noexcept;

}  // namespace hush::value
