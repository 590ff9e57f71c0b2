// The library's process-wide objects, made at load in a fixed order (mixing table and
// the check words' address key, SlotRandom, registry) and taken down in reverse at
// unload.
#pragma once

#include <optional>

#include "registry/handle_registry.h"

namespace hush::api {

extern std::optional<registry::HandleRegistry> gRegistry;

// Makes the objects in order. On a failure (the random device throwing) takes down
// what was made and returns false; nothing escapes.
bool StartProcessState() noexcept;

// Takes down whatever exists, in reverse order. Registered variables are not touched.
void StopProcessState() noexcept;

// Null when start-up failed: then nothing can be created and every call fails.
inline registry::HandleRegistry* ActiveRegistry() noexcept {
  return gRegistry.has_value() ? &*gRegistry : nullptr;
}

}  // namespace hush::api
