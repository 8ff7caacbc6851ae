/*
 * Moves values between a page's controls and the settings store. The store's own field is handed
 * to the exchange or written straight after it, so a save changes the setting at once and no page
 * has to copy anything.
 */
#include "app/pages/setting_exchange.h"

#include <algorithm>
#include <cstdint>

#include "app/settings_store.h"

namespace glimmerbox {

void ExchangeNumber(platform::ui::DataExchange& dx, int editId, const Setting& setting) {
  std::uint32_t& field = Settings().Number(setting);
  dx.UInt(editId, field);
  // Runs after UInt, so that on a save the limits are applied to the number just read.
  dx.Range(editId, field, setting.min, setting.max);
}

void ExchangeText(platform::ui::DataExchange& dx, int editId, const Setting& setting) {
  dx.Text(editId, Settings().Text(setting));
}

// Boxes and radio groups exchange ints; the file holds the same bits unsigned.
void ExchangeCheck(platform::ui::DataExchange& dx, int boxId, const Setting& setting) {
  std::uint32_t& field = Settings().Number(setting);
  int value = static_cast<int>(field);
  dx.Check(boxId, value);
  field = static_cast<std::uint32_t>(value);
}

void ExchangeHotKey(platform::ui::DataExchange& dx, int boxId, const Setting& setting) {
  dx.HotKey(boxId, Settings().Text(setting));
}

void ExchangeRadio(platform::ui::DataExchange& dx, int firstId, const Setting& setting) {
  std::uint32_t& field = Settings().Number(setting);
  // The casts keep the bits: a group with no button checked gives -1, which is stored as
  // 4294967295 and comes back here as -1.
  int value = static_cast<int>(field);
  dx.Radio(firstId, value);
  field = static_cast<std::uint32_t>(value);
}

void ExchangeChoice(platform::ui::DataExchange& dx, int listId,
                    const std::vector<std::string>& values, const Setting& setting) {
  std::string& field = Settings().Text(setting);
  const auto found = std::find(values.begin(), values.end(), field);
  int index = found == values.end() ? 0 : static_cast<int>(found - values.begin());
  dx.ComboIndex(listId, index);
  // Only a save that has not failed, with an index inside the list, changes the setting. Showing
  // an unknown text as item 0 leaves the stored text alone.
  if (dx.saving() && !dx.failed() && index >= 0 && static_cast<size_t>(index) < values.size()) {
    field = values[static_cast<size_t>(index)];
  }
}

}  // namespace glimmerbox
