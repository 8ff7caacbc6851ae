// Feeds arbitrary bytes to the settings-file reader and checks that what it
// reads survives being written and read again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/settings/registry_key.h"
#include "platform/settings/registry_text.h"

using platform::settings::FormatRegistryText;
using platform::settings::kProgramKey;
using platform::settings::ParseRegistryText;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto first = ParseRegistryText(bytes, kProgramKey);
  const auto again = ParseRegistryText(FormatRegistryText(kProgramKey, first.values), kProgramKey);
  if (!again.keyFound || again.values.size() != first.values.size()) std::abort();
  for (std::size_t i = 0; i < first.values.size(); ++i) {
    if (again.values[i].name != first.values[i].name ||
        again.values[i].type != first.values[i].type ||
        again.values[i].data != first.values[i].data)
      std::abort();
  }
  return 0;
}
