// A database file made garbage but for its schema, as a disk that lost a run of its blocks leaves
// it: every page that is not one of the schema table's (found with SQLite's dbstat) filled with
// 0x55, so that the file opens and every read or write of a table fails as "malformed". Where the
// schema's pages lie depends on how large it has grown, so they are looked up, not assumed.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <fstream>
#include <set>
#include <string>

namespace velk::harness {

// False when the file could not be read or written.
inline bool DamageAllButTheSchema(const std::string& path) {
  sqlite3* db = nullptr;
  std::set<std::int64_t> schema;
  std::int64_t page_size = 0, pages = 0;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    const auto each = [](void* out, int, char** values, char**) {
      static_cast<std::set<std::int64_t>*>(out)->insert(std::stoll(values[0]));
      return 0;
    };
    const auto one = [](void* out, int, char** values, char**) {
      *static_cast<std::int64_t*>(out) = std::stoll(values[0]);
      return 0;
    };
    sqlite3_exec(db, "SELECT pageno FROM dbstat WHERE name IN ('sqlite_schema', 'sqlite_master')",
                 each, &schema, nullptr);
    sqlite3_exec(db, "PRAGMA page_size", one, &page_size, nullptr);
    sqlite3_exec(db, "PRAGMA page_count", one, &pages, nullptr);
  }
  sqlite3_close(db);
  if (schema.empty() || page_size <= 0) return false;
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  const std::string garbage(static_cast<std::size_t>(page_size), '\x55');
  for (std::int64_t page = 1; page <= pages; ++page) {
    if (schema.count(page) != 0) continue;
    file.seekp((page - 1) * page_size);
    file << garbage;
  }
  return static_cast<bool>(file.flush());
}

}  // namespace velk::harness
