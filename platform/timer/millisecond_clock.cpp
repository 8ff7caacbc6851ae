/*
 * Reads the steady clock as a 32-bit count of whole milliseconds.
 */
#include "platform/timer/millisecond_clock.h"

#include <chrono>

namespace platform::timer {

uint32_t NowMs() {
  const auto sinceEpoch = std::chrono::steady_clock::now().time_since_epoch();
  // The narrowing cast reduces modulo 2^32, so 4294967297 ms gives 1.
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count());
}

}  // namespace platform::timer
