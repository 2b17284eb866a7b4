#pragma once

// A readable dump of a database's schema: every table with its columns in order (type, NOT NULL,
// default, primary-key position), CHECK constraints, foreign keys and indexes (unique, partial,
// columns with collation and direction, and the index SQL). Two files with the same dump have
// the same schema as far as any reader can tell.

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <sstream>
#include <string>

namespace parcelory::testing {

// Finds the end of each constraint by counting parentheses: in CHECK(length(k) > 0) the depth goes
// 1, 2, 1, 0, so the copy ends at the last one and not at the one after k.
inline std::string check_constraints(const std::string& sql) {
  std::string out;
  std::size_t at = 0;
  while ((at = sql.find("CHECK", at)) != std::string::npos) {
    std::size_t open = sql.find('(', at);
    int depth = 0;
    std::size_t end = open;
    for (; end < sql.size(); ++end) {
      if (sql[end] == '(') ++depth;
      if (sql[end] == ')' && --depth == 0) break;
    }
    out += "  check " + sql.substr(at, end + 1 - at) + "\n";
    at = end;
  }
  return out;
}

inline std::string schema_dump(SQLite::Database& db) {
  std::ostringstream out;
  SQLite::Statement tables(db,
                           "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                           "ORDER BY name");
  while (tables.executeStep()) {
    const std::string table = tables.getColumn(0).getString();
    out << "table " << table << "\n";
    SQLite::Statement columns(db,
                              "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1) ORDER BY cid");
    columns.bind(1, table);
    while (columns.executeStep()) {
      out << "  column " << columns.getColumn(0).getString() << " " << columns.getColumn(1).getString();
      if (columns.getColumn(2).getInt()) out << " NOT NULL";
      // NULL here means there is no DEFAULT clause; a column declared DEFAULT NULL yields the text
      // NULL and is printed.
      if (!columns.getColumn(3).isNull()) out << " DEFAULT " << columns.getColumn(3).getString();
      // pk is 0 outside the primary key and otherwise a position counted from 1, so PRIMARY KEY(a,
      // b) prints PK1 and PK2.
      if (columns.getColumn(4).getInt()) out << " PK" << columns.getColumn(4).getInt();
      out << "\n";
    }
    out << check_constraints(tables.getColumn(1).getString());
    SQLite::Statement keys(db,
                           "SELECT \"from\", \"table\", \"to\", on_update, on_delete FROM pragma_foreign_key_list(?1) "
                           "ORDER BY id, seq");
    keys.bind(1, table);
    while (keys.executeStep()) {
      out << "  foreign key " << keys.getColumn(0).getString() << " -> " << keys.getColumn(1).getString() << "("
          << keys.getColumn(2).getString() << ") on update " << keys.getColumn(3).getString() << " on delete "
          << keys.getColumn(4).getString() << "\n";
    }
    // sql is NULL for the indexes SQLite makes itself for UNIQUE or PRIMARY KEY, so those print no
    // SQL line below.
    SQLite::Statement indexes(db,
                              "SELECT l.name, l.\"unique\", l.origin, l.partial, m.sql FROM pragma_index_list(?1) AS l "
                              "LEFT JOIN sqlite_master AS m ON m.type = 'index' AND m.name = l.name ORDER BY l.name");
    indexes.bind(1, table);
    while (indexes.executeStep()) {
      const std::string name = indexes.getColumn(0).getString();
      // Generated names are masked; the origin and the columns still describe such an index.
      out << "  index " << (name.rfind("sqlite_autoindex_", 0) == 0 ? "(auto)" : name)
          << (indexes.getColumn(1).getInt() ? " unique" : "") << " origin=" << indexes.getColumn(2).getString()
          << (indexes.getColumn(3).getInt() ? " partial" : "") << " (";
      // index_xinfo also lists columns stored only to find the row, which key = 1 leaves out.
      SQLite::Statement parts(db,
                              "SELECT name, coll, \"desc\" FROM pragma_index_xinfo(?1) WHERE key = 1 ORDER BY seqno");
      parts.bind(1, name);
      bool first = true;
      while (parts.executeStep()) {
        out << (first ? "" : ", ") << parts.getColumn(0).getString();
        if (parts.getColumn(1).getString() != "BINARY") out << " COLLATE " << parts.getColumn(1).getString();
        if (parts.getColumn(2).getInt()) out << " DESC";
        first = false;
      }
      out << ")\n";
      if (!indexes.getColumn(4).isNull()) out << "    " << indexes.getColumn(4).getString() << "\n";
    }
  }
  return out.str();
}

}  // namespace parcelory::testing
