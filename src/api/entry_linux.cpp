// Load and unload hooks of the shared object. A shared object cannot refuse its load,
// so a failed start leaves the library loaded with every creation failing.
#if !defined(_WIN32)

#include "api/process_state.h"

namespace {

__attribute__((constructor)) void OnLoad() { hush::api::StartProcessState(); }

__attribute__((destructor)) void OnUnload() { hush::api::StopProcessState(); }

}  // namespace

#endif
