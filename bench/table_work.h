// The work the table benchmarks share: the five-field record (LongInt,
// LongString 25, Currency, Date, Double) read whole on both sides, and the
// SQLite statement helper.
#pragma once

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tables/storage/safe_data_array.h"

namespace qx::bench {

// Distinct for every i below 1 000 003.
inline std::string NameOf(std::int64_t i) { return "part-" + std::to_string(i * 7919 % 1000003); }

// The price of record i; prices repeat, so a key on them needs the id too.
inline std::int64_t PriceOf(std::int64_t i) { return (i * 37 % 5000) * 125; }

// count numbers from 1 to range, the same every run.
inline std::vector<std::int64_t> RandomNumbers(std::int64_t count, std::int64_t range) {
  std::mt19937_64 rng(42);
  std::vector<std::int64_t> v(static_cast<size_t>(count));
  for (auto& r : v) r = static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(range)) + 1;
  return v;
}

// Every field of the current record, folded into a number the optimiser
// must keep.
inline std::int64_t ReadAllFields(TQXSafeDataArray& da) {
  std::int64_t id = 0, price = 0;
  std::string name;
  double day = 0;
  long double weight = 0;
  da.GetFieldInteger("", id, 0);
  da.GetFieldString("", name, 1);
  da.GetFieldCurrency("", price, 2);
  da.GetFieldDateTime("", day, 3);
  da.GetFieldFloat("", weight, 4);
  return id + price + static_cast<std::int64_t>(name.size() + day + weight);
}

// The same of a row of SELECT id, name, price, day, weight.
inline std::int64_t ReadRow(sqlite3_stmt* s) {
  std::int64_t id = sqlite3_column_int64(s, 0);
  const unsigned char* name = sqlite3_column_text(s, 1);
  std::string copy(reinterpret_cast<const char*>(name), static_cast<size_t>(sqlite3_column_bytes(s, 1)));
  std::int64_t price = sqlite3_column_int64(s, 2);
  double day = sqlite3_column_double(s, 3), weight = sqlite3_column_double(s, 4);
  return id + price + static_cast<std::int64_t>(copy.size() + day + weight);
}

inline void Exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s\n", err);
    sqlite3_free(err);
    std::abort();
  }
}

// Inserts records 1 to count into t(id, name, price, day, weight) in one
// transaction, as the benchmarks' tables hold them on our side.
inline void InsertRows(sqlite3* db, std::int64_t count) {
  Exec(db, "BEGIN");
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?,?,?)", -1, &s, nullptr);
  for (std::int64_t i = 1; i <= count; ++i) {
    const std::string name = NameOf(i);
    sqlite3_bind_int64(s, 1, i);
    sqlite3_bind_text(s, 2, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(s, 3, PriceOf(i));
    sqlite3_bind_double(s, 4, 40000.0 + static_cast<double>(i % 3000));
    sqlite3_bind_double(s, 5, static_cast<double>(i) * 0.25);
    sqlite3_step(s);
    sqlite3_reset(s);
  }
  sqlite3_finalize(s);
  Exec(db, "COMMIT");
}

}  // namespace qx::bench
