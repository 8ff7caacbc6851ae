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
  StreamWriter(AviWriter& file_, int number_, const StreamInfo& info_, ChunkKind kind)
      : file(file_), number(number_), info(info_) {
    const char* suffix = kind == ChunkKind::kUncompressedVideo ? "db"
                         : kind == ChunkKind::kCompressedVideo ? "dc"
                                                               : "wb";
    chunkId = StreamCode(number_, suffix[0], suffix[1]);
  }

  bool SetFormat(const void* format, size_t bytes) override;
  bool Write(const void* data, size_t bytes, uint32_t samples, bool keyFrame) override;
  bool WritePieces(const iovec* pieces, int count, PieceCopy copy, uint32_t samples,
                   bool keyFrame) override;
  int64_t Length() const override { return length.load(std::memory_order_relaxed); }

 private:
  friend class AviWriter;

  AviWriter& file;
  int number;
  StreamInfo info;
  FourCC chunkId;
  std::vector<uint8_t> formatBlock;

  std::atomic<int64_t> length{0};
  uint32_t chunksInFirstPart = 0;
  uint32_t largestChunk = 0;

  // Chunks of the running RIFF part; the first `indexedInPart` of them are
  // already covered by "ix##" chunks written at refreshes.
  std::vector<ChunkRecord> partChunks;
  size_t indexedInPart = 0;
  uint32_t refreshIndexesInPart = 0;
  std::vector<SuperIndexEntry> superIndex;
  size_t partFirstSuperEntry = 0;
};

class AviWriter : public AviFile {
 public:
  explicit AviWriter(const WriterOptions& options_) : options(options_) {
    options.riffPartLimit = std::clamp<uint64_t>(options.riffPartLimit, 1, kLargestPart);
  }
  ~AviWriter() override { Close(); }

  bool Open(const std::filesystem::path& path) {
    std::filesystem::path folder = path.parent_path();
    reserve = std::make_unique<SpaceReserve>(folder.empty() ? "." : folder);
    return appender.Open(path);
  }

  AviStream* CreateStream(const StreamInfo& info, ChunkKind kind) override {
    std::lock_guard lock(mutex);
    if (started || closed || streams.size() >= kMaxStreams) return nullptr;
    streams.push_back(
        std::make_unique<StreamWriter>(*this, static_cast<int>(streams.size()), info, kind));
    return streams.back().get();
  }

  bool Close() override {
    std::lock_guard lock(mutex);
    if (closed) return true;
    closed = true;
    // The reserve is given up only if the closing indexes need its room.
    bool ok = started || MakingRoomIfFull([&] { return Start(); });
    ok = ok && MakingRoomIfFull([&] { return FinishPart(); });
    ok = ok && WriteHeaders();
    ok = appender.Close() && ok;
    reserve->ReleaseInBackground();
    return ok;
  }

  bool Begin() override {
    std::lock_guard lock(mutex);
    if (closed) return false;
    return started || Start();
  }

  void Discard() override {
    std::lock_guard lock(mutex);
    if (closed) return;
    closed = true;
    appender.Discard();
    reserve->ReleaseInBackground();
  }

  int LastError() const override {
    std::lock_guard lock(mutex);
    return appender.LastError();
  }

  bool SetFormat(StreamWriter& stream, const void* format, size_t bytes) {
    std::lock_guard lock(mutex);
    if (started || closed || bytes == 0 || bytes > 0xFFFF) return false;
    const auto* p = static_cast<const uint8_t*>(format);
    stream.formatBlock.assign(p, p + bytes);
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
    if (!appender.LastFailureWasNoSpace() || !reserve->Held()) return false;
    reserve->Release();
    reserveGivenBack = true;
    return step();
  }
  bool AppendBytes(const RiffBytes& bytes) {
    iovec piece{const_cast<uint8_t*>(bytes.data()), bytes.size()};
    return appender.Append(&piece, 1);
  }

  WriterOptions options;
  FileAppender appender;
  std::unique_ptr<SpaceReserve> reserve;
  bool reserveGivenBack = false;
  mutable std::mutex mutex;
  std::vector<std::unique_ptr<StreamWriter>> streams;
  bool started = false;
  bool closed = false;

  Part part;
  int partNumber = 0;
  bool partFinished = false;  // its indexes are written; no more chunks go in
  // Ends of the first RIFF part and of its "movi" list as last written.
  uint64_t firstRiffEnd = 0;
  uint64_t firstMoviEnd = 0;
  std::vector<LegacyIndexEntry> legacyIndex;
  bool legacyIndexWritten = false;

  // Layout of the header area, fixed once the first chunk is written.
  size_t headerBytes = 0;
  std::vector<size_t> superIndexAt;  // per stream, offset of its "indx" chunk

  bool changedSinceRefresh = false;
  std::chrono::steady_clock::time_point lastRefresh;
  std::vector<iovec> chunkPieces;  // reused from chunk to chunk
  std::vector<PieceCopy> chunkCopies;
};

bool StreamWriter::SetFormat(const void* format, size_t bytes) {
  return file.SetFormat(*this, format, bytes);
}

bool StreamWriter::Write(const void* data, size_t bytes, uint32_t samples, bool keyFrame) {
  const iovec piece{const_cast<void*>(data), bytes};
  return file.WriteChunk(*this, &piece, 1, nullptr, samples, keyFrame);
}

bool StreamWriter::WritePieces(const iovec* pieces, int count, PieceCopy copy, uint32_t samples,
                               bool keyFrame) {
  return file.WriteChunk(*this, pieces, count, copy, samples, keyFrame);
}

bool AviWriter::Start() {
  if (streams.empty()) return false;
  for (const auto& s : streams) {
    if (s->formatBlock.empty()) return false;
  }
  RiffBytes header;
  BuildHeaders(header);  // once to learn the header's size, then with the sizes right
  firstRiffEnd = firstMoviEnd = headerBytes;
  BuildHeaders(header);
  // Flushed at once: a movie cut off before its first chunk still opens.
  if (!AppendBytes(header) || !appender.Flush()) return false;
  started = true;
  part = {0, headerBytes - 12};
  firstRiffEnd = firstMoviEnd = appender.End();
  lastRefresh = std::chrono::steady_clock::now();
  reserve->Ensure(ClosingIndexBytes());
  return true;
}

bool AviWriter::WriteChunk(StreamWriter& stream, const iovec* data, int count, PieceCopy copy,
                           uint32_t samples, bool key) {
  std::lock_guard lock(mutex);
  size_t bytes = 0;
  for (int i = 0; i < count; ++i) bytes += data[i].iov_len;
  if (closed || count < 0 || bytes > kLargestChunk) return false;
  if (!started && !Start()) return false;

  const uint64_t chunkBytes = 8 + bytes + (bytes & 1);
  // After the disk filled up, new chunks are taken only once the room for
  // the closing indexes is held again.
  if (reserveGivenBack) {
    if (!reserve->Regain(ClosingIndexBytes() + 32)) return false;
    reserveGivenBack = false;
  }
  if (NeedsNewPart(chunkBytes) || partFinished) {
    if (CanAddPart()) {
      if (!MakingRoomIfFull([&] { return FinishPart(); }) ||
          !MakingRoomIfFull([&] { return StartNextPart(); })) {
        return false;
      }
    } else if (appender.End() + chunkBytes - part.riffAt > kLargestPart) {
      return false;  // the super index is full and this part cannot grow further
    }
  }

  uint32_t head[2] = {stream.chunkId.value, static_cast<uint32_t>(bytes)};
  static const uint8_t kPad = 0;
  chunkPieces.assign({{head, sizeof head}});
  chunkPieces.insert(chunkPieces.end(), data, data + count);
  if (bytes & 1) chunkPieces.push_back({const_cast<uint8_t*>(&kPad), 1});
  // The chunk's own head and padding are copied as they are.
  if (copy != nullptr) {
    chunkCopies.assign(chunkPieces.size(), nullptr);
    std::fill_n(chunkCopies.begin() + 1, count, copy);
  }
  const uint64_t position = appender.End();
  if (!appender.Append(chunkPieces.data(), static_cast<int>(chunkPieces.size()),
                       copy != nullptr ? chunkCopies.data() : nullptr)) {
    if (appender.LastFailureWasNoSpace()) {
      reserve->Release();
      reserveGivenBack = true;
    }
    return false;
  }

  stream.partChunks.push_back({position, static_cast<uint32_t>(bytes), samples, key});
  stream.length.fetch_add(samples, std::memory_order_relaxed);
  stream.largestChunk = std::max(stream.largestChunk, static_cast<uint32_t>(bytes));
  if (partNumber == 0) {
    ++stream.chunksInFirstPart;
    legacyIndex.push_back({stream.chunkId.value, key ? kLegacyIndexKeyFrame : 0,
                           static_cast<uint32_t>(position - (part.moviListAt + 8)),
                           static_cast<uint32_t>(bytes)});
  }
  changedSinceRefresh = true;
  MaybeRefresh();
  return true;
}

bool AviWriter::NeedsNewPart(uint64_t chunkBytes) const {
  bool partHasChunks = false;
  uint64_t indexBytes = 0;
  for (const auto& s : streams) {
    partHasChunks = partHasChunks || !s->partChunks.empty();
    if (s->refreshIndexesInPart >= kMaxRefreshIndexesPerPart) return true;
    indexBytes += 32 + 8 * (s->partChunks.size() + 1);
  }
  if (!partHasChunks) return false;
  if (partNumber == 0) indexBytes += 8 + 16 * (legacyIndex.size() + 1);
  return appender.End() - part.riffAt + chunkBytes + indexBytes > options.riffPartLimit;
}

uint64_t AviWriter::ClosingIndexBytes() const {
  uint64_t bytes = kReserveSlack;
  for (const auto& s : streams) bytes += 40 + 8 * s->partChunks.size();
  if (partNumber == 0) bytes += 8 + 16 * legacyIndex.size();
  return bytes;
}

bool AviWriter::CanAddPart() const {
  return std::all_of(streams.begin(), streams.end(), [](const auto& s) {
    size_t afterFinish = s->partFirstSuperEntry + (s->partChunks.empty() ? 0 : 1);
    return afterFinish < kSuperIndexCapacity;
  });
}

bool AviWriter::WriteRefreshIndex(StreamWriter& s) {
  size_t count = s.partChunks.size() - s.indexedInPart;
  if (count == 0 || s.superIndex.size() >= kSuperIndexCapacity ||
      s.refreshIndexesInPart >= kMaxRefreshIndexesPerPart) {
    return true;
  }
  RiffBytes index;
  const ChunkRecord* first = s.partChunks.data() + s.indexedInPart;
  BuildStandardIndex(IndexCode(s.number), s.chunkId, part.moviListAt, first, count, index);
  const uint64_t at = appender.End();
  if (!AppendBytes(index)) return false;
  uint64_t samples = 0;
  for (size_t i = 0; i < count; ++i) samples += first[i].samples;
  s.superIndex.push_back({at, static_cast<uint32_t>(index.size()), Clamp32(samples)});
  s.indexedInPart = s.partChunks.size();
  ++s.refreshIndexesInPart;
  return true;
}

// One "ix##" for all chunks of the part replaces the ones written at
// refreshes, so a finished part costs a single super index entry.
bool AviWriter::WritePartIndex(StreamWriter& s) {
  if (s.partChunks.empty()) return true;
  if (s.indexedInPart == s.partChunks.size() && s.refreshIndexesInPart == 1) return true;
  RiffBytes index;
  BuildStandardIndex(IndexCode(s.number), s.chunkId, part.moviListAt, s.partChunks.data(),
                     s.partChunks.size(), index);
  const uint64_t at = appender.End();
  if (!AppendBytes(index)) {
    // No room for the whole index: at least index what the refreshes missed.
    return WriteRefreshIndex(s) && s.indexedInPart == s.partChunks.size();
  }
  uint64_t samples = 0;
  for (const ChunkRecord& r : s.partChunks) samples += r.samples;
  s.superIndex.resize(s.partFirstSuperEntry);
  s.superIndex.push_back({at, static_cast<uint32_t>(index.size()), Clamp32(samples)});
  s.indexedInPart = s.partChunks.size();
  s.refreshIndexesInPart = 1;
  return true;
}

bool AviWriter::FinishPart() {
  if (partFinished) return true;
  bool ok = true;
  for (auto& s : streams) ok = WritePartIndex(*s) && ok;
  const uint64_t moviEnd = appender.End();
  if (partNumber == 0) {
    RiffBytes legacy;
    size_t at = legacy.BeginChunk(FourCC{"idx1"});
    for (const LegacyIndexEntry& e : legacyIndex) {
      legacy.U32(e.chunkId);
      legacy.U32(e.flags);
      legacy.U32(e.offset);
      legacy.U32(e.bytes);
    }
    legacy.EndChunk(at);
    legacyIndexWritten = ok && AppendBytes(legacy);
    ok = legacyIndexWritten && ok;
    firstMoviEnd = moviEnd;
    firstRiffEnd = appender.End();
    if (ok) {
      legacyIndex.clear();
      legacyIndex.shrink_to_fit();
    }
  } else {
    const uint32_t riffSize = static_cast<uint32_t>(appender.End() - part.riffAt - 8);
    const uint32_t listSize = static_cast<uint32_t>(moviEnd - part.moviListAt - 8);
    ok = appender.Patch(part.riffAt + 4, &riffSize, 4) && ok;
    ok = appender.Patch(part.moviListAt + 4, &listSize, 4) && ok;
  }
  partFinished = ok;
  return ok;
}

bool AviWriter::StartNextPart() {
  RiffBytes head;
  const uint64_t riffAt = appender.End();
  head.Code(FourCC{"RIFF"});
  head.U32(4 + 12);
  head.Code(FourCC{"AVIX"});
  head.Code(FourCC{"LIST"});
  head.U32(4);
  head.Code(FourCC{"movi"});
  if (!AppendBytes(head)) return false;
  part = {riffAt, riffAt + 12};
  ++partNumber;
  partFinished = false;
  for (auto& s : streams) {
    s->partChunks.clear();
    s->indexedInPart = 0;
    s->refreshIndexesInPart = 0;
    s->partFirstSuperEntry = s->superIndex.size();
  }
  // The finished part's index is in the file: make the header point to it.
  changedSinceRefresh = true;
  return Refresh();
}

void AviWriter::MaybeRefresh() {
  auto now = std::chrono::steady_clock::now();
  if (now - lastRefresh < std::chrono::milliseconds(options.refreshIntervalMs)) return;
  Refresh();
}

// Brings the file on disk up to date with what has been written so far, so
// that a recording cut off right after this still opens with all of it:
// indexes for the new chunks, the sizes of the running part, frame counts.
bool AviWriter::Refresh() {
  lastRefresh = std::chrono::steady_clock::now();
  if (!changedSinceRefresh) return true;
  bool ok = true;
  for (auto& s : streams) ok = WriteRefreshIndex(*s) && ok;
  // Everything appended reaches the file before the sizes and headers that
  // point to it; what those patches leave buffered goes in at the end.
  ok = appender.Flush() && ok;
  if (partNumber == 0) {
    firstRiffEnd = firstMoviEnd = appender.End();
  } else {
    const uint32_t size = static_cast<uint32_t>(appender.End() - part.riffAt - 8);
    const uint32_t listSize = static_cast<uint32_t>(appender.End() - part.moviListAt - 8);
    ok = appender.Patch(part.riffAt + 4, &size, 4) && ok;
    ok = appender.Patch(part.moviListAt + 4, &listSize, 4) && ok;
  }
  ok = WriteHeaders() && ok;
  ok = appender.Flush() && ok;
  changedSinceRefresh = !ok;
  if (!reserveGivenBack) reserve->Ensure(ClosingIndexBytes());
  return ok;
}

bool AviWriter::WriteHeaders() {
  RiffBytes header;
  BuildHeaders(header);
  // Index entries first, then the counts and sizes that make them visible: a
  // write cut short by a kill then never exposes an entry not yet written.
  bool ok = true;
  for (size_t i = 0; i < streams.size(); ++i) {
    size_t at = superIndexAt[i] + kSuperIndexHeaderBytes;
    size_t bytes = streams[i]->superIndex.size() * kSuperIndexEntryBytes;
    ok = appender.Patch(at, header.data() + at, bytes) && ok;
  }
  return appender.Patch(0, header.data(), header.size()) && ok;
}

void AviWriter::BuildHeaders(RiffBytes& out) {
  out.clear();
  superIndexAt.clear();
  const StreamWriter* video = nullptr;
  uint64_t bytesPerSecond = 0;
  uint32_t largestChunk = 0;
  for (const auto& s : streams) {
    if (!video && s->info.fccType == kStreamTypeVideo) video = s.get();
    const StreamInfo& i = s->info;
    if (i.dwScale != 0) {
      uint64_t perSample = i.dwSampleSize ? i.dwSampleSize : s->largestChunk;
      bytesPerSecond += perSample * i.dwRate / i.dwScale;
    }
    largestChunk = std::max(largestChunk, s->largestChunk);
  }

  out.Code(FourCC{"RIFF"});
  out.U32(static_cast<uint32_t>(firstRiffEnd - 8));
  out.Code(FourCC{"AVI "});
  size_t hdrl = out.BeginList(FourCC{"LIST"}, FourCC{"hdrl"});

  size_t avih = out.BeginChunk(FourCC{"avih"});
  uint32_t microSecPerFrame = 0;
  if (video && video->info.dwRate != 0) {
    microSecPerFrame =
        Clamp32((1000000ull * video->info.dwScale + video->info.dwRate / 2) / video->info.dwRate);
  }
  out.U32(microSecPerFrame);
  out.U32(Clamp32(bytesPerSecond));
  out.U32(0);  // padding granularity
  out.U32(kAvifIsInterleaved | (legacyIndexWritten ? kAvifHasIndex : 0));
  out.U32(video ? video->chunksInFirstPart : 0);
  out.U32(0);  // initial frames
  out.U32(static_cast<uint32_t>(streams.size()));
  out.U32(largestChunk);
  out.U32(video ? static_cast<uint32_t>(video->info.rcRight - video->info.rcLeft) : 0);
  out.U32(video ? static_cast<uint32_t>(video->info.rcBottom - video->info.rcTop) : 0);
  out.Zeros(16);
  out.EndChunk(avih);

  for (const auto& s : streams) {
    const StreamInfo& i = s->info;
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
    out.U32(s->largestChunk);
    out.U32(static_cast<uint32_t>(i.dwQuality));
    out.U32(i.dwSampleSize);
    out.U16(static_cast<uint16_t>(i.rcLeft));
    out.U16(static_cast<uint16_t>(i.rcTop));
    out.U16(static_cast<uint16_t>(i.rcRight));
    out.U16(static_cast<uint16_t>(i.rcBottom));
    out.EndChunk(strh);

    size_t strf = out.BeginChunk(FourCC{"strf"});
    out.Bytes(s->formatBlock.data(), s->formatBlock.size());
    out.EndChunk(strf);

    superIndexAt.push_back(out.size());
    BuildSuperIndex(s->chunkId, s->superIndex, kSuperIndexCapacity, out);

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
  out.U32(static_cast<uint32_t>(std::max<uint64_t>(firstMoviEnd, moviAt + 12) - moviAt - 8));
  out.Code(FourCC{"movi"});
  headerBytes = out.size();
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
