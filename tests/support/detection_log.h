// Every detection the C++ wrapper reports while an object of this type lives: it sets
// the module's detection handler and gives the previous one back when it goes.
#pragma once

#include <cstddef>
#include <vector>

#include "hush.hpp"

namespace hush::test {

class DetectionLog {
 public:
  DetectionLog() {
    log().clear();
    previous_ = hush::SetDetectionHandler(&Record);
  }
  ~DetectionLog() {
    hush::SetDetectionHandler(previous_);
    log().clear();
  }
  DetectionLog(const DetectionLog&) = delete;
  DetectionLog& operator=(const DetectionLog&) = delete;

  static std::vector<hush::Detection>& log() {
    static std::vector<hush::Detection> detections;
    return detections;
  }
  std::size_t size() const { return log().size(); }
  const hush::Detection& operator[](std::size_t i) const { return log()[i]; }

 private:
  static void Record(const hush::Detection& detection) noexcept { log().push_back(detection); }
  hush::DetectionHandler previous_ = nullptr;
};

}  // namespace hush::test
