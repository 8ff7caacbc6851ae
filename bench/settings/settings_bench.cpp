// Reading a settings file that holds many values: parsing alone, and opening
// the key from disk plus looking up the program's twenty-one values. Both must
// grow linearly with the number of values (compare the 25k, 50k and 100k rows).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/settings_table.h"
#include "platform/settings/registry_key.h"
#include "platform/settings/registry_text.h"

namespace {

using platform::settings::Disposition;
using platform::settings::kProgramKey;
using platform::settings::ParseRegistryText;
using platform::settings::RegistryKey;

// A file with `count` distinct values, numbers and texts in turn, and the
// program's own values last.
std::string ManyValues(std::int64_t count) {
  std::string text = "REGEDIT4\n\n[";
  text.append(kProgramKey);
  text.append("]\n");
  for (std::int64_t i = 0; i < count; ++i) {
    text += "\"Value" + std::to_string(i) + "\"=";
    text += i % 2 ? "dword:0000001e\n" : "\"/home/user/動画/" + std::to_string(i) + "\"\n";
  }
  for (const auto* setting : glimmerbox::kSettingsInFileOrder) {
    text.append("\"").append(setting->name).append("\"=dword:00000001\n");
  }
  return text;
}

void BM_ParseValues(benchmark::State& state) {
  const std::string text = ManyValues(state.range(0));
  for (auto _ : state) {
    auto parsed = ParseRegistryText(text, kProgramKey);
    benchmark::DoNotOptimize(parsed.values.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseValues)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_OpenAndLookUp(benchmark::State& state) {
  const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                     ("bench_settings_" + std::to_string(getpid()) + ".reg");
  std::ofstream(file, std::ios::binary) << ManyValues(state.range(0));
  for (auto _ : state) {
    Disposition disposition{};
    std::optional<RegistryKey> key = RegistryKey::CreateOrOpen(file, &disposition);
    std::uint32_t sum = 0;
    for (const auto* setting : glimmerbox::kSettingsInFileOrder) {
      std::uint32_t value = 0;
      std::uint32_t size = 4;
      if (key && key->Query(setting->name, nullptr, &value, &size)) sum += value;
    }
    benchmark::DoNotOptimize(sum);
  }
  std::filesystem::remove(file);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OpenAndLookUp)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
