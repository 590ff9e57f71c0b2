// The fifteen exported functions, once: the library's rule checks, the tests and the
// build (the .def file MSVC users get, cmake/HushExportedNames.cmake) read this list,
// so that a function added, dropped or reordered shows everywhere at once. hush.h,
// exports.cpp, Hush.cs and hush.map spell the functions out as the languages and the
// Linux linker need; exports.cpp checks hush.h's signatures against the value types
// below at compile time.
//
// HUSH_EXPORTED_FUNCTIONS(X) calls X(name, operation, value type, draws, handle) for
// each, in hush.h's order:
// - operation: Create, Get, Set, Add, Sub, Release or ReleaseAll;
// - value type: the view's type (std::int64_t, double, float); void for the three
//   functions that handle no value;
// - draws: Draws when the call draws random numbers (creation and every write, add
//   and subtract), DrawsNothing otherwise; two drawing calls must never overlap;
// - handle: TakesHandle when the first argument names a variable, NoHandle otherwise.
//
// A list of data, no code: it includes nothing, and a reader of the shipped library
// finds nothing of it that hush.h does not say.
#pragma once

// clang-format off
#define HUSH_EXPORTED_FUNCTIONS(X)                                              \
  X(CreateHushData,     Create,     void,         Draws,        NoHandle)      \
  X(GetHushData,        Get,        std::int64_t, DrawsNothing, TakesHandle)   \
  X(GetHushDataDouble,  Get,        double,       DrawsNothing, TakesHandle)   \
  X(GetHushDataFloat,   Get,        float,        DrawsNothing, TakesHandle)   \
  X(SetHushData,        Set,        std::int64_t, Draws,        TakesHandle)   \
  X(SetHushDataDouble,  Set,        double,       Draws,        TakesHandle)   \
  X(SetHushDataFloat,   Set,        float,        Draws,        TakesHandle)   \
  X(AddHushData,        Add,        std::int64_t, Draws,        TakesHandle)   \
  X(AddHushDataDouble,  Add,        double,       Draws,        TakesHandle)   \
  X(AddHushDataFloat,   Add,        float,        Draws,        TakesHandle)   \
  X(SubHushData,        Sub,        std::int64_t, Draws,        TakesHandle)   \
  X(SubHushDataDouble,  Sub,        double,       Draws,        TakesHandle)   \
  X(SubHushDataFloat,   Sub,        float,        Draws,        TakesHandle)   \
  X(ReleaseHushData,    Release,    void,         DrawsNothing, TakesHandle)   \
  X(ReleaseHushDataAll, ReleaseAll, void,         DrawsNothing, NoHandle)
// clang-format on
