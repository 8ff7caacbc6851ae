#include "platform/timer/periodic_timer.h"

#include <sys/resource.h>
#include <unistd.h>

#include <utility>

namespace platform::timer {

namespace {

// The timer whose callback runs on this thread, so that Stop can tell a call
// from inside the tick (which must not wait for itself) from any other.
thread_local const PeriodicTimer* tickingTimer = nullptr;

// Ticks keep time far better when the scheduler runs them ahead of the busy
// threads around them (a frame writer, the X server): on a loaded two-core
// machine, uncompressed 1080p60 recordings had about a tenth as many late
// ticks (a median of 3 in 500 against 32). So the ticking thread asks for a
// higher priority, as multimedia timers do, where the system grants it
// (CAP_SYS_NICE or a nice limit); elsewhere it keeps the default.
constexpr int kTickingNice = -10;

void RaiseTickingPriority() {
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kTickingNice);
}

}  // namespace

PeriodicTimer::~PeriodicTimer() { Stop(); }

bool PeriodicTimer::Start(uint32_t intervalMs, Callback callback) {
  if (intervalMs == 0 || !callback || tickingTimer == this) return false;
  std::lock_guard control(controlMutex_);
  if (running_.load(std::memory_order_acquire)) return false;
  ReapStoppedThread();

  callback_ = std::move(callback);
  ticks_ = 0;
  lateTicks_ = 0;
  skipped_ = 0;
  {
    std::lock_guard lock(wakeMutex_);
    stopRequested_ = false;
  }
  running_.store(true, std::memory_order_release);
  thread_ = std::thread(&PeriodicTimer::Run, this, std::chrono::milliseconds(intervalMs));
  return true;
}

bool PeriodicTimer::Stop() {
  if (tickingTimer == this) {
    // Inside our own callback: joining would wait for ourselves. Ask the loop to
    // end; the thread is joined by the next Start, Stop or the destructor.
    std::lock_guard lock(wakeMutex_);
    stopRequested_ = true;
    return running_.exchange(false, std::memory_order_acq_rel);
  }
  std::lock_guard control(controlMutex_);
  const bool wasRunning = running_.exchange(false, std::memory_order_acq_rel);
  {
    std::lock_guard lock(wakeMutex_);
    stopRequested_ = true;
  }
  wake_.notify_all();
  ReapStoppedThread();
  return wasRunning;
}

void PeriodicTimer::ReapStoppedThread() {
  if (thread_.joinable()) thread_.join();
  callback_ = nullptr;
}

void PeriodicTimer::Run(std::chrono::steady_clock::duration interval) {
  using Clock = std::chrono::steady_clock;
  tickingTimer = this;
  RaiseTickingPriority();
  // steady_clock is CLOCK_MONOTONIC; waiting until a steady_clock time point
  // sleeps to that absolute deadline and can still be woken at once by Stop.
  Clock::time_point deadline = Clock::now() + interval;
  std::unique_lock lock(wakeMutex_);
  while (!wake_.wait_until(lock, deadline, [this] { return stopRequested_; })) {
    lock.unlock();
    if (Clock::now() - deadline > kLateThreshold)
      lateTicks_.fetch_add(1, std::memory_order_relaxed);
    callback_();
    ticks_.fetch_add(1, std::memory_order_relaxed);

    deadline += interval;
    const Clock::time_point now = Clock::now();
    if (now - deadline >= interval) {
      // Overran by more than a whole interval: drop the deadlines that lie a full
      // interval or more behind, so that one late tick runs at once and the grid
      // of deadlines carries on; never a burst of ticks to catch up.
      const auto missed = (now - deadline) / interval;
      deadline += missed * interval;
      skipped_.fetch_add(static_cast<uint64_t>(missed), std::memory_order_relaxed);
    }
    lock.lock();
  }
  tickingTimer = nullptr;
}

}  // namespace platform::timer
