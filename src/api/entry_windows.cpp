// The DLL's entry routine. A failed start refuses the load (LoadLibrary returns NULL)
// instead of taking the process down; the loader then sends the detach that takes
// down whatever was made. Thread notifications are switched off.
#if defined(_WIN32)

#include <windows.h>

#include "api/process_state.h"

// The static MinGW runtime brings thread-local-storage callbacks of its own (the CRT's
// and winpthread's), and the loader calls TLS callbacks on every thread start and end
// whatever DisableThreadLibraryCalls says. The library uses no static TLS, so it
// defines the CRT's hook as absent: the runtime's TLS support object is then not
// linked, the DLL has no TLS directory, and no code of the library runs when the
// game's threads come and go. The CRT tests the hook for null before calling it.
extern "C" const PIMAGE_TLS_CALLBACK __dyn_tls_init_callback = nullptr;

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      if (!hush::api::StartProcessState()) return FALSE;
      DisableThreadLibraryCalls(module);
      return TRUE;
    case DLL_PROCESS_DETACH:
      hush::api::StopProcessState();
      return TRUE;
    default:
      return TRUE;
  }
}

#endif
