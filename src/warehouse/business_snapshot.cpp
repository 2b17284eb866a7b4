#include "warehouse/business_snapshot.h"

#include "common/command_error.h"
#include "platform/huge_pages.h"
#include "storage/sql.h"
#include "storage/sql_sum.h"

#include <sqlite3.h>

#include <array>
#include <charconv>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

namespace parcelory::warehouse {
namespace {

using storage::sql::Query;

constexpr const char* kUnreadableSnapshot = "无法读取本地商业快照";

// How a column becomes a JSON value; a value of another kind leaves its row out.
enum class Kind {
  Text,          // text
  OptionalText,  // text, or null
  TextOrEmpty,   // text; NULL (or no frozen order) gives ""
  Integer,       // integer
  OptionalInt,   // integer, or null
  IntOrZero,     // integer; NULL (or no frozen order) gives 0
  Int32OrZero,   // as IntOrZero, within 32 bits
};

struct Column {
  const char* sql;
  const char* key;
  Kind kind;
};

// The lines' columns in the order of the statement; `id` is made of the first and fourth.
constexpr std::array<Column, 42> kItemColumns = {{
    {"b.export_event_id", "exportEventId", Kind::Text},
    {"e.requested_at_ms", "exportedAtMs", Kind::Integer},
    {"e.file_name", "fileName", Kind::Text},
    {"b.order_index", "orderIndex", Kind::Integer},
    {"b.record_id", "recordId", Kind::Text},
    {"b.global_order_id", "globalOrderId", Kind::TextOrEmpty},
    {"b.sender_id", "senderId", Kind::Text},
    {"b.sender_customer_alias", "senderCustomerAlias", Kind::Text},
    {"b.sender_name", "senderName", Kind::Text},
    {"b.sku_id", "skuId", Kind::OptionalText},
    {"b.sku_code", "skuCode", Kind::Text},
    {"b.product_short_name", "productShortName", Kind::Text},
    {"b.spec_name", "specName", Kind::Text},
    {"b.quantity", "quantity", Kind::Integer},
    {"b.cost_price_cents", "costPriceCents", Kind::OptionalInt},
    {"b.agent_price_cents", "agentPriceCents", Kind::OptionalInt},
    {"b.retail_price_cents", "retailPriceCents", Kind::OptionalInt},
    {"b.match_status", "matchStatus", Kind::Text},
    {"b.created_at_ms", "createdAtMs", Kind::Integer},
    {"i.recipient_name", "recipientName", Kind::TextOrEmpty},
    {"i.phone", "phone", Kind::TextOrEmpty},
    {"i.province", "province", Kind::TextOrEmpty},
    {"i.city", "city", Kind::TextOrEmpty},
    {"i.district", "district", Kind::TextOrEmpty},
    {"i.township", "township", Kind::TextOrEmpty},
    {"i.detail_address", "detailAddress", Kind::TextOrEmpty},
    {"i.remark", "remark", Kind::TextOrEmpty},
    {"i.original_address", "originalAddress", Kind::TextOrEmpty},
    {"i.source_text", "sourceText", Kind::TextOrEmpty},
    {"i.confidence", "confidence", Kind::TextOrEmpty},
    {"i.sender_phone", "senderPhone", Kind::TextOrEmpty},
    {"i.sender_province", "senderProvince", Kind::TextOrEmpty},
    {"i.sender_city", "senderCity", Kind::TextOrEmpty},
    {"i.sender_district", "senderDistrict", Kind::TextOrEmpty},
    {"i.sender_township", "senderTownship", Kind::TextOrEmpty},
    {"i.sender_detail_address", "senderDetailAddress", Kind::TextOrEmpty},
    {"i.sender_address", "senderAddress", Kind::TextOrEmpty},
    {"i.imported_at_ms", "importedAtMs", Kind::IntOrZero},
    {"i.imported_timezone_offset_minutes", "importedTimezoneOffsetMinutes", Kind::Int32OrZero},
    {"b.customer_id", "customerId", Kind::TextOrEmpty},
    {"b.customer_code", "customerCode", Kind::TextOrEmpty},
    {"b.customer_name", "customerName", Kind::TextOrEmpty},
}};

// The saved-export and date conditions on the event, and the customer condition on the line, that
// both listings share. An absent bound is NULL or "" and makes its condition true, so one statement
// serves every filter.
#define SAVED_EVENT_CONDITIONS                                         \
  "e.saved_at_ms IS NOT NULL AND e.outcome IN ('success','pending') " \
  "AND (?1 IS NULL OR e.requested_at_ms>=?1) AND (?2 IS NULL OR e.requested_at_ms<?2)"
constexpr const char* kSavedExportConditions = SAVED_EVENT_CONDITIONS " AND (?3='' OR b.customer_id=?3)";

// The events whose lines are listed, in the listing's order of events.
constexpr const char* kListedEvents =
    "SELECT e.event_id,e.requested_at_ms FROM export_events e WHERE " SAVED_EVENT_CONDITIONS
    " AND (?4='' OR e.event_id=?4) ORDER BY e.requested_at_ms DESC,e.event_id DESC";
#undef SAVED_EVENT_CONDITIONS

// The lines' statement, narrowed by `narrowing` on ?5 and put in `order`.
std::string items_sql(const char* narrowing, const char* order) {
  std::string sql = "SELECT ";
  for (std::size_t i = 0; i < kItemColumns.size(); ++i) {
    if (i > 0) sql += ',';
    sql += kItemColumns[i].sql;
  }
  sql +=
      " FROM export_business_items b JOIN export_events e ON e.event_id=b.export_event_id "
      "LEFT JOIN export_items i ON i.export_event_id=b.export_event_id AND i.order_index=b.order_index WHERE ";
  sql += kSavedExportConditions;
  sql += " AND (?4='' OR b.export_event_id=?4) AND ";
  sql += narrowing;
  sql += " ORDER BY ";
  sql += order;
  return sql;
}

void bind_filter(Query& query, const BusinessFilter& filter) {
  query.bind(1, filter.date_from_ms).bind(2, filter.date_to_ms).bind(3, filter.customer_id);
}

// A value of the row, read through SQLite's own calls: a column object per value costs as much as
// writing the value. The value is used on this thread only, before the next step.
sqlite3_value* value_at(sqlite3_stmt* row, int column) { return sqlite3_column_value(row, column); }

std::string_view text_of(sqlite3_value* value) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
  return {text, static_cast<std::size_t>(sqlite3_value_bytes(value))};
}

// Whether a text is written as it is between quotes. Most texts are printable ASCII without quote
// or backslash and three-byte characters (Chinese) whose every form is valid; anything else goes
// through the escaping writer. ASCII is checked eight bytes at a time.
bool is_plain(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHigh = 0x8080808080808080;
  const auto has_zero = [](std::uint64_t word) { return (word - kOnes) & ~word & kHigh; };
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const auto size = text.size();
  std::size_t i = 0;
  while (i < size) {
    const unsigned char c = bytes[i];
    if (c < 0x80) {
      if (i + 8 <= size) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        // No high bit, no byte below 0x20, no quote, no backslash.
        if (((word | (word - kOnes * 0x20)) & kHigh) == 0 && !has_zero(word ^ (kOnes * '"')) &&
            !has_zero(word ^ (kOnes * '\\'))) {
          i += 8;
          continue;
        }
      }
      if (c < 0x20 || c == '"' || c == '\\') return false;
      ++i;
      continue;
    }
    // Leads E1..EC and EE..EF take any two continuation bytes: no overlong form, no surrogate.
    // Such characters come in runs (Chinese words), checked here without going back to ASCII.
    do {
      const unsigned char lead = bytes[i];
      if (i + 3 > size || (lead & 0xF0) != 0xE0 || lead == 0xE0 || lead == 0xED) return false;
      std::uint16_t tail;
      std::memcpy(&tail, bytes + i + 1, 2);
      if ((tail & 0xC0C0) != 0x8080) return false;
      i += 3;
    } while (i < size && bytes[i] >= 0x80);
  }
  return true;
}

// One line, read whole before any of it is written, so that its exact size is known and it goes
// into the answer in one piece without a capacity check per value. Its scratch room is kept from
// line to line.
class LineWriter {
 public:
  LineWriter() {
    for (std::size_t i = 0; i < kColumns; ++i) {
      keys_[i] = std::string(",\"") + kItemColumns[i].key + "\":";
      fixed_size_ += keys_[i].size();
    }
  }

  // Reads the row's values; false when one has another kind than its column.
  bool read(sqlite3_stmt* row) {
    auto* const event_id = value_at(row, 0);
    auto* const order_index = value_at(row, 3);
    if (sqlite3_value_type(event_id) != SQLITE_TEXT || sqlite3_value_type(order_index) != SQLITE_INTEGER) return false;
    const auto event = text_of(event_id);
    id_.assign(event);
    id_ += "::";
    append_integer(sqlite3_value_int64(order_index), id_);
    size_ = fixed_size_;
    id_piece_ = text_piece(event, id_, id_escaped_);
    size_ += id_piece_.size;
    for (std::size_t column = 0; column < kColumns; ++column) {
      if (!read_value(row, column)) return false;
      size_ += pieces_[column].size;
    }
    return true;
  }

  // What `write` writes.
  std::size_t size() const { return size_; }

  // Writes the line as a JSON object at `to`, which has room for `size()` bytes.
  void write(char* to) const {
    to = put(to, std::string_view("{\"id\":"));
    to = put(to, id_piece_);
    for (std::size_t column = 0; column < kColumns; ++column) {
      to = put(to, keys_[column]);
      to = put(to, pieces_[column]);
    }
    *to = '}';
  }

 private:
  static constexpr std::size_t kColumns = kItemColumns.size();
  static constexpr std::size_t kFrame = 7;  // `{"id":` and `}`

  // Bytes written as they are, with or without quotes around them; `size` counts the quotes.
  struct Piece {
    const char* data = nullptr;
    std::size_t size = 0;
    bool quoted = false;
  };

  static Piece literal(std::string_view text) { return {text.data(), text.size(), false}; }

  // `text` as written: itself when plain, otherwise through the escaping writer into `escaped`.
  // `plain` is what is written when it is plain (the id is checked on its event id alone).
  static Piece text_piece(std::string_view checked, std::string_view plain, std::string& escaped) {
    if (is_plain(checked)) return {plain.data(), plain.size() + 2, true};
    escaped.clear();
    json::append_string(plain, escaped);
    return literal(escaped);
  }

  // Copies with a few overlapping moves of fixed size: keys and most values are short, and a call
  // to memcpy for each costs more than the copy.
  static char* put(char* to, std::string_view bytes) {
    const auto* from = bytes.data();
    const auto n = bytes.size();
    if (n >= 16 && n <= 32) {
      move<16>(to, from);
      move<16>(to + n - 16, from + n - 16);
    } else if (n >= 8 && n < 16) {
      move<8>(to, from);
      move<8>(to + n - 8, from + n - 8);
    } else if (n >= 4 && n < 8) {
      move<4>(to, from);
      move<4>(to + n - 4, from + n - 4);
    } else if (n > 0 && n < 4) {
      to[0] = from[0];
      to[n / 2] = from[n / 2];
      to[n - 1] = from[n - 1];
    } else if (n > 32) {
      std::memcpy(to, from, n);
    }
    return to + n;
  }

  template <std::size_t N>
  static void move(char* to, const char* from) {
    char block[N];
    std::memcpy(block, from, N);
    std::memcpy(to, block, N);
  }

  static char* put(char* to, const Piece& piece) {
    if (!piece.quoted) return put(to, std::string_view(piece.data, piece.size));
    *to++ = '"';
    to = put(to, std::string_view(piece.data, piece.size - 2));
    *to++ = '"';
    return to;
  }

  static void append_integer(std::int64_t number, std::string& out) {
    char digits[24];
    const auto written = std::to_chars(std::begin(digits), std::end(digits), number);
    out.append(digits, written.ptr);
  }

  bool read_value(sqlite3_stmt* row, std::size_t column) {
    const auto kind = kItemColumns[column].kind;
    auto* const value = value_at(row, static_cast<int>(column));
    const int type = sqlite3_value_type(value);
    const bool is_null = type == SQLITE_NULL;
    auto& piece = pieces_[column];
    switch (kind) {
      case Kind::Text:
      case Kind::OptionalText:
      case Kind::TextOrEmpty:
        if (type == SQLITE_TEXT) {
          const auto text = text_of(value);
          piece = text_piece(text, text, escaped_[column]);
          return true;
        }
        if (!is_null || kind == Kind::Text) return false;
        piece = literal(kind == Kind::OptionalText ? "null" : "\"\"");
        return true;
      case Kind::Integer:
      case Kind::OptionalInt:
      case Kind::IntOrZero:
      case Kind::Int32OrZero: {
        if (is_null) {
          if (kind == Kind::Integer) return false;
          piece = literal(kind == Kind::OptionalInt ? "null" : "0");
          return true;
        }
        if (type != SQLITE_INTEGER) return false;
        const auto number = sqlite3_value_int64(value);
        if (kind == Kind::Int32OrZero &&
            (number < std::numeric_limits<std::int32_t>::min() || number > std::numeric_limits<std::int32_t>::max()))
          return false;
        auto& digits = digits_[column];
        const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), number);
        piece = literal(std::string_view(digits.data(), static_cast<std::size_t>(written.ptr - digits.data())));
        return true;
      }
    }
    return false;
  }

  std::array<std::string, kColumns> keys_;  // `,"key":` of each column
  std::size_t fixed_size_ = kFrame;         // the frame and the keys
  std::array<Piece, kColumns> pieces_;
  std::array<std::array<char, 24>, kColumns> digits_;
  std::array<std::string, kColumns> escaped_;
  std::string id_;
  std::string id_escaped_;
  Piece id_piece_;
  std::size_t size_ = 0;
};

// The listing's statement, prepared and stepped through SQLite's own calls, so that its values are
// read without a column object each.
class RawQuery {
 public:
  RawQuery(storage::Connection& db, const std::string& sql) {
    if (sqlite3_prepare_v2(db.getHandle(), sql.c_str(), static_cast<int>(sql.size()), &statement_, nullptr) !=
        SQLITE_OK)
      fail();
  }
  ~RawQuery() { sqlite3_finalize(statement_); }
  RawQuery(const RawQuery&) = delete;
  RawQuery& operator=(const RawQuery&) = delete;

  void bind(int index, const std::optional<std::int64_t>& value) {
    check(value ? sqlite3_bind_int64(statement_, index, *value) : sqlite3_bind_null(statement_, index));
  }
  void bind(int index, const std::string& text) {
    check(sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
  }
  void bind_filter(const BusinessFilter& filter) {
    bind(1, filter.date_from_ms);
    bind(2, filter.date_to_ms);
    bind(3, filter.customer_id);
    bind(4, filter.export_event_id);
  }
  // Back to before the first step, keeping the bound values.
  void rewind() { sqlite3_reset(statement_); }
  // The next row; false when there is none.
  bool step() {
    const int result = sqlite3_step(statement_);
    if (result == SQLITE_ROW) return true;
    if (result != SQLITE_DONE) fail();
    return false;
  }
  sqlite3_stmt* row() const { return statement_; }

 private:
  void check(int result) {
    if (result != SQLITE_OK) fail();
  }
  [[noreturn]] static void fail() { throw CommandError(kUnreadableSnapshot); }

  sqlite3_stmt* statement_ = nullptr;
};

}  // namespace

// How many lines the filter selects, so the text can be reserved once: filling fresh memory
// costs more than the statement itself, and growing by doubling fills it about twice.
std::int64_t count_items(storage::Connection& db, const BusinessFilter& filter) {
  Query count(db,
              std::string("SELECT COUNT(*) FROM export_business_items b JOIN export_events e ON "
                          "e.event_id=b.export_event_id WHERE ") +
                  kSavedExportConditions + " AND (?4='' OR b.export_event_id=?4)",
              kUnreadableSnapshot);
  bind_filter(count, filter);
  count.bind(4, filter.export_event_id);
  count.step();
  return count.row().integer(0);
}

std::string list_business_items(const storage::HistoryRepository& repository, const BusinessFilter& filter) {
  // About the size of a line with a frozen order of ordinary length; the answer's wrapper fits in
  // what is left over.
  constexpr std::size_t kLineBytes = 1280;
  constexpr std::size_t kAnswerRoom = 16;
  auto db = repository.connection();
  // The count, the events and their lines are read in one snapshot.
  storage::Transaction snapshot(db, storage::Transaction::Deferred, kUnreadableSnapshot);
  std::string out;
  out.reserve(static_cast<std::size_t>(count_items(db, filter)) * kLineBytes + 2 + kAnswerRoom);
  // A month of lines is about a hundred megabytes of fresh memory.
  platform::advise_huge_pages(out);

  // The events in order, each with its request time. One whose id is not a text or whose time is
  // not an integer has no line that can be written, and is passed over.
  struct Event {
    std::string id;
    std::int64_t requested_at_ms;
  };
  std::vector<Event> events;
  {
    RawQuery query(db, kListedEvents);
    query.bind(1, filter.date_from_ms);
    query.bind(2, filter.date_to_ms);
    query.bind(4, filter.export_event_id);
    while (query.step()) {
      auto* const id = value_at(query.row(), 0);
      auto* const at = value_at(query.row(), 1);
      if (sqlite3_value_type(id) != SQLITE_TEXT || sqlite3_value_type(at) != SQLITE_INTEGER) continue;
      events.push_back({std::string(text_of(id)), sqlite3_value_int64(at)});
    }
  }

  // An event alone at its time has its lines in order of its own index, read without sorting; the
  // lines of events that share a time interleave by order index and are sorted together.
  RawQuery one_event(db, items_sql("b.export_event_id=?5", "b.order_index"));
  RawQuery one_time(db, items_sql("e.requested_at_ms=?5", "b.order_index,b.export_event_id DESC"));
  one_event.bind_filter(filter);
  one_time.bind_filter(filter);
  LineWriter line;
  out += '[';
  const auto write_lines = [&](RawQuery& query) {
    auto* const row = query.row();
    while (query.step()) {
      if (!line.read(row)) continue;  // the line is left out
      const auto mark = out.size();
      const bool comma = mark > 1;
      out.resize(mark + comma + line.size());
      if (comma) out[mark] = ',';
      line.write(out.data() + mark + comma);
    }
    query.rewind();
  };
  for (std::size_t first = 0, end = 0; first < events.size(); first = end) {
    end = first + 1;
    while (end < events.size() && events[end].requested_at_ms == events[first].requested_at_ms) ++end;
    if (end - first == 1) {
      one_event.bind(5, events[first].id);
      write_lines(one_event);
    } else {
      one_time.bind(5, events[first].requested_at_ms);
      write_lines(one_time);
    }
  }
  out += ']';
  snapshot.commit(kUnreadableSnapshot);
  return out;
}

json::Json list_business_batches(const storage::HistoryRepository& repository, const BusinessFilter& filter) {
  auto db = repository.connection();
  Query query(db,
              "SELECT e.event_id,e.requested_at_ms,e.file_name," + storage::sql::saturating_sum("b.quantity") +
                  ",COUNT(*) FROM export_business_items b JOIN export_events e ON e.event_id=b.export_event_id WHERE " +
                  kSavedExportConditions +
                  " GROUP BY e.event_id,e.requested_at_ms,e.file_name "
                  "ORDER BY e.requested_at_ms DESC,e.event_id DESC",
              "无法读取导出批次");
  bind_filter(query, filter);
  auto batches = json::Json::array();
  while (query.step()) {
    try {
      const auto row = query.row();
      batches.push_back({{"exportEventId", row.text(0)},
                         {"exportedAtMs", row.integer(1)},
                         {"fileName", row.text(2)},
                         {"boxes", row.integer(3)},
                         {"rowCount", row.integer(4)}});
    } catch (const CommandError&) {  // a value of another kind: the batch is left out
    }
  }
  return batches;
}

std::string export_profile_snapshot(const storage::HistoryRepository& repository, const std::string& event_id) {
  constexpr const char* kUnreadable = "无法读取导出模板快照";
  auto db = repository.connection();
  Query query(db, "SELECT export_profile_snapshot_json FROM export_events WHERE event_id=?1", kUnreadable);
  query.bind(1, event_id);
  if (!query.step()) return "";
  return query.row(kUnreadable).text_or_empty(0);
}

}  // namespace parcelory::warehouse

namespace parcelory::json {

warehouse::BusinessFilter Decoder<warehouse::BusinessFilter>::decode(const Json& value) {
  if (!value.is_object()) throw_invalid_type(value, "struct BusinessFilter");
  const auto customer = value.find("customerId");
  const auto sender = value.find("senderId");
  if (customer != value.end() && sender != value.end()) throw DecodeError("duplicate field `customerId`");
  auto text = [&](Json::const_iterator found) {
    return found == value.end() ? std::string() : Decoder<std::string>::decode(*found);
  };
  auto bound = [&](const char* key) {
    const auto found = value.find(key);
    return found == value.end() ? std::nullopt : Decoder<std::optional<std::int64_t>>::decode(*found);
  };
  warehouse::BusinessFilter filter;
  filter.date_from_ms = bound("dateFromMs");
  filter.date_to_ms = bound("dateToMs");
  filter.customer_id = text(customer != value.end() ? customer : sender);
  filter.export_event_id = text(value.find("exportEventId"));
  return filter;
}

}  // namespace parcelory::json
