#include "platform/timer/periodic_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/timer/millisecond_clock.h"

namespace platform::timer {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

void SleepMs(int ms) { std::this_thread::sleep_for(milliseconds(ms)); }

// Waits (up to a generous limit) until the condition holds.
template <typename Condition>
bool WaitFor(Condition condition, milliseconds limit = milliseconds(5000)) {
  const auto end = Clock::now() + limit;
  while (!condition()) {
    if (Clock::now() > end) return false;
    SleepMs(1);
  }
  return true;
}

struct RateCase {
  uint32_t intervalMs;
  int workMs;  // time each tick spends in the callback
};

class PeriodicTimerRate : public testing::TestWithParam<RateCase> {};

// Deadlines are fixed from the start, so time spent inside the tick must not
// lower the rate (a timer that waits one interval after each tick would).
TEST_P(PeriodicTimerRate, TicksAtTheIntervalOverOneSecond) {
  const RateCase c = GetParam();
  PeriodicTimer timer;
  std::atomic<int> ticks{0};
  const auto start = Clock::now();
  ASSERT_TRUE(timer.Start(c.intervalMs, [&] {
    ticks.fetch_add(1);
    if (c.workMs > 0) SleepMs(c.workMs);
  }));
  SleepMs(1000);
  // Every deadline is served or, when the machine held the thread back for a
  // whole interval, counted as dropped; a timer that lost time would miss both.
  // A loaded machine may still hold the thread back at this moment: wait until
  // it has dealt with the deadlines due, which a timer that lost time never does.
  int64_t elapsed = 0;
  int served = 0, dropped = 0;
  const bool caughtUp = WaitFor([&] {
    elapsed = std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
    served = ticks.load();
    dropped = static_cast<int>(timer.SkippedDeadlineCount());
    return served + dropped >= elapsed / c.intervalMs - 2;
  });
  ASSERT_TRUE(timer.Stop());
  const int expected = static_cast<int>(elapsed / c.intervalMs);
  EXPECT_TRUE(caughtUp) << "elapsed " << elapsed << " ms, served " << served << ", dropped "
                        << dropped;
  EXPECT_NEAR(served + dropped, expected, 2) << "elapsed " << elapsed << " ms, dropped " << dropped;
  EXPECT_GT(served, expected / 2) << "dropped " << dropped;
  EXPECT_EQ(timer.TickCount(), static_cast<uint64_t>(ticks.load()));
  EXPECT_LE(timer.LateTickCount(), timer.TickCount());
}

INSTANTIATE_TEST_SUITE_P(Intervals, PeriodicTimerRate,
                         testing::Values(RateCase{50, 0}, RateCase{16, 0}, RateCase{16, 10},
                                         RateCase{50, 35}));

class PeriodicTimerAtRate : public testing::TestWithParam<uint32_t> {};

// A rate whose period is no whole number of milliseconds keeps its rate: the
// deadlines over 1.5 s are as many as the rate gives, not one per rounded-down
// millisecond interval (16 ms at 60 per second would give 62.5 a second).
TEST_P(PeriodicTimerAtRate, DeadlinesFollowTheRateNotARoundedInterval) {
  const uint32_t rate = GetParam();
  PeriodicTimer timer;
  std::atomic<int> ticks{0};
  const auto start = Clock::now();
  ASSERT_TRUE(timer.StartAtRate(rate, [&] { ticks.fetch_add(1); }));
  SleepMs(1500);
  const auto beforeStop = Clock::now();
  ASSERT_TRUE(timer.Stop());
  const auto elapsedUs =
      std::chrono::duration_cast<std::chrono::microseconds>(beforeStop - start).count();
  // Deadlines that fell due up to the moment Stop was asked; no tick may run
  // ahead of its deadline, so served and dropped together never exceed them.
  const int64_t due = elapsedUs * rate / 1000000;
  const int64_t counted = ticks.load() + static_cast<int64_t>(timer.SkippedDeadlineCount());
  EXPECT_LE(counted, due) << "elapsed " << elapsedUs << " us";
  // A thread held back at the very end leaves its last deadlines uncounted:
  // up to a fifth of a second of them is allowed for.
  EXPECT_GE(counted, due - rate / 5 - 2) << "elapsed " << elapsedUs << " us";
}

INSTANTIATE_TEST_SUITE_P(Rates, PeriodicTimerAtRate, testing::Values(15u, 30u, 60u, 7u));

// One slow tick costs no frame: the deadline it overran is served at once and
// the ticks after it keep the grid of deadlines from the start.
TEST(PeriodicTimer, OneOverrunIsServedAtOnceAndTheGridCarriesOn) {
  constexpr int kIntervalMs = 40;
  PeriodicTimer timer;
  std::mutex mutex;
  std::vector<Clock::time_point> starts;
  std::vector<long> skippedBefore;  // deadlines dropped before each tick began
  Clock::time_point secondTickEnd;
  const auto origin = Clock::now();
  ASSERT_TRUE(timer.Start(kIntervalMs, [&] {
    size_t index;
    {
      std::lock_guard lock(mutex);
      starts.push_back(Clock::now());
      skippedBefore.push_back(static_cast<long>(timer.SkippedDeadlineCount()));
      index = starts.size();
    }
    if (index == 2) {
      SleepMs(kIntervalMs + 15);  // tick 2 overruns deadline 3 by 15 ms
      std::lock_guard lock(mutex);
      secondTickEnd = Clock::now();
    }
  }));
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard lock(mutex);
    return starts.size() >= 6;
  }));
  timer.Stop();

  auto sinceOrigin = [&](Clock::time_point t) {
    return std::chrono::duration_cast<milliseconds>(t - origin).count();
  };
  auto at = [&](size_t i) { return sinceOrigin(starts[i]); };
  // Tick 2 ends after deadline 3 (120 ms). On a quiet machine that is before
  // deadline 4 and nothing is dropped; on a loaded one it may end later, and
  // the deadlines it ran past before the last one are dropped. How long it
  // took is measured, and the grid is checked against what it dropped.
  const long secondEnd = sinceOrigin(secondTickEnd);
  const long skipped = skippedBefore[2];
  // The timer starts after this test's origin, so its deadlines are no
  // earlier than these; how much later is measured by tick 1, which cannot
  // have run before the timer's first deadline.
  auto deadline = [&](long n) { return n * kIntervalMs; };
  const long startOffset = at(0) - deadline(1);
  if (secondEnd < deadline(4)) {
    EXPECT_EQ(skipped, 0);
  }
  EXPECT_LE(deadline(3 + skipped), secondEnd) << "dropped a deadline not yet passed";
  // Tick 3 serves the last deadline passed right after tick 2 ends, instead
  // of waiting for the next one.
  EXPECT_GE(at(2), secondEnd);
  if (secondEnd < deadline(4 + skipped)) {
    EXPECT_LT(at(2), deadline(4 + skipped) + startOffset)
        << "tick 2 ended at " << secondEnd << " ms";
  }
  // Ticks 4..6 follow the grid, none before its deadline: no burst of ticks
  // catching up. How late a busy machine wakes them is not bounded here: that
  // is the scheduler's, not the timer's.
  for (size_t i = 3; i < 6; ++i) {
    EXPECT_GE(at(i), deadline(static_cast<long>(i) + 1 + skippedBefore[i])) << "tick " << i + 1;
  }
}

// Ticks that always take longer than the interval run one after another,
// dropping the deadlines they cannot serve: no burst, no drift into a backlog.
TEST(PeriodicTimer, LastingOverrunDropsDeadlinesInsteadOfQueueingThem) {
  constexpr int kIntervalMs = 20;
  constexpr int kWorkMs = 50;
  PeriodicTimer timer;
  std::atomic<int> ticks{0};
  ASSERT_TRUE(timer.Start(kIntervalMs, [&] {
    ticks.fetch_add(1);
    SleepMs(kWorkMs);
  }));
  SleepMs(600);
  ASSERT_TRUE(timer.Stop());
  // About 600 / 50 ticks, far from the 30 deadlines that passed.
  EXPECT_GE(ticks.load(), 7);
  EXPECT_LE(ticks.load(), 13);
  EXPECT_GE(timer.SkippedDeadlineCount(), 10u);
  // Once stopped, no queued tick follows.
  const int after = ticks.load();
  SleepMs(100);
  EXPECT_EQ(ticks.load(), after);
}

// Ticks never run two at a time, also while the timer is stopped and started
// again from another thread.
TEST(PeriodicTimer, TicksNeverOverlap) {
  PeriodicTimer timer;
  std::atomic<bool> inTick{false};
  std::atomic<int> overlaps{0};
  std::atomic<int> ticks{0};
  auto tick = [&] {
    if (inTick.exchange(true)) overlaps.fetch_add(1);
    SleepMs(3);
    ticks.fetch_add(1);
    inTick.store(false);
  };
  for (int round = 0; round < 10; ++round) {
    ASSERT_TRUE(timer.Start(1, tick));
    SleepMs(25);
    ASSERT_TRUE(timer.Stop());
    EXPECT_FALSE(inTick.load()) << "Stop returned during a tick";
  }
  EXPECT_GT(ticks.load(), 10);
  EXPECT_EQ(overlaps.load(), 0);
}

TEST(PeriodicTimer, StopWaitsForTheTickInProgressAndNoTickFollows) {
  PeriodicTimer timer;
  std::atomic<bool> started{false};
  std::atomic<bool> finished{false};
  std::atomic<int> ticks{0};
  ASSERT_TRUE(timer.Start(10, [&] {
    ticks.fetch_add(1);
    started.store(true);
    SleepMs(200);
    finished.store(true);
  }));
  ASSERT_TRUE(WaitFor([&] { return started.load(); }));
  EXPECT_TRUE(timer.Stop());
  EXPECT_TRUE(finished.load());
  EXPECT_FALSE(timer.IsRunning());
  const int ticksAtStop = ticks.load();
  SleepMs(100);
  EXPECT_EQ(ticks.load(), ticksAtStop);
  EXPECT_FALSE(timer.Stop());
}

// A stop must not sit out the rest of a long interval.
TEST(PeriodicTimer, StopDuringTheWaitReturnsWithoutWaitingForTheDeadline) {
  PeriodicTimer timer;
  std::atomic<int> ticks{0};
  ASSERT_TRUE(timer.Start(5000, [&] { ticks.fetch_add(1); }));
  SleepMs(20);
  const auto before = Clock::now();
  EXPECT_TRUE(timer.Stop());
  EXPECT_LT(Clock::now() - before, milliseconds(2500));
  EXPECT_EQ(ticks.load(), 0);
}

TEST(PeriodicTimer, StopFromInsideTheTickEndsTickingWithoutDeadlock) {
  PeriodicTimer timer;
  std::atomic<int> ticks{0};
  std::atomic<int> stopResult{-1};
  ASSERT_TRUE(timer.Start(5, [&] {
    if (ticks.fetch_add(1) + 1 == 3) stopResult.store(timer.Stop() ? 1 : 0);
  }));
  ASSERT_TRUE(WaitFor([&] { return stopResult.load() != -1; }));
  EXPECT_EQ(stopResult.load(), 1);
  EXPECT_FALSE(timer.IsRunning());
  SleepMs(50);
  EXPECT_EQ(ticks.load(), 3);

  // Restartable afterwards; the old thread is reaped by Start.
  std::atomic<int> newTicks{0};
  ASSERT_TRUE(timer.Start(5, [&] { newTicks.fetch_add(1); }));
  ASSERT_TRUE(WaitFor([&] { return newTicks.load() >= 3; }));
  EXPECT_TRUE(timer.Stop());
  EXPECT_EQ(ticks.load(), 3);
}

TEST(PeriodicTimer, RestartUsesTheNewCallbackAndResetsCounters) {
  PeriodicTimer timer;
  std::atomic<int> first{0};
  std::atomic<int> second{0};
  ASSERT_TRUE(timer.Start(5, [&] { first.fetch_add(1); }));
  ASSERT_TRUE(WaitFor([&] { return first.load() >= 3; }));
  EXPECT_FALSE(timer.Start(5, [&] { second.fetch_add(1); })) << "already running";
  ASSERT_TRUE(timer.Stop());
  const int firstAtStop = first.load();

  ASSERT_TRUE(timer.Start(5, [&] { second.fetch_add(1); }));
  EXPECT_EQ(timer.TickCount(), 0u);
  ASSERT_TRUE(WaitFor([&] { return second.load() >= 3; }));
  ASSERT_TRUE(timer.Stop());
  EXPECT_EQ(first.load(), firstAtStop);
  EXPECT_EQ(timer.TickCount(), static_cast<uint64_t>(second.load()));
}

TEST(PeriodicTimer, RefusesAZeroIntervalOrEmptyCallback) {
  PeriodicTimer timer;
  EXPECT_FALSE(timer.Start(0, [] {}));
  EXPECT_FALSE(timer.Start(10, nullptr));
  EXPECT_FALSE(timer.StartAtRate(0, [] {}));
  EXPECT_FALSE(timer.IsRunning());
  EXPECT_FALSE(timer.Stop());
}

TEST(PeriodicTimer, DestructorStopsAndWaitsForTheTick) {
  std::atomic<bool> inTick{false};
  std::atomic<int> ticks{0};
  {
    PeriodicTimer timer;
    ASSERT_TRUE(timer.Start(2, [&] {
      inTick.store(true);
      ticks.fetch_add(1);
      SleepMs(20);
      inTick.store(false);
    }));
    ASSERT_TRUE(WaitFor([&] { return ticks.load() >= 1; }));
  }
  EXPECT_FALSE(inTick.load());
  const int ticksAtEnd = ticks.load();
  SleepMs(30);
  EXPECT_EQ(ticks.load(), ticksAtEnd);
}

TEST(MillisecondClock, AdvancesWithTime) {
  const uint32_t before = NowMs();
  SleepMs(100);
  const uint32_t elapsed = NowMs() - before;
  EXPECT_GE(elapsed, 100u);
  EXPECT_LT(elapsed, 2000u);
}

}  // namespace
}  // namespace platform::timer
