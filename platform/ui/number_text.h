#pragma once

#include <cstdint>
#include <string_view>

namespace platform::ui {

// How a typed number is read by the data exchange: spaces and tabs may stand
// before and after one decimal number; anything else fails. Numbers past the
// type's limits are held at the limit, so that the range check reports them.
// An unsigned read takes digits only: a minus or a plus sign fails it; a
// signed read takes either sign.
bool ParseUnsignedText(std::string_view text, std::uint32_t* value);
bool ParseSignedText(std::string_view text, std::int32_t* value);

}  // namespace platform::ui
