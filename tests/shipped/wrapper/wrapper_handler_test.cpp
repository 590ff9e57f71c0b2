// The module's detection handler with a context, against the shipped library: the
// context comes back with every report, a module has one handler of either form (each
// replaces the other), a handler may replace itself from inside a report, and a report
// racing a change never pairs one handler with another's context.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "hush.hpp"

namespace {

// A game object that receives its own reports.
struct Match {
  std::vector<hush::Detection> reports;
  static inline int withoutContext = 0;
  static void OnTamper(const hush::Detection& detection, void* self) noexcept {
    if (self == nullptr) {
      ++withoutContext;
      return;
    }
    static_cast<Match*>(self)->reports.push_back(detection);
  }
};

std::vector<hush::Detection>& PlainReports() {
  static std::vector<hush::Detection> reports;
  return reports;
}
void OnPlainDetection(const hush::Detection& detection) noexcept { PlainReports().push_back(detection); }

// A variable released behind its object: every read of it is a report.
class Tampered {
 public:
  Tampered() { ReleaseHushData(gold_.handle()); }
  void Read() const { static_cast<void>(gold_.try_get()); }
  const void* address() const { return &gold_; }

 private:
  hush::Int64 gold_{100};
};

// Each test leaves the module with no handler, as it found it.
class WrapperHandler : public ::testing::Test {
 protected:
  void SetUp() override {
    PlainReports().clear();
    ASSERT_EQ(hush::SetDetectionHandler(nullptr), nullptr);
  }
  void TearDown() override { hush::SetDetectionHandler(nullptr); }
};

TEST_F(WrapperHandler, AHandlerWithAContextReceivesItWithEveryReport) {
  Match match;
  hush::SetDetectionHandler(&Match::OnTamper, &match);
  const Tampered gold;
  gold.Read();
  gold.Read();
  EXPECT_EQ(Match::withoutContext, 0) << "the handler was called without its context";
  ASSERT_EQ(match.reports.size(), 2u);
  EXPECT_EQ(match.reports[0].variable, gold.address());
  EXPECT_EQ(match.reports[0].operation, hush::Operation::Read);

  Match other;
  hush::SetDetectionHandler(&Match::OnTamper, &other);
  gold.Read();
  EXPECT_EQ(match.reports.size(), 2u) << "the context set last is the one passed";
  EXPECT_EQ(other.reports.size(), 1u);

  hush::SetDetectionHandler(nullptr, &other);
  gold.Read();
  EXPECT_EQ(other.reports.size(), 1u) << "a null handler with a context is none";
}

TEST_F(WrapperHandler, EachFormReplacesTheOther) {
  Match match;
  const Tampered gold;

  ASSERT_EQ(hush::SetDetectionHandler(&OnPlainDetection), nullptr);
  hush::SetDetectionHandler(&Match::OnTamper, &match);
  gold.Read();
  EXPECT_EQ(match.reports.size(), 1u);
  EXPECT_TRUE(PlainReports().empty()) << "the handler with a context replaced the plain one";

  EXPECT_EQ(hush::SetDetectionHandler(&OnPlainDetection), nullptr)
      << "the previous handler took a context: there is no plain one to give back";
  gold.Read();
  EXPECT_EQ(match.reports.size(), 1u) << "the plain handler replaced the one with a context";
  EXPECT_EQ(PlainReports().size(), 1u);

  EXPECT_EQ(hush::SetDetectionHandler(nullptr), &OnPlainDetection);
  gold.Read();
  EXPECT_EQ(match.reports.size(), 1u);
  EXPECT_EQ(PlainReports().size(), 1u) << "nullptr leaves no handler of either form";
}

// The handler runs after the call, with the handler's lock free again: it may set
// another handler, and the next report goes there.
struct SelfReplacing {
  int calls = 0;
  static void Once(const hush::Detection&, void* self) noexcept {
    ++static_cast<SelfReplacing*>(self)->calls;
    hush::SetDetectionHandler(&OnPlainDetection);
  }
};

TEST_F(WrapperHandler, AHandlerMayReplaceItselfFromInsideAReport) {
  SelfReplacing once;
  hush::SetDetectionHandler(&SelfReplacing::Once, &once);
  const Tampered gold;
  gold.Read();
  gold.Read();
  EXPECT_EQ(once.calls, 1);
  EXPECT_EQ(PlainReports().size(), 1u);
}

// Two game objects whose handlers take turns while another thread reports: every report
// reaches one of the two handlers with that handler's own context.
struct Checked {
  std::atomic<int> reports{0};
  std::atomic<int> wrongContext{0};
  static void First(const hush::Detection&, void* self) noexcept { Count(self, 1); }
  static void Second(const hush::Detection&, void* self) noexcept { Count(self, 2); }
  static void Count(void* self, int which);
  int tag = 0;
};
Checked gFirst;
Checked gSecond;
void Checked::Count(void* self, int which) {
  auto* checked = static_cast<Checked*>(self);
  if (checked->tag != which) (which == 1 ? gFirst : gSecond).wrongContext.fetch_add(1);
  checked->reports.fetch_add(1);
}

TEST_F(WrapperHandler, AReportRacingAChangeGetsTheContextOfItsOwnHandler) {
  gFirst.tag = 1;
  gSecond.tag = 2;
  std::atomic<bool> started{false};
  std::atomic<bool> done{false};
  // Each handler in turn for as long as the other, so that both are reported to alike
  // however the threads are scheduled; the changes come faster than the reads, so they
  // land at every moment of the reports running on the other thread.
  std::thread changer([&started, &done] {
    const auto setAndHold = [&started](hush::ContextDetectionHandler handler, Checked& checked) {
      hush::SetDetectionHandler(handler, &checked);
      started.store(true);
      for (int spin = 0; spin < 32; ++spin) std::atomic_signal_fence(std::memory_order_seq_cst);
    };
    while (!done.load()) {
      setAndHold(&Checked::First, gFirst);
      setAndHold(&Checked::Second, gSecond);
    }
  });
  while (!started.load()) std::this_thread::yield();  // a thread starts late under Wine
  {
    // 300000 reads at least, and until each handler has had many reports.
    const Tampered gold;
    for (int i = 0;
         i < 1000000 && (i < 300000 || gFirst.reports.load() < 2000 || gSecond.reports.load() < 2000); ++i) {
      gold.Read();
    }
  }
  done.store(true);
  changer.join();
  EXPECT_EQ(gFirst.wrongContext.load() + gSecond.wrongContext.load(), 0);
  EXPECT_GE(gFirst.reports.load(), 2000);
  EXPECT_GE(gSecond.reports.load(), 2000);
}

}  // namespace
