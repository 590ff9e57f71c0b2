/*
 * Turns a bare file name into a loaded module with its exported functions bound to pointers. Load
 * builds the path from the executable's directory, opens the module, then passes each name in the
 * export list through Resolve. The two share error_: Resolve notes a missing name there, and Load
 * reads it after the whole list to decide whether the module stays. A null module_ means nothing
 * is loaded, which lets Unload be called repeatedly.
 */
#include "hush_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>
#endif

namespace hush::test {

const char* ShippedLibraryName() { return HUSH_SHIPPED_LIBRARY; }

std::string HushLibrary::ExecutableDirectory() {
#if defined(_WIN32)
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string full(path, length);
  return full.substr(0, full.find_last_of("\\/"));
#else
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
  std::string full(path, length > 0 ? static_cast<std::size_t>(length) : 0);
  return full.substr(0, full.find_last_of('/'));
#endif
}

bool HushLibrary::IsMapped(const std::string& fileName) {
#if defined(_WIN32)
  return GetModuleHandleA(fileName.c_str()) != nullptr;
#else
  // RTLD_NOLOAD returns a handle only if the library is already resident, so asking never maps it.
  // A successful query still takes a reference, which the dlclose below gives back.
  void* handle = dlopen((ExecutableDirectory() + "/" + fileName).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
#endif
}

void* HushLibrary::Resolve(const char* name) {
#if defined(_WIN32)
  void* symbol = reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module_), name));
#else
  void* symbol = dlsym(module_, name);
#endif
  // Only the first missing name is kept, so later failures in the same load do not overwrite it.
  if (symbol == nullptr && error_.empty()) error_ = std::string("missing export ") + name;
  return symbol;
}

bool HushLibrary::Load(const std::string& fileName) {
  Unload();
  error_.clear();
#if defined(_WIN32)
  const std::string path = ExecutableDirectory() + "\\" + fileName;
  module_ = LoadLibraryA(path.c_str());
  if (module_ == nullptr) error_ = "LoadLibrary refused " + path;
#else
  const std::string path = ExecutableDirectory() + "/" + fileName;
  module_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module_ == nullptr) error_ = dlerror();
#endif
  if (module_ == nullptr) return false;
#define HUSH_RESOLVE(name, operation, valueType, draws, handle) \
  name = reinterpret_cast<decltype(name)>(Resolve(#name));
  HUSH_EXPORTED_FUNCTIONS(HUSH_RESOLVE)
#undef HUSH_RESOLVE
  if (!error_.empty()) {
    Unload();
    return false;
  }
  return true;
}

void HushLibrary::Unload() {
  if (module_ == nullptr) return;
#if defined(_WIN32)
  FreeLibrary(static_cast<HMODULE>(module_));
#else
  dlclose(module_);
#endif
  module_ = nullptr;
}

}  // namespace hush::test
