// What hush.hpp refuses at compile time, one case per build: the build defines
// HUSH_REFUSAL as the case's name, and the test (CMakeLists.txt beside the wrapper's
// tests) expects the compiler to stop with that rule's static_assert message. Built
// with no case, the file compiles, so that a case fails for its own line alone.
#include <cstdint>

#include "hush.hpp"

namespace {

struct Vec2 {
  float x, y;
};
struct Vec3 {
  float x, y, z;
};
enum Level : std::int32_t { kLevelOne = 1 };

void OnDetection(const hush::Detection&) noexcept {}
[[maybe_unused]] void OnDetectionThatMayThrow(const hush::Detection&) {}
void OnTamper(const hush::Detection&, void*) noexcept {}
[[maybe_unused]] void OnTamperThatMayThrow(const hush::Detection&, void*) {}

[[maybe_unused]] void Refused() {
  hush::Int32 score;
  hush::UInt8 level;
  hush::Bool alive;
  hush::Float speed;
  hush::Double health;
  hush::Protected<Level> stage(kLevelOne);
  hush::Protected<Vec3> position(Vec3{1, 2, 3});
  int context = 0;
  // Accepted: the same calls with what the rules take.
  score += 1;
  level.set(300);
  alive = true;
  speed.set(1.5f);
  health += 1.5f;
  stage = kLevelOne;
  position = Vec3{4, 5, 6};
  hush::SetDetectionHandler(&OnDetection);
  hush::SetDetectionHandler(&OnTamper, &context);
  hush::SetDetectionHandler(nullptr);
  hush::SetDetectionHandler(nullptr, nullptr);

#if defined(HUSH_REFUSAL_float_add_into_integer)
  score += 1.5;
#elif defined(HUSH_REFUSAL_float_set_into_integer)
  level.set(2.0f);
#elif defined(HUSH_REFUSAL_float_assignment_into_integer)
  score = 2.5;
#elif defined(HUSH_REFUSAL_float_construction_of_integer)
  const hush::Int64 gold = 100.0;
#elif defined(HUSH_REFUSAL_number_into_bool)
  alive = 1;
#elif defined(HUSH_REFUSAL_number_construction_of_bool)
  const hush::Bool premium = 1;
#elif defined(HUSH_REFUSAL_double_into_float)
  speed.set(1.5);
#elif defined(HUSH_REFUSAL_double_add_into_float)
  speed += 0.5;
#elif defined(HUSH_REFUSAL_integer_into_floating)
  health = 100;
#elif defined(HUSH_REFUSAL_bool_into_number)
  const hush::Int32 lives = true;
#elif defined(HUSH_REFUSAL_enum_into_number)
  score = kLevelOne;
#elif defined(HUSH_REFUSAL_number_into_enum)
  stage = 2;
#elif defined(HUSH_REFUSAL_struct_of_another_type)
  position = Vec2{1, 2};
#elif defined(HUSH_REFUSAL_handler_not_noexcept)
  hush::SetDetectionHandler(&OnDetectionThatMayThrow);
#elif defined(HUSH_REFUSAL_context_handler_not_noexcept)
  hush::SetDetectionHandler(&OnTamperThatMayThrow, &context);
#elif defined(HUSH_REFUSAL_context_handler_without_context)
  hush::SetDetectionHandler(&OnTamper);
#elif defined(HUSH_REFUSAL_handler_with_captures)
  hush::SetDetectionHandler([&context](const hush::Detection&, void*) noexcept { ++context; }, &context);
#endif
}

}  // namespace
