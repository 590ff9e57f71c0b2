// A module of a game (a shared object, a DLL) that uses the C++ wrapper, built the way
// a game builds by default: every symbol of its own visible, no visibility flag. Built
// twice, as two modules of one process; HUSH_TEST_MODULE names each one's functions.
// Its exports name nothing of hush: the export check reads them.
#include <cstdint>

#include "hush.hpp"

#if defined(_WIN32)
#define MODULE_EXPORT extern "C" __declspec(dllexport)
#else
#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))
#endif
#define MODULE_CONCAT2(a, b) a##_##b
#define MODULE_CONCAT(a, b) MODULE_CONCAT2(a, b)
#define MODULE_FUNCTION(name) MODULE_CONCAT(HUSH_TEST_MODULE, name)

namespace {
int gReports = 0;
void CountReport(const hush::Detection&) noexcept { ++gReports; }
}  // namespace

// Sets this module's handler to one that counts; gives whether one was set before.
MODULE_EXPORT int MODULE_FUNCTION(install_handler)() { return hush::SetDetectionHandler(&CountReport) != nullptr; }

// Sets this module's handler to none; gives whether one was set before.
MODULE_EXPORT int MODULE_FUNCTION(clear_handler)() { return hush::SetDetectionHandler(nullptr) != nullptr; }

// How many reports this module's handler received.
MODULE_EXPORT int MODULE_FUNCTION(reports)() { return gReports; }

// A failure this module's wrapper detects: a variable released behind its object, then
// read. Gives whether the read failed.
MODULE_EXPORT int MODULE_FUNCTION(detect)() {
  hush::Int64 gold(std::int64_t{1000});
  ReleaseHushData(gold.handle());
  return gold.try_get().has_value() ? 0 : 1;
}

// This module's binding of address `at`, word 0, and its drawing lock: what a second
// module must not share.
MODULE_EXPORT std::uint64_t MODULE_FUNCTION(binding)(const void* at) { return hush::detail::Binding(at, 0, 0); }
MODULE_EXPORT const void* MODULE_FUNCTION(drawing_lock)() { return &hush::detail::DrawingMutex(); }

// A struct of the module's own that holds hush objects, with the default visibility of
// the module's types: it builds without a warning (the build treats warnings as errors),
// which hush types of hidden visibility would draw from GCC.
struct Wallet {
  hush::Int64 gold;
  hush::Protected<double> health;
};
MODULE_EXPORT int MODULE_FUNCTION(wallet_reads_zero)() {
  const Wallet wallet;
  return wallet.gold.get() == 0 && wallet.health.get() == 0.0 ? 1 : 0;
}

#if defined(HUSH_TEST_MODULE_EXPORTS_A_HUSH_SYMBOL)
// The export check's own guard: a module that exports something of hush must fail it.
namespace hush {
__attribute__((visibility("default"))) int exportedOnPurpose = 0;
}
#endif
