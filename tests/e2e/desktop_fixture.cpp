/*
 * Runs a program on a private X server and lets a test watch it from outside. The main function
 * starts a Desktop (Xvfb, an xcb connection, then openbox), publishes it through theDesktop and
 * exports DISPLAY before the toolkit and the tests start. Window and pixel queries are blocking
 * round trips on that one connection, and a failed reply becomes a fallback value such as an empty
 * list, so code polling through WaitUntil can simply ask again. ColourWindow draws over the same
 * connection, while the program and xdotool are separate processes; drawing therefore ends in
 * Sync, so that they see it too. Processes started by Spawn are reaped by the object that started
 * them.
 */
#include "e2e/desktop_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/shape.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/ui/dialog_units.h"
#include "xvfb_server.h"

extern char** environ;

namespace e2e {

namespace {

// xcb hands out replies allocated with malloc, so they must go back through free, not delete. A
// failed request gives a null reply, for which unique_ptr doesn't call the deleter.
template <typename T>
struct FreeReply {
  void operator()(T* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply<T>>;

// Entries about to change are dropped before the new ones are appended, because a name listed
// twice would leave it to the reader which value counts. With DISPLAY=:0 inherited and a change to
// :7, the old entry is skipped and only DISPLAY=:7 reaches the child.
std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    if (changes.count(name) == 0) env.push_back(entry);
  }
  for (const auto& [name, value] : changes) env.push_back(name + "=" + value);
  return env;
}

// Starts args[0], looked up in PATH when it has no slash, and returns its pid, or -1 when it could
// not be started. args must not be empty. The caller owns the child and has to wait for it, or it
// stays behind as a zombie.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const std::string& outputFile) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const std::string output = outputFile.empty() ? "/dev/null" : outputFile;
  // Append mode keeps what the file already holds and puts each write at its end.
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0644);
  // File actions run in the order they were added, so descriptor 1 is already the output file here
  // and stderr joins it, in one sequence with stdout.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // These arrays only point into the strings of args and env, which outlive the call. Both must
  // end in a null pointer, since no length is passed.
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  // The error comes back as the return value, not in errno, and pid is meaningful only when it is
  // 0.
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Set by main once the desktop is up and cleared before it is destroyed. TheDesktop dereferences
// it without a check, so it may be called only while the tests run, not from static initialisers.
Desktop* theDesktop = nullptr;

}  // namespace

std::string ToString(const Rect& r) {
  std::ostringstream out;
  out << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
  return out.str();
}

// Right and bottom are exclusive, so rectangles that merely touch don't intersect: with a spanning
// x 0 to 10 and b starting at x 10, the test 10 < 10 fails.
bool Intersects(const Rect& a, const Rect& b) {
  return a.x < b.right() && b.x < a.right() && a.y < b.bottom() && b.y < a.bottom();
}

// The border comes off both sides, hence twice `by`: {10, 10, 100, 50} less 5 is {15, 15, 90, 40}.
// Nothing is clamped, so a width of 8 less 5 becomes -2; keep `by` to at most half the smaller
// side.
Rect Inside(const Rect& r, int by) {
  return Rect{r.x + by, r.y + by, r.width - 2 * by, r.height - 2 * by};
}

int Pixels::Count(const std::function<bool(uint32_t)>& match, Rect* bounds) const {
  // The bounds start inside out, so the first match sets all four sides. They are inclusive, hence
  // the + 1 for the size. With the area at (100, 50) and matches at (3, 4) and (7, 4), the result
  // is {103, 54, 5, 1}.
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
  // Format_RGB32 takes four bytes a pixel and ignores the top one, so the 0xRRGGBB values can be
  // copied unconverted. Going row by row through scanLine leaves the row stride to QImage.
  QImage image(area.width, area.height, QImage::Format_RGB32);
  for (int y = 0; y < area.height; ++y) {
    std::memcpy(image.scanLine(y), &rgb[static_cast<size_t>(y) * area.width],
                static_cast<size_t>(area.width) * 4);
  }
  return image.save(QString::fromStdString(file.string()), "PNG");
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  // The steady clock keeps the limit right even if the system time is changed meanwhile.
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // The condition is tested before the clock, so it runs at least once even with a zero limit.
    // The wait can exceed the limit by one pause and the time `done` itself takes.
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// --- Desktop ---------------------------------------------------------------

struct Desktop::Server {
  // Depth 24 is relied on elsewhere: ReadScreen and ColourWindow both treat a pixel as 32 bits
  // holding 0xRRGGBB.
  screentest::XvfbServer xvfb{Desktop::kWidth, Desktop::kHeight, 24};
};

// Each step needs the one before it, and an early return leaves ok_ false. The destructor copes
// with every such half-built state, because wmPid_ and connection_ keep their initial values until
// their step is reached.
Desktop::Desktop() : server_(std::make_unique<Server>()) {
  if (!server_->xvfb.ok()) return;
  connection_ = xcb_connect(display().c_str(), nullptr);
  // xcb_connect returns an object even when it fails, so the error has to be asked for, and the
  // object still has to be disconnected.
  if (xcb_connection_has_error(connection_)) return;
  root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  ok_ = StartWindowManager();
}

// openbox is stopped and the connection closed while the X server still runs; server_ is a member,
// so it goes only after this body.
Desktop::~Desktop() {
  if (wmPid_ > 0) {
    kill(wmPid_, SIGTERM);
    waitpid(wmPid_, nullptr, 0);
  }
  if (connection_ != nullptr) xcb_disconnect(connection_);
}

const std::string& Desktop::display() const { return server_->xvfb.display(); }

bool Desktop::StartWindowManager() {
  // DISPLAY is passed explicitly because main exports it only after this constructor has finished.
  // The pid is stored before the wait, so openbox is stopped even if it never announces itself.
  wmPid_ = Spawn({"openbox", "--sm-disable"}, EnvironmentWith({{"DISPLAY", display()}}), "");
  if (wmPid_ <= 0) return false;
  // The window manager is up once it names itself on the root window.
  return WaitUntil([this] { return !Property32(root_, "_NET_SUPPORTING_WM_CHECK").empty(); });
}

void Desktop::Sync() {
  // The server handles one connection's requests in order, so a reply to this one shows that all
  // earlier ones were processed. The focus itself is of no interest; any cheap request with a
  // reply would do.
  free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

// Names are looked up once and cached, which holds because an atom keeps its number as long as the
// server runs. The 0 asks the server to create a missing atom, so XCB_ATOM_NONE means the request
// failed, not that the name is unknown.
xcb_atom_t Desktop::Atom(const std::string& name) {
  auto found = atoms_.find(name);
  if (found != atoms_.end()) return found->second;
  Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      connection_,
      xcb_intern_atom(connection_, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr));
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  atoms_[name] = atom;
  return atom;
}

std::string Desktop::AtomName(xcb_atom_t atom) {
  Reply<xcb_get_atom_name_reply_t> reply(
      xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, atom), nullptr));
  if (!reply) return {};
  return std::string(xcb_get_atom_name_name(reply.get()),
                     static_cast<size_t>(xcb_get_atom_name_name_length(reply.get())));
}

// Reads without deleting the property. The length 4096 counts 4-byte units, so text beyond 16384
// bytes is cut off. A missing property has format 0 and gives an empty string, just like a failed
// request.
std::string Desktop::TextProperty(xcb_window_t window, const std::string& name) {
  Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      connection_,
      xcb_get_property(connection_, 0, window, Atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 4096),
      nullptr));
  if (!reply || reply->format != 8) return {};
  std::string text(static_cast<const char*>(xcb_get_property_value(reply.get())),
                   static_cast<size_t>(xcb_get_property_value_length(reply.get())));
  while (!text.empty() && text.back() == '\0') text.pop_back();
  // Trailing NULs are gone by now, so only separators become line breaks: the WM_CLASS bytes
  // "xterm\0XTerm\0" turn into "xterm\nXTerm", without a stray break at the end.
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
  if (!reply || reply->format != 32) return {};
  const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
  // The reported length is in bytes, hence the division: a property holding one window id has
  // length 4 and gives one value.
  return std::vector<uint32_t>(values, values + xcb_get_property_value_length(reply.get()) / 4);
}

std::vector<std::string> Desktop::AtomListProperty(xcb_window_t window, const std::string& name) {
  std::vector<std::string> names;
  // An atom whose name can't be read still adds an empty string, so positions match those in the
  // property.
  for (uint32_t atom : Property32(window, name)) names.push_back(AtomName(atom));
  return names;
}

std::string Desktop::WmClass(xcb_window_t window) { return TextProperty(window, "WM_CLASS"); }

std::string Desktop::Title(xcb_window_t window) {
  std::string title = TextProperty(window, "_NET_WM_NAME");
  return title.empty() ? TextProperty(window, "WM_NAME") : title;
}

// Walks the whole tree from the root with an explicit stack. The root itself is never reported,
// and neither is a window without WM_CLASS, even when both filters are empty.
std::vector<xcb_window_t> Desktop::FindWindows(const std::string& wmClass,
                                               const std::string& title) {
  std::vector<xcb_window_t> found;
  std::vector<xcb_window_t> pending{root_};
  while (!pending.empty()) {
    const xcb_window_t parent = pending.back();
    pending.pop_back();
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, parent), nullptr));
    // Other processes may destroy a window between being listed and being asked about, so a
    // missing reply skips it instead of ending the search.
    if (!tree) continue;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
      const xcb_window_t w = children[i];
      // Queued before the filters below, because a window that doesn't match, such as a frame, may
      // still hold one that does.
      pending.push_back(w);
      const std::string cls = WmClass(w);
      if (cls.empty()) continue;
      // For "xterm\nXTerm" the break is at 5 and the class starts at 6. Without a break, npos + 1
      // wraps to 0 and the whole text is compared.
      const std::string classPart = cls.substr(cls.find('\n') + 1);
      if (!wmClass.empty() && classPart != wmClass) continue;
      if (!title.empty() && Title(w) != title) continue;
      found.push_back(w);
    }
  }
  return found;
}

// Searches afresh on each poll, since the window may not exist yet or may be replaced while
// starting. Returns 0 when WaitUntil's default limit runs out.
xcb_window_t Desktop::WaitForWindow(const std::string& wmClass, const std::string& title) {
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
  // Viewable means that the window and all its ancestors are mapped, so a mapped client in an
  // unmapped frame doesn't count. A window already destroyed gives no reply and so false.
  return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

Rect Desktop::RootGeometry(xcb_window_t window) {
  Reply<xcb_get_geometry_reply_t> geometry(
      xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
  // The position in the geometry reply is relative to the parent, which for a managed window is a
  // frame. Translating the window's own (0, 0) gives its place on the root instead.
  Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
      connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0), nullptr));
  if (!geometry || !origin) return {};
  return Rect{origin->dst_x, origin->dst_y, geometry->width, geometry->height};
}

// Marks every pixel the bounding shape covers, then takes the bounds of the unmarked ones. For a
// 100x80 window at (300, 200) whose shape leaves out columns 10 to 89 and rows 20 to 69, the
// result is {310, 220, 80, 50}. Separate gaps are merged into one rectangle around them all.
Rect Desktop::ShapeHole(xcb_window_t window) {
  const Rect outer = RootGeometry(window);
  Reply<xcb_shape_get_rectangles_reply_t> shape(xcb_shape_get_rectangles_reply(
      connection_, xcb_shape_get_rectangles(connection_, window, XCB_SHAPE_SK_BOUNDING), nullptr));
  if (!shape || outer.width <= 0 || outer.height <= 0) return {};
  std::vector<bool> covered(static_cast<size_t>(outer.width) * outer.height, false);
  const xcb_rectangle_t* r = xcb_shape_get_rectangles_rectangles(shape.get());
  for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(shape.get()); ++i) {
    // Shape rectangles may reach outside the window, so they are clipped to it; otherwise the
    // index would leave `covered`.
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
  // No pixel was left out, so there is no hole.
  if (right < 0) return {};
  return Rect{outer.x + left, outer.y + top, right - left + 1, bottom - top + 1};
}

xcb_window_t Desktop::TopLevelOf(xcb_window_t window) {
  for (;;) {
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr));
    // Stops at the child of the root. The root has no parent and is returned as is, and a failed
    // query returns the last window reached.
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
    // A band without a reply keeps the zeros set above and so reads as black. The server refuses
    // an area that reaches beyond the screen, so `area` must lie within it.
    if (!image) continue;
    const auto* data = reinterpret_cast<const uint32_t*>(xcb_get_image_data(image.get()));
    // Depth 24 comes as 32-bit pixels with no row padding.
    for (int i = 0; i < rows * area.width; ++i) {
      // The top byte carries no colour at depth 24; clearing it lets callers compare with plain
      // 0xRRGGBB values.
      pixels.rgb[static_cast<size_t>(top) * area.width + i] = data[i] & 0xFFFFFF;
    }
  }
  return pixels;
}

bool Desktop::Xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return testsupport::RunTool(argv).exitCode == 0;
}

bool Desktop::Click(int x, int y, int button) {
  // With --sync, xdotool waits for the pointer to move before it goes on to the click, so the
  // button is pressed at the new place.
  return Xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click",
                  std::to_string(button)});
}

bool Desktop::Key(const std::string& keys) { return Xdotool({"key", keys}); }

Desktop& TheDesktop() { return *theDesktop; }

// --- ColourWindow ----------------------------------------------------------

ColourWindow::ColourWindow(Desktop& desktop, const Rect& area, uint32_t rgb)
    : ColourWindow(desktop, area, [rgb](int, int) { return rgb; }) {}

// Paints the picture into a pixmap, makes that the window's background and only then maps the
// window, so it never shows unpainted. Width and height must be above zero.
ColourWindow::ColourWindow(Desktop& desktop, const Rect& area, Paint paint) : desktop_(desktop) {
  xcb_connection_t* c = desktop.connection();
  window_ = xcb_generate_id(c);
  // The values must stand in the order of their mask bits, lowest first: the background pixel,
  // then override-redirect.
  const uint32_t values[] = {0, 1};  // background pixel, override-redirect
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, desktop.root(), static_cast<int16_t>(area.x),
                    static_cast<int16_t>(area.y), static_cast<uint16_t>(area.width),
                    static_cast<uint16_t>(area.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  // The picture is the window's background, so the server repaints it itself.
  const xcb_pixmap_t pixmap = xcb_generate_id(c);
  xcb_create_pixmap(c, 24, pixmap, window_, static_cast<uint16_t>(area.width),
                    static_cast<uint16_t>(area.height));
  const xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, pixmap, 0, nullptr);
  // Sends at most 2^18 pixels, 1 MiB, in one request, so that a large picture doesn't exceed the
  // server's request limit. A width of 1920 gives bands of 136 rows.
  const int band = std::max(1, (1 << 18) / area.width);
  std::vector<uint32_t> rows;
  for (int top = 0; top < area.height; top += band) {
    const int count = std::min(band, area.height - top);
    rows.resize(static_cast<size_t>(count) * area.width);
    for (int y = 0; y < count; ++y) {
      for (int x = 0; x < area.width; ++x) {
        // `y` counts within the band, so `top` is added to give the paint function window
        // coordinates.
        rows[static_cast<size_t>(y) * area.width + x] = paint(x, top + y);
      }
    }
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, static_cast<uint16_t>(area.width),
                  static_cast<uint16_t>(count), 0, static_cast<int16_t>(top), 0, 24,
                  static_cast<uint32_t>(rows.size() * 4),
                  reinterpret_cast<const uint8_t*>(rows.data()));
  }
  // The server keeps its own hold on the background pixmap, so the id can be freed right after
  // this.
  xcb_change_window_attributes(c, window_, XCB_CW_BACK_PIXMAP, &pixmap);
  xcb_free_gc(c, gc);
  xcb_free_pixmap(c, pixmap);
  xcb_map_window(c, window_);
  desktop.Sync();
}

void ColourWindow::Lower() {
  const uint32_t below = XCB_STACK_MODE_BELOW;
  // With no sibling named, this puts the window beneath the entire stack. Being override-redirect,
  // it is moved by the server directly, without openbox having a say.
  xcb_configure_window(desktop_.connection(), window_, XCB_CONFIG_WINDOW_STACK_MODE, &below);
  desktop_.Sync();
}

ColourWindow::~ColourWindow() {
  xcb_destroy_window(desktop_.connection(), window_);
  // Without this the destroy request could still sit in the client's buffer, leaving the window on
  // screen for the next step.
  desktop_.Sync();
}

// --- Glimmerbox ------------------------------------------------------------

Glimmerbox::Glimmerbox(const std::map<std::string, std::string>& settings,
                       const std::map<std::string, std::string>& extraEnvironment) {
  const std::filesystem::path config = dir_ / "config";
  // Created even without settings, since an ofstream doesn't make missing folders.
  std::filesystem::create_directories(config / "Quillfen");
  if (!settings.empty()) {
    // The stream closes at the end of this block, so the settings are on disk before the program
    // starts. Values are written as given, so text must bring its own quotes; Name with
    // dword:00000001 becomes "Name"=dword:00000001.
    std::ofstream file(SettingsFile());
    file << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Quillfen\\Glimmerbox]\n";
    for (const auto& [name, value] : settings) file << '"' << name << "\"=" << value << '\n';
  }
  std::map<std::string, std::string> env = {
      {"DISPLAY", TheDesktop().display()},
      {"XDG_CONFIG_HOME", config.string()},
      // No session bus: a test run must not depend on one being there or not.
      {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
      {"QT_QPA_PLATFORM", "xcb"},
  };
  // Applied last, so a test can replace any of the defaults above, DISPLAY included.
  for (const auto& [name, value] : extraEnvironment) env[name] = value;
  // GLIMMERBOX_E2E_PROGRAM runs the tests against another build of the program.
  const char* other = std::getenv("GLIMMERBOX_E2E_PROGRAM");
  // A variable that is set but empty counts as unset.
  const std::string program = other != nullptr && *other != '\0' ? other : GLIMMERBOX_PROGRAM;
  pid_ = Spawn({program}, EnvironmentWith(env), (dir_ / "output.txt").string());
}

Glimmerbox::~Glimmerbox() {
  // Once the child is reaped its pid may be given to another process, so it must not be signalled
  // again.
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGTERM);
    if (!WaitForExit(std::chrono::seconds(10))) {
      // SIGKILL can't be ignored, so the wait after it may block without a limit.
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  TheDesktop().Sync();
}

std::filesystem::path Glimmerbox::SettingsFile() const {
  return dir_ / "config" / "Quillfen" / "Glimmerbox.reg";
}

std::string Glimmerbox::Output() const {
  std::ifstream file(dir_ / "output.txt");
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// Also reaps the child if it has ended, and records that in reaped_, because a second waitpid for
// the same pid would fail.
bool Glimmerbox::Running() {
  if (pid_ <= 0 || reaped_) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) reaped_ = true;
  return !reaped_;
}

bool Glimmerbox::WaitForExit(std::chrono::milliseconds limit, int* status) {
  // Without a child there is nothing to wait for; waitpid would also read -1 as any child of this
  // process.
  if (pid_ <= 0) return false;
  bool ended = reaped_;
  WaitUntil(
      [&] {
        int s = 0;
        if (!reaped_ && waitpid(pid_, &s, WNOHANG) == pid_) {
          reaped_ = true;
          if (status != nullptr) *status = s;
        }
        ended = reaped_;
        return ended;
      },
      limit);
  return ended;
}

bool Glimmerbox::WaitForWindows() {
  Desktop& desktop = TheDesktop();
  auto find = [&](const std::string& title, xcb_window_t* out) {
    for (xcb_window_t w : desktop.FindWindows("", title)) {
      if (!desktop.IsViewable(w)) continue;
      // Only a window of this program: its _NET_WM_PID is ours.
      const std::vector<uint32_t> pid = desktop.Property32(w, "_NET_WM_PID");
      // A window that carries no pid is accepted on its title alone.
      if (!pid.empty() && static_cast<pid_t>(pid[0]) != pid_) continue;
      *out = w;
      return true;
    }
    return false;
  };
  // The first start on a fresh machine may build font caches: a generous bound.
  return WaitUntil(
             [&] {
               // A dead program ends the polling at once instead of using up the whole minute; the
               // Running call after the wait then turns that into false.
               if (!Running()) return true;
               return find("Glimmerbox", &mainWindow_) &&
                      find("Display Capture Window", &captureWindow_);
             },
             std::chrono::seconds(60)) &&
         Running();
}

// Measuring the font needs the QApplication that main creates, so call this only from a running
// test.
Rect DialogUnitsToPixels(const Rect& du) {
  const QRect r =
      platform::ui::DialogUnitsToPixels(QRect(du.x, du.y, du.width, du.height),
                                        platform::ui::BaseUnitsOf(platform::ui::DialogFont()));
  return Rect{r.x(), r.y(), r.width(), r.height()};
}

}  // namespace e2e

// The test program's main: one desktop for all its tests, and a toolkit
// connection to it for measuring fonts.
int main(int argc, char** argv) {
  // Comes first because it removes the test framework's own flags from argv before QApplication
  // reads the rest.
  testing::InitGoogleTest(&argc, argv);
  // Listing the tests needs no X server, so it works where Xvfb or openbox is absent.
  if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  e2e::Desktop desktop;
  if (!desktop.ok()) {
    std::fprintf(stderr, "cannot start Xvfb with openbox\n");
    return 1;
  }
  e2e::theDesktop = &desktop;
  // xdotool and the program started by the tests find the desktop here.
  setenv("DISPLAY", desktop.display().c_str(), 1);
  // Qt reads these settings when the application object is built, so they must be in place before
  // it.
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  // Declared after the desktop and so destroyed before it: the toolkit closes its connection while
  // the X server is still there.
  QApplication app(argc, argv);
  const int result = RUN_ALL_TESTS();
  e2e::theDesktop = nullptr;
  return result;
}
