#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace platform::timer {

// Calls a function periodically on one thread of its own.
//
// Deadlines are absolute points on the monotonic clock, start + n * period,
// each worked out afresh from the start in nanoseconds, so the rate does not
// drift however long each tick takes, and a period that is no whole number of
// milliseconds (1000/60 ms) keeps its exact rate. Ticks never overlap: the
// next one is waited for only after the previous callback has returned. When a
// tick overruns, the latest deadline already passed is served at once and the
// older ones are dropped: a single slow tick costs no frame, a run of slow ticks
// gives one tick after another, never a burst to catch up. A tick that starts
// more than 2 ms after its deadline counts
// as late.
//
// Start and Stop may be called from any thread. Stop waits for a tick in
// progress, except when called from inside the callback itself: then it only
// prevents further ticks and returns at once (the thread ends when the callback
// returns). The destructor stops the timer; it must not run inside the callback.
class PeriodicTimer {
 public:
  using Callback = std::function<void()>;

  PeriodicTimer() = default;
  ~PeriodicTimer();
  PeriodicTimer(const PeriodicTimer&) = delete;
  PeriodicTimer& operator=(const PeriodicTimer&) = delete;

  // First tick one interval from now. False when already running, when the
  // interval is 0, the callback is empty, or called from inside the callback.
  bool Start(uint32_t intervalMs, Callback callback);
  // The same with the period 1000/ticksPerSecond ms: tick n falls due at
  // n * 1000 / ticksPerSecond ms from the start, with no rounding carried on.
  bool StartAtRate(uint32_t ticksPerSecond, Callback callback);

  // False when the timer was not running.
  bool Stop();

  bool IsRunning() const { return running.load(std::memory_order_acquire); }  // any thread

  // Counters of the current or last run; Start resets them. Any thread.
  uint64_t TickCount() const { return ticks.load(std::memory_order_relaxed); }
  uint64_t LateTickCount() const { return lateTicks.load(std::memory_order_relaxed); }
  uint64_t SkippedDeadlineCount() const { return skipped.load(std::memory_order_relaxed); }

  static constexpr std::chrono::milliseconds kLateThreshold{2};

 private:
  // The period is periodNs / divisor nanoseconds.
  bool StartWithPeriod(int64_t periodNs, int64_t divisor, Callback callback);
  void Run(int64_t periodNs, int64_t divisor);
  // Joins a thread whose run was ended from inside its own callback.
  void ReapStoppedThread();

  // Serialises Start and Stop from outside the tick; guards the thread and
  // the callback it runs.
  std::mutex controlMutex;
  std::thread thread;
  Callback callback;

  // Guards the stop request the ticking thread sleeps on.
  std::mutex wakeMutex;
  std::condition_variable wake;
  bool stopRequested = false;
  std::atomic<bool> running{false};  // read from any thread

  std::atomic<uint64_t> ticks{0};
  std::atomic<uint64_t> lateTicks{0};
  std::atomic<uint64_t> skipped{0};
};

}  // namespace platform::timer
