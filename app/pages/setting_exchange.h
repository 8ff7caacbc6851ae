#pragma once

#include <string>
#include <vector>

#include "app/settings_table.h"
#include "platform/ui/data_exchange.h"

namespace glimmerbox {

// Data exchange between a page's control and the setting it shows, straight
// into the settings store: the pages hold no copies of settings. Each call is
// one step of the page's exchange, in the page's order.

// A number in an edit, refused outside the setting's range.
void ExchangeNumber(platform::ui::DataExchange& dx, int editId, const Setting& setting);
// A text in an edit.
void ExchangeText(platform::ui::DataExchange& dx, int editId, const Setting& setting);
// A check box (1 checked, 0 not; see DataExchange::Check).
void ExchangeCheck(platform::ui::DataExchange& dx, int boxId, const Setting& setting);
// The index of the checked radio button of the group starting at `firstId`;
// none checked is stored as the number -1 is.
void ExchangeRadio(platform::ui::DataExchange& dx, int firstId, const Setting& setting);
// A key combination in a hot-key box, as text; empty for none.
void ExchangeHotKey(platform::ui::DataExchange& dx, int boxId, const Setting& setting);
// The item of a drop-down list whose value (`values`, one per item in order)
// a text setting holds; a text that is none of them picks the first item.
void ExchangeChoice(platform::ui::DataExchange& dx, int listId,
                    const std::vector<std::string>& values, const Setting& setting);

}  // namespace glimmerbox
