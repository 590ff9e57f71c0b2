// Test main for white-box suites: makes the library's process-wide objects the way a
// load does, runs the tests, and takes the objects down again.
#include <gtest/gtest.h>

#include "api/process_state.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (!hush::api::StartProcessState()) {
    fprintf(stderr, "the library's process-wide objects could not be made\n");
    return 2;
  }
  const int result = RUN_ALL_TESTS();
  hush::api::StopProcessState();
  return result;
}
