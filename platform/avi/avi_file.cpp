#include "platform/avi/avi_file.h"

#include <sys/uio.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <mutex>
#include <vector>

#include "platform/avi/avi_index.h"
#include "platform/avi/file_appender.h"
#include "platform/avi/riff_bytes.h"
#include "platform/avi/space_reserve.h"

namespace platform::avi {

namespace {

// Chunk headers and size patches are written straight from native integers.
static_assert(std::endian::native == std::endian::little);

// Each stream's "indx" has room for this many "ix##" chunks. A finished RIFF
// part takes one entry per stream; the running part takes one per refresh
// until it ends, so with 1 s refreshes and parts of at most
// kMaxRefreshIndexesPerPart refreshes this lasts for hundreds of hours (or
// about 4 TB at the default part size). Should it ever fill, the last part
// grows up to kLargestPart and then writes fail: no index entry is dropped.
constexpr uint32_t kSuperIndexCapacity = 4096;
constexpr uint32_t kMaxRefreshIndexesPerPart = 256;
// RIFF sizes and "ix##" offsets are 32-bit: no part may come near 4 GiB.
constexpr uint64_t kLargestPart = 0xF0000000ull;
constexpr uint32_t kLargestChunk = 0x7FFFFFFFu;  // the top bit of ix## sizes is the key flag
constexpr uint32_t kAvifHasIndex = 0x10;
constexpr uint32_t kAvifIsInterleaved = 0x100;
constexpr size_t kMoviAlignment = 2048;
constexpr int kMaxStreams = 100;  // chunk ids carry the stream number in two digits
// Room held back beyond the closing indexes' own size.
constexpr uint64_t kReserveSlack = 64 * 1024;

FourCC StreamCode(int stream, char a, char b) {
  const char text[5] = {static_cast<char>('0' + stream / 10), static_cast<char>('0' + stream % 10),
                        a, b, 0};
  return FourCC{text};
}

FourCC IndexCode(int stream) {
  const char text[5] = {'i', 'x', static_cast<char>('0' + stream / 10),
                        static_cast<char>('0' + stream % 10), 0};
  return FourCC{text};
}

uint32_t Clamp32(uint64_t v) { return static_cast<uint32_t>(std::min<uint64_t>(v, 0xFFFFFFFFu)); }

class AviWriter;

// Everything the writer keeps about one stream.
class StreamWriter : public AviStream {
 public:
  StreamWriter(AviWriter& file, int number, const StreamInfo& info, ChunkKind kind)
      : file_(file), number_(number), info_(info) {
    const char* suffix = kind == ChunkKind::kUncompressedVideo ? "db"
                         : kind == ChunkKind::kCompressedVideo ? "dc"
                                                               : "wb";
    chunkId_ = StreamCode(number, suffix[0], suffix[1]);
  }

  bool SetFormat(const void* format, size_t bytes) override;
  bool Write(const void* data, size_t bytes, uint32_t samples, bool keyFrame) override;
  bool WritePieces(const iovec* pieces, int count, PieceCopy copy, uint32_t samples,
                   bool keyFrame) override;
  int64_t Length() const override { return length_.load(std::memory_order_relaxed); }

 private:
  friend class AviWriter;

  AviWriter& file_;
  int number_;
  StreamInfo info_;
  FourCC chunkId_;
  std::vector<uint8_t> format_;

  std::atomic<int64_t> length_{0};
  uint32_t chunksInFirstPart_ = 0;
  uint32_t largestChunk_ = 0;

  // Chunks of the running RIFF part; the first `indexedInPart_` of them are
  // already covered by "ix##" chunks written at refreshes.
  std::vector<ChunkRecord> partChunks_;
  size_t indexedInPart_ = 0;
  uint32_t refreshIndexesInPart_ = 0;
  std::vector<SuperIndexEntry> superIndex_;
  size_t partFirstSuperEntry_ = 0;
};

class AviWriter : public AviFile {
 public:
  explicit AviWriter(const WriterOptions& options) : options_(options) {
    options_.riffPartLimit = std::clamp<uint64_t>(options_.riffPartLimit, 1, kLargestPart);
  }
  ~AviWriter() override { Close(); }

  bool Open(const std::filesystem::path& path) {
    std::filesystem::path folder = path.parent_path();
    reserve_ = std::make_unique<SpaceReserve>(folder.empty() ? "." : folder);
    return out_.Open(path);
  }

  AviStream* CreateStream(const StreamInfo& info, ChunkKind kind) override {
    std::lock_guard lock(mutex_);
    if (started_ || closed_ || streams_.size() >= kMaxStreams) return nullptr;
    streams_.push_back(
        std::make_unique<StreamWriter>(*this, static_cast<int>(streams_.size()), info, kind));
    return streams_.back().get();
  }

  bool Close() override {
    std::lock_guard lock(mutex_);
    if (closed_) return true;
    closed_ = true;
    // The reserve is given up only if the closing indexes need its room.
    bool ok = started_ || MakingRoomIfFull([&] { return Start(); });
    ok = ok && MakingRoomIfFull([&] { return FinishPart(); });
    ok = ok && WriteHeaders();
    ok = out_.Close() && ok;
    reserve_->ReleaseInBackground();
    return ok;
  }

  bool Begin() override {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    return started_ || Start();
  }

  void Discard() override {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    out_.Discard();
    reserve_->ReleaseInBackground();
  }

  int LastError() const override {
    std::lock_guard lock(mutex_);
    return out_.LastError();
  }

  bool SetFormat(StreamWriter& stream, const void* format, size_t bytes) {
    std::lock_guard lock(mutex_);
    if (started_ || closed_ || bytes == 0 || bytes > 0xFFFF) return false;
    const auto* p = static_cast<const uint8_t*>(format);
    stream.format_.assign(p, p + bytes);
    return true;
  }

  bool WriteChunk(StreamWriter& stream, const iovec* pieces, int count, PieceCopy copy,
                  uint32_t samples, bool key);

 private:
  struct Part {
    uint64_t riffAt = 0;      // "RIFF" header of the part
    uint64_t moviListAt = 0;  // "LIST" header of its "movi" list
  };

  bool Start();
  bool StartNextPart();
  bool FinishPart();
  bool WriteRefreshIndex(StreamWriter& s);
  bool WritePartIndex(StreamWriter& s);
  bool NeedsNewPart(uint64_t chunkBytes) const;
  bool CanAddPart() const;
  void MaybeRefresh();
  bool Refresh();
  void BuildHeaders(RiffBytes& out);
  bool WriteHeaders();
  uint64_t ClosingIndexBytes() const;
  // Runs a step that appends indexes or part headers; when it fails on a full
  // disk, gives back the reserve and tries once more.
  template <typename Step>
  bool MakingRoomIfFull(Step step) {
    if (step()) return true;
    if (!out_.LastFailureWasNoSpace() || !reserve_->Held()) return false;
    reserve_->Release();
    reserveGivenBack_ = true;
    return step();
  }
  bool AppendBytes(const RiffBytes& bytes) {
    iovec piece{const_cast<uint8_t*>(bytes.data()), bytes.size()};
    return out_.Append(&piece, 1);
  }

  WriterOptions options_;
  FileAppender out_;
  std::unique_ptr<SpaceReserve> reserve_;
  bool reserveGivenBack_ = false;
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<StreamWriter>> streams_;
  bool started_ = false;
  bool closed_ = false;

  Part part_;
  int partNumber_ = 0;
  bool partFinished_ = false;  // its indexes are written; no more chunks go in
  // Ends of the first RIFF part and of its "movi" list as last written.
  uint64_t firstRiffEnd_ = 0;
  uint64_t firstMoviEnd_ = 0;
  std::vector<LegacyIndexEntry> legacyIndex_;
  bool legacyIndexWritten_ = false;

  // Layout of the header area, fixed once the first chunk is written.
  size_t headerBytes_ = 0;
  std::vector<size_t> superIndexAt_;  // per stream, offset of its "indx" chunk

  bool changedSinceRefresh_ = false;
  std::chrono::steady_clock::time_point lastRefresh_;
  std::vector<iovec> chunkPieces_;  // reused from chunk to chunk
  std::vector<PieceCopy> chunkCopies_;
};

bool StreamWriter::SetFormat(const void* format, size_t bytes) {
  return file_.SetFormat(*this, format, bytes);
}

bool StreamWriter::Write(const void* data, size_t bytes, uint32_t samples, bool keyFrame) {
  const iovec piece{const_cast<void*>(data), bytes};
  return file_.WriteChunk(*this, &piece, 1, nullptr, samples, keyFrame);
}

bool StreamWriter::WritePieces(const iovec* pieces, int count, PieceCopy copy, uint32_t samples,
                               bool keyFrame) {
  return file_.WriteChunk(*this, pieces, count, copy, samples, keyFrame);
}

bool AviWriter::Start() {
  if (streams_.empty()) return false;
  for (const auto& s : streams_) {
    if (s->format_.empty()) return false;
  }
  RiffBytes header;
  BuildHeaders(header);  // once to learn the header's size, then with the sizes right
  firstRiffEnd_ = firstMoviEnd_ = headerBytes_;
  BuildHeaders(header);
  // Flushed at once: a movie cut off before its first chunk still opens.
  if (!AppendBytes(header) || !out_.Flush()) return false;
  started_ = true;
  part_ = {0, headerBytes_ - 12};
  firstRiffEnd_ = firstMoviEnd_ = out_.End();
  lastRefresh_ = std::chrono::steady_clock::now();
  reserve_->Ensure(ClosingIndexBytes());
  return true;
}

bool AviWriter::WriteChunk(StreamWriter& stream, const iovec* data, int count, PieceCopy copy,
                           uint32_t samples, bool key) {
  std::lock_guard lock(mutex_);
  size_t bytes = 0;
  for (int i = 0; i < count; ++i) bytes += data[i].iov_len;
  if (closed_ || count < 0 || bytes > kLargestChunk) return false;
  if (!started_ && !Start()) return false;

  const uint64_t chunkBytes = 8 + bytes + (bytes & 1);
  // After the disk filled up, new chunks are taken only once the room for
  // the closing indexes is held again.
  if (reserveGivenBack_) {
    if (!reserve_->Regain(ClosingIndexBytes() + 32)) return false;
    reserveGivenBack_ = false;
  }
  if (NeedsNewPart(chunkBytes) || partFinished_) {
    if (CanAddPart()) {
      if (!MakingRoomIfFull([&] { return FinishPart(); }) ||
          !MakingRoomIfFull([&] { return StartNextPart(); })) {
        return false;
      }
    } else if (out_.End() + chunkBytes - part_.riffAt > kLargestPart) {
      return false;  // the super index is full and this part cannot grow further
    }
  }

  uint32_t head[2] = {stream.chunkId_.value, static_cast<uint32_t>(bytes)};
  static const uint8_t kPad = 0;
  chunkPieces_.assign({{head, sizeof head}});
  chunkPieces_.insert(chunkPieces_.end(), data, data + count);
  if (bytes & 1) chunkPieces_.push_back({const_cast<uint8_t*>(&kPad), 1});
  // The chunk's own head and padding are copied as they are.
  if (copy != nullptr) {
    chunkCopies_.assign(chunkPieces_.size(), nullptr);
    std::fill_n(chunkCopies_.begin() + 1, count, copy);
  }
  const uint64_t position = out_.End();
  if (!out_.Append(chunkPieces_.data(), static_cast<int>(chunkPieces_.size()),
                   copy != nullptr ? chunkCopies_.data() : nullptr)) {
    if (out_.LastFailureWasNoSpace()) {
      reserve_->Release();
      reserveGivenBack_ = true;
    }
    return false;
  }

  stream.partChunks_.push_back({position, static_cast<uint32_t>(bytes), samples, key});
  stream.length_.fetch_add(samples, std::memory_order_relaxed);
  stream.largestChunk_ = std::max(stream.largestChunk_, static_cast<uint32_t>(bytes));
  if (partNumber_ == 0) {
    ++stream.chunksInFirstPart_;
    legacyIndex_.push_back({stream.chunkId_.value, key ? kLegacyIndexKeyFrame : 0,
                            static_cast<uint32_t>(position - (part_.moviListAt + 8)),
                            static_cast<uint32_t>(bytes)});
  }
  changedSinceRefresh_ = true;
  MaybeRefresh();
  return true;
}

bool AviWriter::NeedsNewPart(uint64_t chunkBytes) const {
  bool partHasChunks = false;
  uint64_t indexBytes = 0;
  for (const auto& s : streams_) {
    partHasChunks = partHasChunks || !s->partChunks_.empty();
    if (s->refreshIndexesInPart_ >= kMaxRefreshIndexesPerPart) return true;
    indexBytes += 32 + 8 * (s->partChunks_.size() + 1);
  }
  if (!partHasChunks) return false;
  if (partNumber_ == 0) indexBytes += 8 + 16 * (legacyIndex_.size() + 1);
  return out_.End() - part_.riffAt + chunkBytes + indexBytes > options_.riffPartLimit;
}

uint64_t AviWriter::ClosingIndexBytes() const {
  uint64_t bytes = kReserveSlack;
  for (const auto& s : streams_) bytes += 40 + 8 * s->partChunks_.size();
  if (partNumber_ == 0) bytes += 8 + 16 * legacyIndex_.size();
  return bytes;
}

bool AviWriter::CanAddPart() const {
  return std::all_of(streams_.begin(), streams_.end(), [](const auto& s) {
    size_t afterFinish = s->partFirstSuperEntry_ + (s->partChunks_.empty() ? 0 : 1);
    return afterFinish < kSuperIndexCapacity;
  });
}

bool AviWriter::WriteRefreshIndex(StreamWriter& s) {
  size_t count = s.partChunks_.size() - s.indexedInPart_;
  if (count == 0 || s.superIndex_.size() >= kSuperIndexCapacity ||
      s.refreshIndexesInPart_ >= kMaxRefreshIndexesPerPart) {
    return true;
  }
  RiffBytes index;
  const ChunkRecord* first = s.partChunks_.data() + s.indexedInPart_;
  BuildStandardIndex(IndexCode(s.number_), s.chunkId_, part_.moviListAt, first, count, index);
  const uint64_t at = out_.End();
  if (!AppendBytes(index)) return false;
  uint64_t samples = 0;
  for (size_t i = 0; i < count; ++i) samples += first[i].samples;
  s.superIndex_.push_back({at, static_cast<uint32_t>(index.size()), Clamp32(samples)});
  s.indexedInPart_ = s.partChunks_.size();
  ++s.refreshIndexesInPart_;
  return true;
}

// One "ix##" for all chunks of the part replaces the ones written at
// refreshes, so a finished part costs a single super index entry.
bool AviWriter::WritePartIndex(StreamWriter& s) {
  if (s.partChunks_.empty()) return true;
  if (s.indexedInPart_ == s.partChunks_.size() && s.refreshIndexesInPart_ == 1) return true;
  RiffBytes index;
  BuildStandardIndex(IndexCode(s.number_), s.chunkId_, part_.moviListAt, s.partChunks_.data(),
                     s.partChunks_.size(), index);
  const uint64_t at = out_.End();
  if (!AppendBytes(index)) {
    // No room for the whole index: at least index what the refreshes missed.
    return WriteRefreshIndex(s) && s.indexedInPart_ == s.partChunks_.size();
  }
  uint64_t samples = 0;
  for (const ChunkRecord& r : s.partChunks_) samples += r.samples;
  s.superIndex_.resize(s.partFirstSuperEntry_);
  s.superIndex_.push_back({at, static_cast<uint32_t>(index.size()), Clamp32(samples)});
  s.indexedInPart_ = s.partChunks_.size();
  s.refreshIndexesInPart_ = 1;
  return true;
}

bool AviWriter::FinishPart() {
  if (partFinished_) return true;
  bool ok = true;
  for (auto& s : streams_) ok = WritePartIndex(*s) && ok;
  const uint64_t moviEnd = out_.End();
  if (partNumber_ == 0) {
    RiffBytes legacy;
    size_t at = legacy.BeginChunk(FourCC{"idx1"});
    for (const LegacyIndexEntry& e : legacyIndex_) {
      legacy.U32(e.chunkId);
      legacy.U32(e.flags);
      legacy.U32(e.offset);
      legacy.U32(e.bytes);
    }
    legacy.EndChunk(at);
    legacyIndexWritten_ = ok && AppendBytes(legacy);
    ok = legacyIndexWritten_ && ok;
    firstMoviEnd_ = moviEnd;
    firstRiffEnd_ = out_.End();
    if (ok) {
      legacyIndex_.clear();
      legacyIndex_.shrink_to_fit();
    }
  } else {
    const uint32_t riffSize = static_cast<uint32_t>(out_.End() - part_.riffAt - 8);
    const uint32_t listSize = static_cast<uint32_t>(moviEnd - part_.moviListAt - 8);
    ok = out_.Patch(part_.riffAt + 4, &riffSize, 4) && ok;
    ok = out_.Patch(part_.moviListAt + 4, &listSize, 4) && ok;
  }
  partFinished_ = ok;
  return ok;
}

bool AviWriter::StartNextPart() {
  RiffBytes head;
  const uint64_t riffAt = out_.End();
  head.Code(FourCC{"RIFF"});
  head.U32(4 + 12);
  head.Code(FourCC{"AVIX"});
  head.Code(FourCC{"LIST"});
  head.U32(4);
  head.Code(FourCC{"movi"});
  if (!AppendBytes(head)) return false;
  part_ = {riffAt, riffAt + 12};
  ++partNumber_;
  partFinished_ = false;
  for (auto& s : streams_) {
    s->partChunks_.clear();
    s->indexedInPart_ = 0;
    s->refreshIndexesInPart_ = 0;
    s->partFirstSuperEntry_ = s->superIndex_.size();
  }
  // The finished part's index is in the file: make the header point to it.
  changedSinceRefresh_ = true;
  return Refresh();
}

void AviWriter::MaybeRefresh() {
  auto now = std::chrono::steady_clock::now();
  if (now - lastRefresh_ < std::chrono::milliseconds(options_.refreshIntervalMs)) return;
  Refresh();
}

// Brings the file on disk up to date with what has been written so far, so
// that a recording cut off right after this still opens with all of it:
// indexes for the new chunks, the sizes of the running part, frame counts.
bool AviWriter::Refresh() {
  lastRefresh_ = std::chrono::steady_clock::now();
  if (!changedSinceRefresh_) return true;
  bool ok = true;
  for (auto& s : streams_) ok = WriteRefreshIndex(*s) && ok;
  // Everything appended reaches the file before the sizes and headers that
  // point to it; what those patches leave buffered goes in at the end.
  ok = out_.Flush() && ok;
  if (partNumber_ == 0) {
    firstRiffEnd_ = firstMoviEnd_ = out_.End();
  } else {
    const uint32_t size = static_cast<uint32_t>(out_.End() - part_.riffAt - 8);
    const uint32_t listSize = static_cast<uint32_t>(out_.End() - part_.moviListAt - 8);
    ok = out_.Patch(part_.riffAt + 4, &size, 4) && ok;
    ok = out_.Patch(part_.moviListAt + 4, &listSize, 4) && ok;
  }
  ok = WriteHeaders() && ok;
  ok = out_.Flush() && ok;
  changedSinceRefresh_ = !ok;
  if (!reserveGivenBack_) reserve_->Ensure(ClosingIndexBytes());
  return ok;
}

bool AviWriter::WriteHeaders() {
  RiffBytes header;
  BuildHeaders(header);
  // Index entries first, then the counts and sizes that make them visible: a
  // write cut short by a kill then never exposes an entry not yet written.
  bool ok = true;
  for (size_t i = 0; i < streams_.size(); ++i) {
    size_t at = superIndexAt_[i] + kSuperIndexHeaderBytes;
    size_t bytes = streams_[i]->superIndex_.size() * kSuperIndexEntryBytes;
    ok = out_.Patch(at, header.data() + at, bytes) && ok;
  }
  return out_.Patch(0, header.data(), header.size()) && ok;
}

void AviWriter::BuildHeaders(RiffBytes& out) {
  out.clear();
  superIndexAt_.clear();
  const StreamWriter* video = nullptr;
  uint64_t bytesPerSecond = 0;
  uint32_t largestChunk = 0;
  for (const auto& s : streams_) {
    if (!video && s->info_.fccType == kStreamTypeVideo) video = s.get();
    const StreamInfo& i = s->info_;
    if (i.dwScale != 0) {
      uint64_t perSample = i.dwSampleSize ? i.dwSampleSize : s->largestChunk_;
      bytesPerSecond += perSample * i.dwRate / i.dwScale;
    }
    largestChunk = std::max(largestChunk, s->largestChunk_);
  }

  out.Code(FourCC{"RIFF"});
  out.U32(static_cast<uint32_t>(firstRiffEnd_ - 8));
  out.Code(FourCC{"AVI "});
  size_t hdrl = out.BeginList(FourCC{"LIST"}, FourCC{"hdrl"});

  size_t avih = out.BeginChunk(FourCC{"avih"});
  uint32_t microSecPerFrame = 0;
  if (video && video->info_.dwRate != 0) {
    microSecPerFrame = Clamp32((1000000ull * video->info_.dwScale + video->info_.dwRate / 2) /
                               video->info_.dwRate);
  }
  out.U32(microSecPerFrame);
  out.U32(Clamp32(bytesPerSecond));
  out.U32(0);  // padding granularity
  out.U32(kAvifIsInterleaved | (legacyIndexWritten_ ? kAvifHasIndex : 0));
  out.U32(video ? video->chunksInFirstPart_ : 0);
  out.U32(0);  // initial frames
  out.U32(static_cast<uint32_t>(streams_.size()));
  out.U32(largestChunk);
  out.U32(video ? static_cast<uint32_t>(video->info_.rcRight - video->info_.rcLeft) : 0);
  out.U32(video ? static_cast<uint32_t>(video->info_.rcBottom - video->info_.rcTop) : 0);
  out.Zeros(16);
  out.EndChunk(avih);

  for (const auto& s : streams_) {
    const StreamInfo& i = s->info_;
    size_t strl = out.BeginList(FourCC{"LIST"}, FourCC{"strl"});
    size_t strh = out.BeginChunk(FourCC{"strh"});
    out.Code(i.fccType);
    out.Code(i.fccHandler);
    out.U32(i.dwFlags);
    out.U16(0);  // priority
    out.U16(0);  // language
    out.U32(0);  // initial frames
    out.U32(i.dwScale);
    out.U32(i.dwRate);
    out.U32(0);  // start
    out.U32(Clamp32(static_cast<uint64_t>(s->Length())));
    out.U32(s->largestChunk_);
    out.U32(static_cast<uint32_t>(i.dwQuality));
    out.U32(i.dwSampleSize);
    out.U16(static_cast<uint16_t>(i.rcLeft));
    out.U16(static_cast<uint16_t>(i.rcTop));
    out.U16(static_cast<uint16_t>(i.rcRight));
    out.U16(static_cast<uint16_t>(i.rcBottom));
    out.EndChunk(strh);

    size_t strf = out.BeginChunk(FourCC{"strf"});
    out.Bytes(s->format_.data(), s->format_.size());
    out.EndChunk(strf);

    superIndexAt_.push_back(out.size());
    BuildSuperIndex(s->chunkId_, s->superIndex_, kSuperIndexCapacity, out);

    if (!i.szName.empty()) {
      size_t strn = out.BeginChunk(FourCC{"strn"});
      out.Bytes(i.szName.c_str(), i.szName.size() + 1);
      out.EndChunk(strn);
    }
    out.EndChunk(strl);
  }

  size_t odml = out.BeginList(FourCC{"LIST"}, FourCC{"odml"});
  size_t dmlh = out.BeginChunk(FourCC{"dmlh"});
  out.U32(video ? Clamp32(static_cast<uint64_t>(video->Length())) : 0);
  out.Zeros(244);
  out.EndChunk(dmlh);
  out.EndChunk(odml);
  out.EndChunk(hdrl);

  // Padding so that the "movi" list starts on a round offset.
  size_t junk = out.BeginChunk(FourCC{"JUNK"});
  out.Zeros((kMoviAlignment - out.size() % kMoviAlignment) % kMoviAlignment);
  out.EndChunk(junk);

  const size_t moviAt = out.size();
  out.Code(FourCC{"LIST"});
  out.U32(static_cast<uint32_t>(std::max<uint64_t>(firstMoviEnd_, moviAt + 12) - moviAt - 8));
  out.Code(FourCC{"movi"});
  headerBytes_ = out.size();
}

}  // namespace

std::unique_ptr<AviFile> AviFile::Create(const std::filesystem::path& path,
                                         const WriterOptions& options, int* errorNumber) {
  auto file = std::make_unique<AviWriter>(options);
  if (!file->Open(path)) {
    if (errorNumber != nullptr) *errorNumber = file->LastError();
    return nullptr;
  }
  return file;
}

}  // namespace platform::avi
