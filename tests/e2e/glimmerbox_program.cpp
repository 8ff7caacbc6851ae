#include "e2e/glimmerbox_program.h"

#include <QRect>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "platform/ui/dialog_units.h"

namespace e2e {

testsupport::DesktopOptions EndToEndDesktop() {
  testsupport::DesktopOptions options;
  options.width = kDesktopWidth;
  options.height = kDesktopHeight;
  options.depth = 24;
  options.windowManager = true;
  return options;
}

}  // namespace e2e

// Every program that links e2e_support runs on the end-to-end desktop.
testsupport::DesktopOptions testsupport::DesktopOfThisProgram(int, char**) {
  return e2e::EndToEndDesktop();
}

namespace e2e {

Glimmerbox::Glimmerbox(const std::map<std::string, std::string>& settings,
                       const std::map<std::string, std::string>& extraEnvironment,
                       Desktop& desktop_)
    : desktop(desktop_) {
  const std::filesystem::path config = dir / "config";
  std::filesystem::create_directories(config / "Quillfen");
  if (!settings.empty()) {
    std::ofstream file(SettingsFile());
    file << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Quillfen\\Glimmerbox]\n";
    for (const auto& [name, value] : settings) file << '"' << name << "\"=" << value << '\n';
  }
  std::map<std::string, std::string> env = {
      {"DISPLAY", desktop_.display()},
      {"XDG_CONFIG_HOME", config.string()},
      // No session bus: a test run must not depend on one being there or not.
      {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
      {"QT_QPA_PLATFORM", "xcb"},
      // In a sanitizer build: the session bus library keeps a buffer to the
      // end of the process.
      {"LSAN_OPTIONS", "suppressions=" GLIMMERBOX_LSAN_SUPPRESSIONS},
  };
  for (const auto& [name, value] : extraEnvironment) env[name] = value;
  // GLIMMERBOX_E2E_PROGRAM runs the tests against another build of the program.
  const char* other = std::getenv("GLIMMERBOX_E2E_PROGRAM");
  const std::string program = other != nullptr && *other != '\0' ? other : GLIMMERBOX_PROGRAM;
  process = std::make_unique<testsupport::ChildProcess>(
      std::vector<std::string>{program}, env,
      testsupport::ChildOutput::File((dir / "output.txt").string()));
}

Glimmerbox::~Glimmerbox() { process->Stop(std::chrono::seconds(10)); }

std::filesystem::path Glimmerbox::SettingsFile() const {
  return dir / "config" / "Quillfen" / "Glimmerbox.reg";
}

std::string Glimmerbox::Output() const {
  std::ifstream file(dir / "output.txt");
  return std::string(std::istreambuf_iterator<char>(file), {});
}

bool Glimmerbox::HasOpen(const std::filesystem::path& file) const {
  std::error_code error;
  const std::filesystem::path wanted = std::filesystem::weakly_canonical(file, error);
  const std::filesystem::path fds = "/proc/" + std::to_string(pid()) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
    // A descriptor closed while we look reads as no link.
    if (std::filesystem::read_symlink(entry.path(), error) == wanted) return true;
  }
  return false;
}

bool Glimmerbox::WaitForExit(std::chrono::milliseconds limit, int* status) {
  return process->WaitForExit(limit, status);
}

bool Glimmerbox::WaitForWindows() {
  // `framed`: a window with the window manager's frame, as the main window is;
  // the program's icon in an X11 panel's tray, frameless, bears its name too.
  auto find = [&](const std::string& title, bool framed, xcb_window_t* out) {
    for (xcb_window_t w : desktop.FindWindows("", title)) {
      if (!desktop.IsViewable(w)) continue;
      // Only a window of this program: its _NET_WM_PID is ours.
      const std::vector<uint32_t> pid = desktop.Property32(w, "_NET_WM_PID");
      if (!pid.empty() && static_cast<pid_t>(pid[0]) != process->pid()) continue;
      bool frameless = false;
      for (const std::string& type : desktop.AtomListProperty(w, "_NET_WM_WINDOW_TYPE")) {
        frameless = frameless || type == "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE";
      }
      if (framed && frameless) continue;
      *out = w;
      return true;
    }
    return false;
  };
  // The first start on a fresh machine may build font caches: a generous bound.
  return WaitUntil(
             [&] {
               if (!Running()) return true;
               return find("Glimmerbox", true, &mainWindow_) &&
                      find("Display Capture Window", false, &captureWindow_);
             },
             std::chrono::seconds(60)) &&
         Running();
}

Rect DialogUnitsToPixels(const Rect& du) {
  const QRect r =
      platform::ui::DialogUnitsToPixels(QRect(du.x, du.y, du.width, du.height),
                                        platform::ui::BaseUnitsOf(platform::ui::DialogFont()));
  return Rect{r.x(), r.y(), r.width(), r.height()};
}

}  // namespace e2e
