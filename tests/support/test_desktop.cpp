/*
 * Drives a private X server for tests and reports what is on it. A Desktop starts the server,
 * opens its own xcb connection, then optionally paints the root window and starts a window
 * manager; its queries are blocking round trips over that connection, while simulated clicks and
 * keys go through xdotool. ColourWindow borrows a Desktop's connection and CounterWindow one from
 * its caller, so both must go away before that connection closes. Drawing ends with a round trip,
 * so the server has handled it when the call returns.
 */
#include "support/test_desktop.h"

#include <xcb/shape.h>
#include <xcb/xfixes.h>

#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "support/external_tool.h"
#include "support/painted_screen.h"

namespace testsupport {

namespace {

template <typename T>
struct FreeReply {
  // xcb allocates replies with malloc, so they have to go back through free rather than delete.
  void operator()(T* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply<T>>;

}  // namespace

std::string ToString(const Rect& r) {
  std::ostringstream out;
  out << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
  return out.str();
}

bool Intersects(const Rect& a, const Rect& b) {
  // The comparisons are strict, so a rectangle starting exactly at the other's right() or bottom()
  // does not intersect it.
  return a.x < b.right() && b.x < a.right() && a.y < b.bottom() && b.y < a.bottom();
}

Rect Inside(const Rect& r, int by) {
  // Shrinks from each side: 100x50+10+10 by 5 becomes 90x40+15+15. A negative amount grows the
  // rectangle instead.
  return Rect{r.x + by, r.y + by, r.width - 2 * by, r.height - 2 * by};
}

int Pixels::Count(const std::function<bool(uint32_t)>& match, Rect* bounds) const {
  // The box starts inside out, so the first match sets all four edges. Matching is done in
  // coordinates relative to area, but bounds comes back with the area's origin added: with area at
  // (100, 50), matches at x 3 to 5 in row 2 give 3x1+103+52.
  int count = 0, left = area.width, top = area.height, right = -1, bottom = -1;
  for (int y = 0; y < area.height; ++y) {
    for (int x = 0; x < area.width; ++x) {
      if (!match(at(x, y))) continue;
      ++count;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (bounds != nullptr) {
    *bounds =
        count == 0 ? Rect{} : Rect{area.x + left, area.y + top, right - left + 1, bottom - top + 1};
  }
  return count;
}

bool Pixels::SavePng(const std::filesystem::path& file) const {
  QImage image(area.width, area.height, QImage::Format_RGB32);
  for (int y = 0; y < area.height; ++y) {
    // Rows are copied one by one because QImage decides where each of its scan lines starts.
    std::memcpy(image.scanLine(y), &rgb[static_cast<size_t>(y) * area.width],
                static_cast<size_t>(area.width) * 4);
  }
  return image.save(QString::fromStdString(file.string()), "PNG");
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // The condition is tested before the clock, so it runs at least once even with a zero limit,
    // and once more after the last sleep.
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// --- Desktop ---------------------------------------------------------------

Desktop::Desktop(const DesktopOptions& options)
    : options_(options), server(options.width, options.height, options.depth, options.display) {
  if (!server.ok()) return;
  connection_ = xcb_connect(display().c_str(), nullptr);
  if (xcb_connection_has_error(connection_)) return;
  root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  // Painting comes first and is complete before the window manager starts. If it fails, the window
  // manager is not started at all.
  ok_ =
      (!options.painted || PaintRootPicture()) && (!options.windowManager || StartWindowManager());
}

Desktop::~Desktop() {
  // The server is a member and outlives this body, so the window manager can quit while its
  // display still exists.
  if (windowManager) windowManager->Stop(std::chrono::seconds(10));
  if (connection_ != nullptr) xcb_disconnect(connection_);
}

void Desktop::UseForThisProcess() const {
  // These change the environment of the whole process, so they have to be set before Qt or another
  // X client in it reads them.
  setenv("DISPLAY", display().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  // No session bus: a test run must not depend on one being there or not, and
  // Qt's failed attempt to reach one leaks inside libdbus.
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

bool Desktop::PaintRootPicture() {
  const int width = options_.width, height = options_.height, depth = options_.depth;
  // Bytes per pixel by depth: 24 gives 4, 16 gives 2 and 8 gives 1.
  const int bytesPerPixel = depth > 16 ? 4 : depth > 8 ? 2 : 1;
  const xcb_pixmap_t pixmap = xcb_generate_id(connection_);
  xcb_create_pixmap(connection_, static_cast<uint8_t>(depth), pixmap, root_,
                    static_cast<uint16_t>(width), static_cast<uint16_t>(height));
  const xcb_gcontext_t gc = xcb_generate_id(connection_);
  xcb_create_gc(connection_, gc, pixmap, 0, nullptr);
  // Strips small enough for any request size limit.
  constexpr int kStripRows = 16;
  // A 640 pixel wide desktop at depth 24 needs 640 * 4 * 16 = 40960 bytes per strip. The buffer is
  // reused, and the last strip sends fewer rows when the height is not a multiple of 16.
  std::vector<uint8_t> strip(static_cast<size_t>(width) * bytesPerPixel * kStripRows);
  for (int top = 0; top < height; top += kStripRows) {
    const int rows = std::min(kStripRows, height - top);
    for (int y = top; y < top + rows; ++y) {
      for (int x = 0; x < width; ++x) {
        const uint32_t v = ScreenValue(depth, x, y);
        std::memcpy(&strip[(static_cast<size_t>(y - top) * width + x) * bytesPerPixel], &v,
                    bytesPerPixel);
      }
    }
    xcb_put_image(
        connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, static_cast<uint16_t>(width),
        static_cast<uint16_t>(rows), 0, static_cast<int16_t>(top), 0, static_cast<uint8_t>(depth),
        static_cast<uint32_t>(static_cast<size_t>(width) * bytesPerPixel * rows), strip.data());
  }
  // As the background, the picture is redrawn by the server wherever the root window is uncovered
  // again. Setting it paints nothing yet; the clear below does, its zero size meaning the whole
  // window.
  xcb_change_window_attributes(connection_, root_, XCB_CW_BACK_PIXMAP, &pixmap);
  xcb_clear_area(connection_, 0, root_, 0, 0, 0, 0);
  xcb_free_gc(connection_, gc);
  // The server keeps the background alive for as long as the window uses it, so our own name for
  // the pixmap can go.
  xcb_free_pixmap(connection_, pixmap);
  Sync();
  return xcb_connection_has_error(connection_) == 0;
}

bool Desktop::StartWindowManager() {
  // DISPLAY is handed to the child explicitly, so this works whether or not UseForThisProcess was
  // called.
  windowManager = std::make_unique<ChildProcess>(
      std::vector<std::string>{"openbox", "--sm-disable"},
      std::map<std::string, std::string>{{"DISPLAY", display()}}, ChildOutput::Nowhere());
  if (!windowManager->started()) return false;
  // The window manager is up once it names itself on the root window.
  return WaitUntil([this] { return !Property32(root_, "_NET_SUPPORTING_WM_CHECK").empty(); });
}

void Desktop::Sync() {
  // The answer itself is of no interest. The server handles one client's requests in order, so
  // once this reply arrives, everything sent earlier on this connection has been processed.
  free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

xcb_atom_t Desktop::Atom(const std::string& name) {
  auto found = atoms.find(name);
  // An atom keeps its number for the life of the server, so one round trip per name is enough. A
  // failed lookup is remembered too, as XCB_ATOM_NONE.
  if (found != atoms.end()) return found->second;
  Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      connection_,
      xcb_intern_atom(connection_, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr));
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  atoms[name] = atom;
  return atom;
}

std::string Desktop::AtomName(xcb_atom_t atom) {
  Reply<xcb_get_atom_name_reply_t> reply(
      xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, atom), nullptr));
  if (!reply) return {};
  return std::string(xcb_get_atom_name_name(reply.get()),
                     static_cast<size_t>(xcb_get_atom_name_name_length(reply.get())));
}

std::string Desktop::TextProperty(xcb_window_t window, const std::string& name) {
  Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      connection_,
      xcb_get_property(connection_, 0, window, Atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 4096),
      nullptr));
  // A missing property has format 0 and so gives an empty string, as does one that is not made of
  // bytes. The length limit in the request counts 4-byte units, so up to 16384 bytes are read.
  if (!reply || reply->format != 8) return {};
  std::string text(static_cast<const char*>(xcb_get_property_value(reply.get())),
                   static_cast<size_t>(xcb_get_property_value_length(reply.get())));
  while (!text.empty() && text.back() == '\0') text.pop_back();
  // Inner NULs separate the parts of a list and become newlines: "xterm\0XTerm\0" turns into
  // "xterm\nXTerm". FindWindows relies on this to split the class.
  for (char& c : text) {
    if (c == '\0') c = '\n';
  }
  return text;
}

std::vector<uint32_t> Desktop::Property32(xcb_window_t window, const std::string& name) {
  Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      connection_,
      xcb_get_property(connection_, 0, window, Atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 4096),
      nullptr));
  // A missing property also ends up here and gives an empty list, which StartWindowManager reads
  // as not ready yet.
  if (!reply || reply->format != 32) return {};
  const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
  // The value length is in bytes, hence the division by 4.
  return std::vector<uint32_t>(values, values + xcb_get_property_value_length(reply.get()) / 4);
}

std::vector<std::string> Desktop::AtomListProperty(xcb_window_t window, const std::string& name) {
  std::vector<std::string> names;
  for (uint32_t atom : Property32(window, name)) names.push_back(AtomName(atom));
  return names;
}

std::string Desktop::WmClass(xcb_window_t window) { return TextProperty(window, "WM_CLASS"); }

std::string Desktop::Title(xcb_window_t window) {
  // The UTF-8 title set by newer programs wins; WM_NAME is the fallback for windows without one.
  std::string title = TextProperty(window, "_NET_WM_NAME");
  return title.empty() ? TextProperty(window, "WM_NAME") : title;
}

std::vector<xcb_window_t> Desktop::FindWindows(const std::string& wmClass,
                                               const std::string& title) {
  std::vector<xcb_window_t> found;
  // Walks the whole window tree with an explicit stack, because a window manager moves program
  // windows into frames of its own and they are then no longer children of the root.
  std::vector<xcb_window_t> pending{root_};
  while (!pending.empty()) {
    const xcb_window_t parent = pending.back();
    pending.pop_back();
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, parent), nullptr));
    // A window may disappear between being listed and being asked about; its branch is then
    // skipped.
    if (!tree) continue;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
      const xcb_window_t w = children[i];
      // Queued before the filters, so children are searched even when the window itself does not
      // match.
      pending.push_back(w);
      const std::string cls = WmClass(w);
      // Windows without a class are left out even when both filters are empty. An empty filter
      // otherwise accepts everything.
      if (cls.empty()) continue;
      // Takes the part after the newline, "XTerm" from "xterm\nXTerm". Without a newline, npos + 1
      // wraps to 0 and the whole text is used.
      const std::string classPart = cls.substr(cls.find('\n') + 1);
      if (!wmClass.empty() && classPart != wmClass) continue;
      if (!title.empty() && Title(w) != title) continue;
      found.push_back(w);
    }
  }
  return found;
}

xcb_window_t Desktop::WaitForWindow(const std::string& wmClass, const std::string& title) {
  // Stays 0 when no matching window becomes viewable in time, so callers can test for that.
  xcb_window_t window = 0;
  WaitUntil([&] {
    for (xcb_window_t w : FindWindows(wmClass, title)) {
      if (IsViewable(w)) {
        window = w;
        return true;
      }
    }
    return false;
  });
  return window;
}

bool Desktop::IsViewable(xcb_window_t window) {
  Reply<xcb_get_window_attributes_reply_t> reply(xcb_get_window_attributes_reply(
      connection_, xcb_get_window_attributes(connection_, window), nullptr));
  // Viewable means that the window and all its ancestors are mapped; a mapped window inside an
  // unmapped frame does not count.
  return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

Rect Desktop::RootGeometry(xcb_window_t window) {
  Reply<xcb_get_geometry_reply_t> geometry(
      xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
  // The position in the geometry reply is relative to the parent, possibly a window manager's
  // frame. Translating the window's own (0, 0) gives the place on the screen; only the size is
  // taken from the geometry.
  Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
      connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0), nullptr));
  if (!geometry || !origin) return {};
  return Rect{origin->dst_x, origin->dst_y, geometry->width, geometry->height};
}

Rect Desktop::ShapeHole(xcb_window_t window) {
  const Rect outer = RootGeometry(window);
  Reply<xcb_shape_get_rectangles_reply_t> shape(xcb_shape_get_rectangles_reply(
      connection_, xcb_shape_get_rectangles(connection_, window, XCB_SHAPE_SK_BOUNDING), nullptr));
  if (!shape || outer.width <= 0 || outer.height <= 0) return {};
  // Marks each pixel that the shape covers, then takes the box around the rest. A 100x80 window at
  // (20, 30) with a solid border of 10 gives 80x60+30+40. Uncovered pixels at the outer edge, such
  // as cut corners, would stretch the box too.
  std::vector<bool> covered(static_cast<size_t>(outer.width) * outer.height, false);
  const xcb_rectangle_t* r = xcb_shape_get_rectangles_rectangles(shape.get());
  for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(shape.get()); ++i) {
    // Shape rectangles may reach beyond the window, so they are clipped to keep the index inside
    // the map.
    for (int y = std::max(0, int{r[i].y}); y < std::min(outer.height, r[i].y + r[i].height); ++y) {
      for (int x = std::max(0, int{r[i].x}); x < std::min(outer.width, r[i].x + r[i].width); ++x) {
        covered[static_cast<size_t>(y) * outer.width + x] = true;
      }
    }
  }
  int left = outer.width, top = outer.height, right = -1, bottom = -1;
  for (int y = 0; y < outer.height; ++y) {
    for (int x = 0; x < outer.width; ++x) {
      if (covered[static_cast<size_t>(y) * outer.width + x]) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  // Nothing uncovered means there is no hole, and the result is an empty rectangle.
  if (right < 0) return {};
  return Rect{outer.x + left, outer.y + top, right - left + 1, bottom - top + 1};
}

bool Desktop::ShapeContains(xcb_window_t window, int x, int y) {
  Reply<xcb_shape_get_rectangles_reply_t> shape(xcb_shape_get_rectangles_reply(
      connection_, xcb_shape_get_rectangles(connection_, window, XCB_SHAPE_SK_BOUNDING), nullptr));
  if (!shape) return false;
  const xcb_rectangle_t* r = xcb_shape_get_rectangles_rectangles(shape.get());
  for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(shape.get()); ++i) {
    // Shape rectangles count from the window's own origin, so x and y must be window coordinates,
    // not screen ones.
    if (Rect{r[i].x, r[i].y, r[i].width, r[i].height}.Contains(x, y)) return true;
  }
  return false;
}

xcb_window_t Desktop::TopLevelOf(xcb_window_t window) {
  for (;;) {
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr));
    // Stops at the child of the root, which is the frame if a window manager has put the window
    // into one. If a query fails, the last window reached is returned.
    if (!tree || tree->parent == root_ || tree->parent == XCB_WINDOW_NONE) return window;
    window = tree->parent;
  }
}

Pixels Desktop::ReadScreen(const Rect& area) {
  Pixels pixels;
  pixels.area = area;
  pixels.rgb.assign(static_cast<size_t>(area.width) * area.height, 0);
  // Row bands keep each reply well under the request size limit.
  const int band = std::max(1, (1 << 20) / std::max(1, area.width));
  for (int top = 0; top < area.height; top += band) {
    const int rows = std::min(band, area.height - top);
    Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(
        connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<int16_t>(area.x),
                      static_cast<int16_t>(area.y + top), static_cast<uint16_t>(area.width),
                      static_cast<uint16_t>(rows), ~0u),
        nullptr));
    // A band the server refuses, for instance because it reaches off the screen, stays at the
    // zeros assigned above and reads as black.
    if (!image) continue;
    const auto* data = reinterpret_cast<const uint32_t*>(xcb_get_image_data(image.get()));
    // Depth 24 comes as 32-bit pixels with no row padding.
    for (int i = 0; i < rows * area.width; ++i) {
      // The top byte means nothing at depth 24, so it is masked off to let pixels compare equal to
      // plain 0xRRGGBB values.
      pixels.rgb[static_cast<size_t>(top) * area.width + i] = data[i] & 0xFFFFFF;
    }
  }
  return pixels;
}

bool Desktop::WarpPointer(int x, int y) {
  xcb_warp_pointer(connection_, XCB_NONE, root_, 0, 0, 0, 0, static_cast<int16_t>(x),
                   static_cast<int16_t>(y));
  // Makes sure the server has moved the pointer before the caller looks at the result.
  Sync();
  return xcb_connection_has_error(connection_) == 0;
}

xcb_window_t Desktop::WindowUnderPointer() {
  Reply<xcb_query_pointer_reply_t> reply(
      xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr));
  // The child is a direct child of the root, so with a window manager running this is the frame
  // rather than the program's window. 0 means bare root, or no reply.
  return reply ? reply->child : 0;
}

std::vector<uint32_t> Desktop::CursorImage() {
  // The extension answers only a client that said which version it speaks.
  Reply<xcb_xfixes_query_version_reply_t> version(xcb_xfixes_query_version_reply(
      connection_, xcb_xfixes_query_version(connection_, 4, 0), nullptr));
  if (!version) return {};
  Reply<xcb_xfixes_get_cursor_image_reply_t> image(xcb_xfixes_get_cursor_image_reply(
      connection_, xcb_xfixes_get_cursor_image(connection_), nullptr));
  if (!image) return {};
  const uint32_t* pixels = xcb_xfixes_get_cursor_image_cursor_image(image.get());
  // Size and hotspot come before the pixels, so comparing two results also notices a moved
  // hotspot. A 24x24 cursor gives 4 + 576 = 580 values.
  std::vector<uint32_t> result{image->width, image->height, image->xhot, image->yhot};
  result.insert(result.end(), pixels,
                pixels + xcb_xfixes_get_cursor_image_cursor_image_length(image.get()));
  return result;
}

uint16_t Desktop::HeldKeysAndButtons() {
  Reply<xcb_query_pointer_reply_t> reply(
      xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr));
  // Modifier keys and pointer buttons share this one mask; 0 means none are held, or no reply
  // came.
  return reply ? reply->mask : 0;
}

bool Desktop::Xdotool(const std::vector<std::string>& args) {
  // On this desktop, whichever display this process itself uses.
  std::vector<std::string> argv{"env", "DISPLAY=" + display(), "xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunTool(argv).exitCode == 0;
}

bool Desktop::Click(int x, int y, int button) {
  const std::string clicks[] = {"click", std::to_string(button)};
  // xdotool's --sync waits for the pointer to move, which it never does when
  // it is already there (a second start of a program at the same place).
  Reply<xcb_query_pointer_reply_t> pointer(
      xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr));
  // When the pointer is already in place the move is left out and just the click is sent.
  if (pointer && pointer->root_x == x && pointer->root_y == y) {
    return Xdotool({clicks[0], clicks[1]});
  }
  return Xdotool(
      {"mousemove", "--sync", std::to_string(x), std::to_string(y), clicks[0], clicks[1]});
}

bool Desktop::Key(const std::string& keys) { return Xdotool({"key", keys}); }

// --- ColourWindow ----------------------------------------------------------

ColourWindow::ColourWindow(Desktop& desktop_, const Rect& area, uint32_t rgb)
    : ColourWindow(desktop_, area, [rgb](int, int) { return rgb; }) {}

ColourWindow::ColourWindow(Desktop& desktop_, const Rect& area, Paint paint) : desktop(desktop_) {
  xcb_connection_t* c = desktop.connection();
  window = xcb_generate_id(c);
  // The values must follow the bit order of the mask, background pixel before override-redirect.
  // Override-redirect keeps the window manager from framing or moving the window, so area is
  // exactly where it appears.
  const uint32_t values[] = {0, 1};  // background pixel, override-redirect
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, desktop.root(), static_cast<int16_t>(area.x),
                    static_cast<int16_t>(area.y), static_cast<uint16_t>(area.width),
                    static_cast<uint16_t>(area.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  // The picture is the window's background, so the server repaints it itself.
  const xcb_pixmap_t pixmap = xcb_generate_id(c);
  // The depth is fixed at 24 while the window copies its parent's, and X demands that a background
  // pixmap match its window. The desktop therefore has to be of depth 24.
  xcb_create_pixmap(c, 24, pixmap, window, static_cast<uint16_t>(area.width),
                    static_cast<uint16_t>(area.height));
  const xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, pixmap, 0, nullptr);
  // Limits one request to about 1 MB: a width of 640 gives bands of 409 rows. The width must not
  // be 0.
  const int band = std::max(1, (1 << 18) / area.width);
  std::vector<uint32_t> rows;
  for (int top = 0; top < area.height; top += band) {
    const int count = std::min(band, area.height - top);
    rows.resize(static_cast<size_t>(count) * area.width);
    for (int y = 0; y < count; ++y) {
      for (int x = 0; x < area.width; ++x) {
        // paint gets coordinates within the window, with top added so that they run on across
        // bands.
        rows[static_cast<size_t>(y) * area.width + x] = paint(x, top + y);
      }
    }
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, static_cast<uint16_t>(area.width),
                  static_cast<uint16_t>(count), 0, static_cast<int16_t>(top), 0, 24,
                  static_cast<uint32_t>(rows.size() * 4),
                  reinterpret_cast<const uint8_t*>(rows.data()));
  }
  // Set before mapping, so the window shows its picture from the moment it appears.
  xcb_change_window_attributes(c, window, XCB_CW_BACK_PIXMAP, &pixmap);
  xcb_free_gc(c, gc);
  xcb_free_pixmap(c, pixmap);
  xcb_map_window(c, window);
  desktop.Sync();
}

void ColourWindow::Lower() {
  const uint32_t below = XCB_STACK_MODE_BELOW;
  // With no sibling named, this puts the window beneath all its siblings.
  xcb_configure_window(desktop.connection(), window, XCB_CONFIG_WINDOW_STACK_MODE, &below);
  desktop.Sync();
}

ColourWindow::~ColourWindow() {
  xcb_destroy_window(desktop.connection(), window);
  desktop.Sync();
}

// --- CounterWindow ---------------------------------------------------------

CounterWindow::CounterWindow(xcb_connection_t* connection_, const Rect& area)
    : connection(connection_), window(xcb_generate_id(connection_)) {
  // Asks the connection for the root itself, so that no Desktop is needed, just a connection that
  // stays open longer than this window.
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  const uint32_t values[] = {0, 1};  // background pixel, override-redirect
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, root, static_cast<int16_t>(area.x),
                    static_cast<int16_t>(area.y), static_cast<uint16_t>(area.width),
                    static_cast<uint16_t>(area.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_map_window(connection, window);
  Show(0);
}

CounterWindow::~CounterWindow() {
  xcb_destroy_window(connection, window);
  // xcb buffers requests, so without the flush the window could stay until something else is sent.
  // The connection belongs to the caller and is left open.
  xcb_flush(connection);
}

void CounterWindow::Show(uint32_t value) {
  // The number itself is the pixel value, so reading a pixel of the window gives it back. A new
  // background does not repaint what is already shown; the clear below does.
  xcb_change_window_attributes(connection, window, XCB_CW_BACK_PIXEL, &value);
  xcb_clear_area(connection, 0, window, 0, 0, 0, 0);
  // Waits for the server, so the new value has been drawn by the time this returns.
  free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

}  // namespace testsupport
