#pragma once

#include <cstdint>
#include <vector>

namespace platform {

// Rows [top, top + count) of a picture, counted from its top row.
struct RowSpan {
  int top = 0;
  int count = 0;
};

// Which rows of a picture differ from an earlier picture of the same source,
// so that what was made from the earlier one can be kept for the other rows.
// `picture` numbers this picture and `since` the earlier one; 0 in either
// means not known, and then every row counts as changed.
struct ChangedRows {
  uint64_t picture = 0;
  uint64_t since = 0;
  std::vector<RowSpan> spans;
};

}  // namespace platform
