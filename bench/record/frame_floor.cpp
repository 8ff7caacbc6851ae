// The least CPU any recorder of uncompressed 32-bit frames pays per 1920x1080
// frame on this machine: one shared-memory grab of the screen (our CPU plus
// the X server's) and one write of the frame's rows, bottom-up as the movie
// stores them, to a file. The write goes through the movie's own file
// appender, so that it follows the same write policy as a recording into the
// same folder (past the page cache where the file system allows, else through
// it with the cache trimmed behind). Two ways to write are timed, and the
// cheaper counts: a pass turning the rows bottom-up into a frame of their own
// (flip_ms) followed by one write of that frame (write_ms), or the segment's
// rows handed to the write in reverse order (rows_ms). Each is timed in CPU
// time, every thread of this process included, so that the side-by-side
// benchmark can set a recording's CPU per frame against their sum measured in
// the same run. Timed apart, each step finds its data in the caches (the
// grabs write one segment over and over, the writes read it over and over);
// a third figure times a grab and the write of its rows in turns, as a
// recorder does, where the data moves between the server and us each frame.
//
//   frame_floor --server-pid PID --dir FOLDER [--grabs N] [--writes N]
//
// Uses $DISPLAY. Prints one line:
//   grab_ms=.. flip_ms=.. write_ms=.. rows_ms=.. sum_ms=.. turns_ms=.. policy=direct|cached

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/uio.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/avi/file_appender.h"
#include "platform/screen/pixel_rows.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr size_t kStride = kWidth * 4;
constexpr size_t kFrameBytes = kStride * kHeight;

double ProcessCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// CPU time another process has run, from the scheduler's own nanosecond count.
double OtherProcessCpuMs(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  unsigned long long ns = 0;
  in >> ns;
  return static_cast<double>(ns) / 1e6;
}

// A System V segment attached here and to the X server; detached and removed
// when it goes.
class SharedSegment {
 public:
  SharedSegment(xcb_connection_t* connection_, size_t bytes) : connection(connection_) {
    id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return;
    void* at = shmat(id, nullptr, 0);
    if (at == reinterpret_cast<void*>(-1)) return;
    address = static_cast<uint8_t*>(at);
    seg_ = xcb_generate_id(connection);
    xcb_generic_error_t* error =
        xcb_request_check(connection, xcb_shm_attach_checked(connection, seg_, id, 0));
    attached = error == nullptr;
    std::free(error);
  }
  ~SharedSegment() {
    if (attached) xcb_shm_detach(connection, seg_);
    xcb_flush(connection);
    if (address != nullptr) shmdt(address);
    if (id >= 0) shmctl(id, IPC_RMID, nullptr);
  }
  SharedSegment(const SharedSegment&) = delete;
  SharedSegment& operator=(const SharedSegment&) = delete;

  bool ok() const { return attached; }
  xcb_shm_seg_t seg() const { return seg_; }
  const uint8_t* data() const { return address; }

 private:
  xcb_connection_t* connection;
  int id = -1;
  uint8_t* address = nullptr;
  xcb_shm_seg_t seg_ = 0;
  bool attached = false;
};

struct ConnectionClose {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

// Our CPU plus the server's, per grab of the whole 1920x1080 screen.
bool TimeGrabs(xcb_connection_t* connection, const SharedSegment& segment, long serverPid,
               int grabs, double* msPerGrab) {
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  const auto grabOnce = [&] {
    xcb_shm_get_image_reply_t* reply =
        xcb_shm_get_image_reply(connection,
                                xcb_shm_get_image(connection, root, 0, 0, kWidth, kHeight, ~0u,
                                                  XCB_IMAGE_FORMAT_Z_PIXMAP, segment.seg(), 0),
                                nullptr);
    const bool ok = reply != nullptr;
    std::free(reply);
    return ok;
  };
  if (!grabOnce()) return false;  // the first touches every page of the segment
  const double ours0 = ProcessCpuMs(), server0 = OtherProcessCpuMs(serverPid);
  for (int i = 0; i < grabs; ++i) {
    if (!grabOnce()) return false;
  }
  *msPerGrab = (ProcessCpuMs() - ours0 + OtherProcessCpuMs(serverPid) - server0) /
               static_cast<double>(grabs);
  return true;
}

double TimeFlips(const uint8_t* source, int flips) {
  std::vector<uint8_t> frame(kFrameBytes);
  const double start = ProcessCpuMs();
  for (int i = 0; i < flips; ++i) {
    for (int row = 0; row < kHeight; ++row) {
      platform::screen::ConvertRow(platform::screen::SourceLayout::kBgrx32,
                                   source + (kHeight - 1 - row) * kStride,
                                   frame.data() + row * kStride, kWidth);
    }
  }
  const double ms = (ProcessCpuMs() - start) / flips;
  volatile uint8_t keep = frame[kFrameBytes / 2];  // the passes' result is used
  (void)keep;
  return ms;
}

// Appends frames given as pieces to fresh files, a new file every few frames
// so that the disk holds little; returns the CPU per frame, opening and
// closing included, and tells which write policy the appender took.
bool TimeAppends(const std::string& folder, const std::vector<iovec>& pieces, int writes,
                 double* msPerWrite, bool* direct) {
  const std::string path = folder + "/frame_floor.bin";
  constexpr int kFramesPerFile = 30;
  platform::avi::FileAppender out;
  bool ok = true;
  const double start = ProcessCpuMs();
  for (int i = 0; i < writes && ok; ++i) {
    if (i % kFramesPerFile == 0) {
      ok = out.Close() && (unlink(path.c_str()) == 0 || errno == ENOENT) && out.Open(path);
    }
    ok = ok && out.Append(pieces.data(), static_cast<int>(pieces.size()));
    *direct = out.WritesPastCache();
  }
  ok = out.Close() && ok;
  *msPerWrite = (ProcessCpuMs() - start) / writes;
  unlink(path.c_str());
  return ok;
}

// A grab and the write of what it read, in turns, as a recorder does every
// tick: each write reads rows the server has just written, and each grab
// writes into a segment the write has just read, where the separate timings
// above each find their data in the caches. Our CPU plus the server's per
// frame, writes as TimeAppends makes them.
bool TimeTurns(xcb_connection_t* connection, const SharedSegment& segment, long serverPid,
               const std::string& folder, const std::vector<iovec>& rows, int turns,
               double* msPerTurn) {
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  const std::string path = folder + "/frame_floor.bin";
  constexpr int kFramesPerFile = 30;
  platform::avi::FileAppender out;
  bool ok = true;
  const double ours0 = ProcessCpuMs(), server0 = OtherProcessCpuMs(serverPid);
  for (int i = 0; i < turns && ok; ++i) {
    if (i % kFramesPerFile == 0) {
      ok = out.Close() && (unlink(path.c_str()) == 0 || errno == ENOENT) && out.Open(path);
    }
    xcb_shm_get_image_reply_t* reply =
        xcb_shm_get_image_reply(connection,
                                xcb_shm_get_image(connection, root, 0, 0, kWidth, kHeight, ~0u,
                                                  XCB_IMAGE_FORMAT_Z_PIXMAP, segment.seg(), 0),
                                nullptr);
    ok = ok && reply != nullptr;
    std::free(reply);
    ok = ok && out.Append(rows.data(), static_cast<int>(rows.size()));
  }
  ok = out.Close() && ok;
  *msPerTurn = (ProcessCpuMs() - ours0 + OtherProcessCpuMs(serverPid) - server0) /
               static_cast<double>(turns);
  unlink(path.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  long serverPid = 0;
  std::string folder;
  int grabs = 300, writes = 120;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--server-pid") serverPid = std::atol(argv[i + 1]);
    if (name == "--dir") folder = argv[i + 1];
    if (name == "--grabs") grabs = std::atoi(argv[i + 1]);
    if (name == "--writes") writes = std::atoi(argv[i + 1]);
  }
  if (serverPid <= 0 || folder.empty() || grabs <= 0 || writes <= 0) {
    std::fprintf(stderr,
                 "usage: frame_floor --server-pid PID --dir FOLDER [--grabs N] "
                 "[--writes N]\n");
    return 2;
  }
  std::unique_ptr<xcb_connection_t, ConnectionClose> connection(xcb_connect(nullptr, nullptr));
  if (xcb_connection_has_error(connection.get()) != 0) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  SharedSegment segment(connection.get(), kFrameBytes);
  double grabMs = 0, writeMs = 0;
  if (!segment.ok() || !TimeGrabs(connection.get(), segment, serverPid, grabs, &grabMs)) {
    std::fprintf(stderr, "shared-memory grab failed\n");
    return 1;
  }
  const double flipMs = TimeFlips(segment.data(), grabs);
  // A frame of its own, aligned as the movie's frame buffers are.
  std::unique_ptr<uint8_t, decltype(&std::free)> frame(
      static_cast<uint8_t*>(std::aligned_alloc(4096, kFrameBytes)), &std::free);
  std::memset(frame.get(), 0x5A, kFrameBytes);
  const std::vector<iovec> whole{{frame.get(), kFrameBytes}};
  std::vector<iovec> rows;
  for (int row = kHeight - 1; row >= 0; --row) {
    rows.push_back({const_cast<uint8_t*>(segment.data()) + row * kStride, kStride});
  }
  double rowsMs = 0;
  bool direct = false;
  if (!TimeAppends(folder, whole, writes, &writeMs, &direct) ||
      !TimeAppends(folder, rows, writes, &rowsMs, &direct)) {
    std::fprintf(stderr, "cannot write into %s\n", folder.c_str());
    return 1;
  }
  double turnsMs = 0;
  if (!TimeTurns(connection.get(), segment, serverPid, folder, rows, writes, &turnsMs)) {
    std::fprintf(stderr, "cannot write into %s\n", folder.c_str());
    return 1;
  }
  std::printf(
      "grab_ms=%.3f flip_ms=%.3f write_ms=%.3f rows_ms=%.3f sum_ms=%.3f turns_ms=%.3f "
      "policy=%s\n",
      grabMs, flipMs, writeMs, rowsMs, grabMs + std::min(flipMs + writeMs, rowsMs), turnsMs,
      direct ? "direct" : "cached");
  return 0;
}
