#pragma once

// Sums over quantities and money that never fail a statement. SQLite's SUM of integers stops the
// whole statement with "integer overflow" once a group's sum leaves 64 bits, so one group of
// absurd values would fail a listing of every other group. Every SUM over quantities or money
// goes through saturating_sum, or sums as REAL where the result is a real number.

#include <string>
#include <string_view>

namespace parcelory::storage::sql {

// The sum of an integer expression over a group, held to the 64-bit range (TOTAL sums as a real
// number and never overflows); 0 for no rows or only NULLs. Exact while it stays within 2^53.
inline std::string saturating_sum(std::string_view expression) {
  return "CAST(MAX(MIN(TOTAL(" + std::string(expression) +
         "),9223372036854775807.0),-9223372036854775808.0) AS INTEGER)";
}

// The same held to the 64-bit range, but NULL for no rows or only NULLs, as SUM answers: where
// "nothing to add up" and "adds up to 0" mean different things. The values are added as real
// numbers (a value already past the range, as an integer product that SQLite made real, is held
// too); exact while the sum stays within 2^53.
inline std::string saturating_sum_or_null(std::string_view expression) {
  return "CAST(MAX(MIN(SUM(CAST((" + std::string(expression) +
         ") AS REAL)),9223372036854775807.0),-9223372036854775808.0) AS INTEGER)";
}

}  // namespace parcelory::storage::sql
