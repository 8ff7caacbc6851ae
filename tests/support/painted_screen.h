#pragma once

#include <cstddef>
#include <cstdint>

namespace testsupport {

class Desktop;

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;

// A private desktop of the given depth and kScreenWidth x kScreenHeight whose
// root window shows a known picture: every pixel a different-looking value,
// see ScreenValue. Started on first use and shared by the tests of one
// process; nullptr when it cannot be started.
Desktop* PaintedDesktop(int depth);

// The value painted at (x, y) in the server's own pixel format (for depth 24
// the top byte is deliberately not zero: it has no meaning on the screen).
uint32_t ScreenValue(int depth, int x, int y);

// The frame pixel we expect for screen pixel (x, y): black outside the screen.
uint32_t ExpectedFramePixel(int depth, int x, int y);

// Reads pixel (x, y), counted from the picture's top-left, of a bottom-up frame.
uint32_t FramePixel(const uint8_t* frame, size_t stride, int height, int bitsPerPixel, int x,
                    int y);

}  // namespace testsupport
