#include "still/bmp_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cstddef>

namespace glimmerbox {
namespace {

// The information header is copied to the file as it lies in memory.
static_assert(std::endian::native == std::endian::little);

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kPixelOffset = kFileHeaderSize + sizeof(platform::BitmapInfoHeader);

// Owns one open file descriptor; the close result is reported by Close().
class OutputFile {
 public:
  explicit OutputFile(const char* fileName)
      : fd(open(fileName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)) {}
  explicit OutputFile(int fd_) : fd(fd_) {}
  ~OutputFile() {
    if (fd >= 0) close(fd);
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool is_open() const { return fd >= 0; }

  // Writes every byte, resuming after partial writes and interruptions.
  bool WriteAll(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
      const ssize_t written = write(fd, bytes, size);
      if (written < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      bytes += written;
      size -= static_cast<size_t>(written);
    }
    return true;
  }

  bool Close() {
    const int closing = fd;
    fd = -1;
    return close(closing) == 0;
  }

 private:
  int fd;
};

void PutLe16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void PutLe32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// A frame that was never filled, or that holds a depth the file cannot carry
// without a colour table, would give a bitmap no viewer can show.
bool HoldsPicture(const platform::BitmapInfoHeader& header) {
  if (header.biWidth <= 0 || header.biHeight <= 0) return false;
  if (header.biBitCount != 16 && header.biBitCount != 24 && header.biBitCount != 32) return false;
  const uint64_t rowBytes =
      (static_cast<uint64_t>(header.biWidth) * header.biBitCount + 31) / 32 * 4;
  const uint64_t needed = rowBytes * static_cast<uint64_t>(header.biHeight);
  return header.biSizeImage >= needed && header.biSizeImage <= UINT32_MAX - kPixelOffset;
}

}  // namespace

namespace {

bool WriteBmp(const platform::BitmapInfoHeader& header, const uint8_t* pixels, OutputFile& file) {
  std::array<uint8_t, kFileHeaderSize> fileHeader{};
  PutLe16(&fileHeader[0], 0x4D42);  // "BM"
  PutLe32(&fileHeader[2], header.biSizeImage + kPixelOffset);
  PutLe32(&fileHeader[10], kPixelOffset);  // the reserved words between stay 0

  if (!file.is_open()) return false;
  if (!file.WriteAll(fileHeader.data(), fileHeader.size()) ||
      !file.WriteAll(&header, sizeof(header)) || !file.WriteAll(pixels, header.biSizeImage)) {
    return false;
  }
  return file.Close();
}

}  // namespace

bool WriteBmpFile(const platform::BitmapInfoHeader* header, const uint8_t* pixels,
                  const char* fileName) {
  if (header == nullptr || pixels == nullptr || fileName == nullptr) return false;
  if (!HoldsPicture(*header)) return false;
  OutputFile file(fileName);
  return WriteBmp(*header, pixels, file);
}

bool WriteBmpToDescriptor(const platform::BitmapInfoHeader* header, const uint8_t* pixels, int fd) {
  OutputFile file(fd);
  if (header == nullptr || pixels == nullptr || !HoldsPicture(*header)) return false;
  return WriteBmp(*header, pixels, file);
}

}  // namespace glimmerbox
