// Loads the shipped library through the platform's real loader (dlopen, LoadLibrary)
// from the directory of the running executable, and resolves the fifteen functions.
#pragma once

#include <cstdint>
#include <string>

#include "dead_stack.h"
#include "hush.h"

namespace hush::test {

// The fifteen functions are its HushFunctions members, resolved at load.
class HushLibrary : public HushFunctions {
 public:
  HushLibrary() = default;
  ~HushLibrary() { Unload(); }
  HushLibrary(const HushLibrary&) = delete;
  HushLibrary& operator=(const HushLibrary&) = delete;

  // Loads `fileName` from beside the executable; false (and a reason in error()) when
  // the loader refuses it or a function is missing.
  bool Load(const std::string& fileName);
  // Unloads; after it the library's code and state are gone from the process.
  void Unload();
  bool loaded() const { return module_ != nullptr; }
  const std::string& error() const { return error_; }
  void* module() const { return module_; }

  // Whether a library of this file name is mapped in the process at all.
  static bool IsMapped(const std::string& fileName);
  static std::string ExecutableDirectory();

 private:
  void* Resolve(const char* name);
  void* module_ = nullptr;
  std::string error_;
};

// The shipped library's file name in this build (libhush.so.N or hush.dll).
const char* ShippedLibraryName();

}  // namespace hush::test
