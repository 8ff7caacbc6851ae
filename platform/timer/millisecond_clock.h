#pragma once

#include <cstdint>

namespace platform::timer {

// Milliseconds of a monotonic clock; wraps around after about 49.7 days like the
// 32-bit tick counts callers compare by subtraction.
uint32_t NowMs();

}  // namespace platform::timer
