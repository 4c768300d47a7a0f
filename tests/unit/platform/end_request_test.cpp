// End requests by signal: SIGTERM, SIGINT and SIGHUP reach the handler from
// the main loop, once; afterwards the signals have their default action.
#include <glib.h>
#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include "platform/win/end_request.h"
#include "support/pump_loop.h"

namespace {

using vxo::platform::SetEndRequestHandler;
using vxo::testing::PumpUntil;

bool DefaultAction(int signal) {
  struct sigaction now {};
  sigaction(signal, nullptr, &now);
  return now.sa_handler == SIG_DFL;
}

// Long enough for a signal to reach the loop.
constexpr int kSpinMs = 2000;

class EndRequest : public ::testing::TestWithParam<int> {
 protected:
  void TearDown() override { SetEndRequestHandler(nullptr); }
  std::vector<int> seen_;
};

TEST_P(EndRequest, ReachesTheHandlerOnceFromTheLoop) {
  SetEndRequestHandler([this](int signal) { seen_.push_back(signal); });
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) EXPECT_FALSE(DefaultAction(signal));
  ASSERT_EQ(raise(GetParam()), 0);
  EXPECT_TRUE(seen_.empty()) << "ran inside the signal, not from the loop";
  ASSERT_TRUE(PumpUntil([&] { return !seen_.empty(); }, kSpinMs));
  EXPECT_EQ(seen_, std::vector<int>{GetParam()});
  // The quit has begun: a further signal must end the process, not queue.
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) EXPECT_TRUE(DefaultAction(signal)) << signal;
}

INSTANTIATE_TEST_SUITE_P(Signals, EndRequest, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

TEST(EndRequestWatch, ReplacingAndStopping) {
  std::vector<int> first, second;
  SetEndRequestHandler([&](int signal) { first.push_back(signal); });
  SetEndRequestHandler([&](int signal) { second.push_back(signal); });
  ASSERT_EQ(raise(SIGTERM), 0);
  ASSERT_TRUE(PumpUntil([&] { return !second.empty(); }, kSpinMs));
  EXPECT_TRUE(first.empty()) << "a replaced handler still ran";
  EXPECT_EQ(second, std::vector<int>{SIGTERM});

  // Stopping gives the default action back without any request.
  SetEndRequestHandler([&](int signal) { first.push_back(signal); });
  EXPECT_FALSE(DefaultAction(SIGINT));
  SetEndRequestHandler(nullptr);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) EXPECT_TRUE(DefaultAction(signal)) << signal;
  vxo::testing::PumpFor(kSpinMs);
  EXPECT_TRUE(first.empty());
}

}  // namespace
