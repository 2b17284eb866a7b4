#pragma once

// The team data package file (".velto-data"): one JSON object with the header `manifest` and the
// array `items` of business items. Reading runs, in order: the size limit, the parse (nesting
// capped), the upgrade of version-1 items that carry no customer snapshot, the strict decoding
// and the validation; the first failure ends it with the text the user sees. Writing pretty-prints
// with two spaces, every key in its fixed order.
//
// Nothing here touches the database or holds state.

#include "team/package.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace parcelory::team_exchange {

// The largest package file, as read and as written.
inline constexpr std::size_t kMaxPackageBytes = 67'108'864;
inline constexpr std::uint64_t kMaxPackageItems = 100'000;
// The deepest nesting of arrays and objects a package may hold; a real one needs three.
inline constexpr int kMaxPackageDepth = 128;

inline constexpr const char* kPackageTooLarge = "数据包超过 64MB，请缩小日期范围";

// The decoded and validated package. Throws CommandError with one of the reader's texts.
Package read_package(std::string_view bytes);

// Succeeds or throws CommandError("数据包清单无效" / "业务 ID、来源、数量或金额校验失败" / "业务字段过长").
void validate(const Package& package);

// The eleven manifest keys in writing order; a missing date bound is written as null.
json::OrderedJson to_json(const Manifest& manifest);

// The file's text: pretty-printed, no line break after the last brace. Throws
// CommandError("数据编码失败") when a text is not UTF-8.
std::string write_package(const Package& package);

// "ITEM-" and eight lower-case hex digits: 32-bit FNV-1a over the UTF-16 code units of the four
// origin parts joined by U+001F. Earlier versions identified items this way; it is only accepted.
std::string legacy_item_id(const BusinessItem& item);

}  // namespace parcelory::team_exchange
