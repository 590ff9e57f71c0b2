// A library that exports what a def file or version script of the test's chooses: the
// fifteen names, and two that hush never exports. The export check must refuse every
// choice that is not exactly the fifteen, even when all else about the library is right.
#include <cstdint>

#include "../../../src/api/exported_functions.h"

#if defined(_WIN32)
#define HUSH_FORGED_VISIBLE
#else
#define HUSH_FORGED_VISIBLE __attribute__((visibility("default")))
#endif
#define HUSH_FORGED_FUNCTION(name, ...) \
  extern "C" HUSH_FORGED_VISIBLE int name() { return 0; }
HUSH_EXPORTED_FUNCTIONS(HUSH_FORGED_FUNCTION)
HUSH_FORGED_FUNCTION(HushDataDump)
HUSH_FORGED_FUNCTION(SubHushDataFloat32)
