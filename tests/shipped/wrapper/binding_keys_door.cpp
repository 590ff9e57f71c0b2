// The binding keys of the module this file is linked into, read by the name the
// compiler gives the static that holds them (mask, then factor): a door for the tests
// only, which adds nothing to the shipped header. A file of its own, since clang renames
// a static whose name a declaration in the same file has already taken.
#include <cstdint>

#if defined(_WIN32)
extern "C" const std::uint64_t gHushBindingKeys[2] __asm__("_ZZN4hush6detail7BindingEPKvyhE4keys");
#else
extern "C" const std::uint64_t gHushBindingKeys[2] __asm__("_ZZN4hush6detail7BindingEPKvmhE4keys");
#endif

const std::uint64_t* HushBindingKeysForTests() { return gHushBindingKeys; }
