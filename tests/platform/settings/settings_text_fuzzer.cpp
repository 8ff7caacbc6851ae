// Feeds arbitrary bytes to the settings-file reader and checks that what it
// reads survives being written and read again unchanged, with or without the
// rest of the file around it, and that writing the file again changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/settings/registry_key.h"
#include "platform/settings/registry_text.h"

namespace {

using platform::settings::FormatRegistryText;
using platform::settings::kProgramKey;
using platform::settings::ParsedKey;
using platform::settings::ParseRegistryText;

void ExpectSameValues(const ParsedKey& a, const ParsedKey& b) {
  if (!b.keyFound || a.values.size() != b.values.size()) std::abort();
  for (std::size_t i = 0; i < a.values.size(); ++i) {
    if (a.values[i].name != b.values[i].name || a.values[i].type != b.values[i].type ||
        a.values[i].data != b.values[i].data)
      std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const ParsedKey first = ParseRegistryText(bytes, kProgramKey);
  ExpectSameValues(first,
                   ParseRegistryText(FormatRegistryText(kProgramKey, first.values), kProgramKey));
  if (!first.keyFound) return 0;
  const std::string kept = FormatRegistryText(kProgramKey, first.values, &first.layout);
  const ParsedKey again = ParseRegistryText(kept, kProgramKey);
  ExpectSameValues(first, again);
  if (FormatRegistryText(kProgramKey, again.values, &again.layout) != kept) std::abort();
  return 0;
}
