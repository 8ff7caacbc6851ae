#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/avi/direct_writer.h"
#include "platform/formats/fourcc.h"

namespace platform::avi {

// What a caller tells about a stream when it creates one; the writer keeps the
// lengths and buffer sizes itself and fills them in as chunks are written.
struct StreamInfo {
  FourCC fccType;     // "vids" or "auds"
  FourCC fccHandler;  // compressor code, 0 for sound
  uint32_t dwFlags = 0;
  uint32_t dwScale = 1;
  uint32_t dwRate = 0;
  int32_t dwQuality = -1;
  uint32_t dwSampleSize = 0;
  int16_t rcLeft = 0, rcTop = 0, rcRight = 0, rcBottom = 0;
  std::string szName;  // written as the stream's "strn" chunk
};

inline constexpr FourCC kStreamTypeVideo{"vids"};
inline constexpr FourCC kStreamTypeAudio{"auds"};

// The chunk kind a stream's data is stored under ("00db", "00dc", "01wb", ...).
enum class ChunkKind { kUncompressedVideo, kCompressedVideo, kSound };

struct WriterOptions {
  // Largest size of one RIFF part before the writer starts the next "AVIX"
  // part. Tests lower it to cross many parts with small files.
  uint64_t riffPartLimit = 1000ull * 1000 * 1000;
  // How often, at most, the on-disk headers and index are brought up to date
  // while recording, so that a cut-off recording stays readable.
  uint32_t refreshIntervalMs = 1000;
};

class AviFile;

// One stream of an open file. Owned by its AviFile; valid until the file is closed.
class AviStream {
 public:
  virtual ~AviStream() = default;
  // Stores the stream's format record ("strf"): BITMAPINFOHEADER (+ extra data)
  // for video, WAVEFORMATEX for sound. Must come before the first chunk.
  virtual bool SetFormat(const void* format, size_t bytes) = 0;
  // Appends one chunk at the stream's next position. `samples` is the number of
  // stream samples the chunk holds (1 for a video frame, sample frames for sound).
  virtual bool Write(const void* data, size_t bytes, uint32_t samples, bool keyFrame) = 0;
  // As Write, for a chunk whose bytes are the pieces back to back (the rows
  // of a picture, say, in the order the chunk stores them), each copied by
  // `copy` where given (see PieceCopy). A stream of a file copies them
  // straight from where they lie into its own buffer or the kernel's; this
  // one gathers them first.
  virtual bool WritePieces(const iovec* pieces, int count, PieceCopy copy, uint32_t samples,
                           bool keyFrame) {
    size_t bytes = 0;
    for (int i = 0; i < count; ++i) bytes += pieces[i].iov_len;
    std::vector<uint8_t> chunk(bytes);
    uint8_t* to = chunk.data();
    for (int i = 0; i < count; ++i) {
      const auto* from = static_cast<const uint8_t*>(pieces[i].iov_base);
      if (copy != nullptr) {
        copy(to, from, pieces[i].iov_len);
      } else {
        std::memcpy(to, from, pieces[i].iov_len);
      }
      to += pieces[i].iov_len;
    }
    return Write(chunk.data(), chunk.size(), samples, keyFrame);
  }
  // Number of samples written so far.
  virtual int64_t Length() const = 0;
};

// A RIFF AVI file with OpenDML extensions (no size limit), written front to back.
// Not safe for calls from two threads at once: a file written from several
// threads (frames and sound) is kept behind its owner's lock, streams included.
class AviFile {
 public:
  virtual ~AviFile() = default;

  // Creates or replaces the file. An existing file is emptied only when the
  // first chunk is written. nullptr when it cannot be opened; errorNumber
  // (when given) then receives the reason.
  static std::unique_ptr<AviFile> Create(const std::filesystem::path& path,
                                         const WriterOptions& options = {},
                                         int* errorNumber = nullptr);

  // Adds a stream; all streams must be added before the first chunk is written.
  // The returned stream stays owned by the file. nullptr on failure.
  virtual AviStream* CreateStream(const StreamInfo& info, ChunkKind kind) = 0;

  // Finishes the file: final headers, legacy index, OpenDML indexes. Also done
  // by the destructor. Returns false when the file could not be finished.
  virtual bool Close() = 0;
  // Writes the headers now rather than with the first chunk, once every
  // stream has its format: a file cut off before its first chunk is then an
  // empty movie rather than an empty file. False when they cannot be written.
  virtual bool Begin() = 0;
  // Gives the file up unfinished, for a start that failed: removes it when
  // this Create made it; an existing file that no chunk reached stays as it was.
  virtual void Discard() = 0;
  // errno of the last failed file operation; 0 when none failed.
  virtual int LastError() const = 0;
};

}  // namespace platform::avi
