/*
 * Creates a FIFO, a folder and a device link under fixed stems, and later recognises each by that
 * stem to check that it is still the same kind of thing.
 */
#include "support/no_file_names.h"

#include <sys/stat.h>

namespace testsupport {

namespace {
constexpr char kNotAFile[] = "通常のファイルではありません (名前付きパイプやデバイスなど)。";
}  // namespace

bool NoFileName::Unchanged() const {
  const std::string stem = name.stem().string();
  if (stem == "fifo") return std::filesystem::is_fifo(name);
  if (stem == "folder") return std::filesystem::is_directory(name);
  // The link test must come first, because read_symlink throws on a path that is not a link.
  return std::filesystem::is_symlink(name) && std::filesystem::read_symlink(name) == "/dev/null";
}

std::vector<NoFileName> MakeNoFileNames(const std::filesystem::path& dir,
                                        const std::string& extension) {
  const auto fifo = dir / ("fifo" + extension);
  const auto folder = dir / ("folder" + extension);
  const auto device = dir / ("device" + extension);
  // A failed mkfifo gives an empty list, whereas the two filesystem calls below throw.
  if (mkfifo(fifo.c_str(), 0600) != 0) return {};
  std::filesystem::create_directory(folder);
  std::filesystem::create_symlink("/dev/null", device);
  return {{fifo, kNotAFile}, {folder, "同じ名前のフォルダがあります。"}, {device, kNotAFile}};
}

}  // namespace testsupport
