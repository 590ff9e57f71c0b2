// The one wipe primitive of the library, for named objects that hold a plain value or
// key material: a call's locals, a released variable's keys and blocks. It is the C++
// wrapper's (include/hush_detail.hpp), so that both wipe alike.
//
// Wiping named objects does not reach the copies the compiler makes where no name
// shows them (spills, callee-saved registers pushed by a callee); the stack clearing
// after every exported call (platform/stack_scrub.h) takes care of those.
#pragma once

#include <cstddef>

#include "hush_detail.hpp"

namespace hush::platform {

// Overwrites n bytes at p with zeros in a way the optimiser may not drop. Inline,
// because the hot paths wipe a word or two on every call.
inline void SecureWipe(void* p, std::size_t n) noexcept { detail::Wipe(p, n); }

// Wipes a local on every way out of the scope that holds it.
using detail::WipeOnExit;

}  // namespace hush::platform
