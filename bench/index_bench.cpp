// The QI index against SQLite on the same work, in one run: a bulk build of
// 1 000 000 keys, 200 000 single inserts in random order, 200 000 random
// point look-ups and a full ordered walk. Each side runs once per line (the
// work is large enough to time), five repetitions of each; after the run a
// table gives the median of our time over SQLite's for each line and its
// spread.
//
// The bulk build starts from the keys in record order (a fixed shuffle of
// the key range) on both sides, and both sort them: ours sorts the items
// by key, as the data set's tag rebuild does, and builds the index from the
// sorted items; SQLite inserts the rows (record number as rowid, key) into
// a table without an index and then runs CREATE INDEX, which sorts. The
// BulkBuild line times SQLite's inserts and CREATE INDEX; the BulkSort line
// times CREATE INDEX alone, the rows inserted untimed, which is the part of
// SQLite's work that ours does.
//
// Look-ups and walks run warm on both sides: each makes one untimed pass of
// the same work before the timed one, so that neither side pays for
// bringing the file into its memory (ours loads a memory image at the open,
// SQLite's cache fills on the first pass).
//
// Both sides work on disk files in a scratch folder and keep their pages in
// memory until the work is done, without syncing to the device (SQLite:
// synchronous OFF, journal in memory, a cache that holds the whole database,
// each change run in one transaction; the index: the memory device, whose
// image is loaded when the index opens and written back when it closes).
// The lines ending in Disk compare the index on its plain disk file (reads
// through the file, the inserts in one transaction, whose journal gathers
// the changed blocks and writes them at the commit) with SQLite on its disk
// file as it comes (its own page cache and rollback journal, the inserts in
// one transaction). Every line runs on its own: the
// look-ups and the walk build the bulk files first when no line did.
//
// The SQLite table keeps the record number as its rowid and the key in an
// indexed column, which is what an index file over a table's records is.
#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tables/storage/index_file.h"
#include "tables/storage/index_keys.h"

namespace {

using namespace qx;

constexpr std::int64_t kBulk = 1'000'000;
constexpr std::int64_t kInserts = 200'000;
constexpr std::int64_t kLookups = 200'000;
constexpr std::int64_t kKeySize = 8;

std::string g_dir;

// Keys are 64-bit numbers stored big-endian, so that their bytes sort as the
// numbers do; SQLite gets the numbers themselves.
void PutKey(std::uint8_t* p, std::uint64_t v) {
  for (int i = 7; i >= 0; --i, v >>= 8) p[i] = std::uint8_t(v);
}
std::uint64_t BulkKey(std::int64_t i) { return std::uint64_t(i) * 7 + 3; }

std::vector<std::uint64_t> RandomKeys(std::int64_t n, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::vector<std::uint64_t> v(static_cast<size_t>(n));
  for (auto& k : v) k = rng() >> 8;
  return v;
}

struct OurIndex {
  TQXKeyOrder Order{kKeySize};
  std::unique_ptr<TQXIndex> Index;
  explicit OurIndex(const std::string& name, bool create, bool memory = true) {
    Index = std::make_unique<TQXIndex>(&Order);
    Index->SetCompareKeysProc(&TQXKeyOrder::CompareProc);
    if (create) {
      std::filesystem::remove(name);
      Index->CreateIndex(name, "K", kKeySize, true, 2048, "T", qi::qbmRightLeft);
    }
    // The index works on a memory image of its file and writes it back on
    // closing, as SQLite keeps its pages in its cache until the commit; the
    // disk lines work on the plain file.
    if (memory) Index->SetDevice(qdtMemory);
    Index->SetExclusive(true);
    Index->OpenIndex(name);
  }
};

struct Sqlite {
  sqlite3* Db = nullptr;
  // cached: the settings of the memory lines; else SQLite as it comes,
  // on its disk file with its own page cache and journal.
  // indexed: the key column's index is made with the table, and kept by
  // every insert.
  explicit Sqlite(const std::string& name, bool create, bool cached = true, bool indexed = true) {
    if (create) std::filesystem::remove(name);
    sqlite3_open(name.c_str(), &Db);
    if (cached) {
      Exec("PRAGMA synchronous=OFF");
      Exec("PRAGMA journal_mode=MEMORY");
      Exec("PRAGMA cache_size=-262144");
      Exec("PRAGMA locking_mode=EXCLUSIVE");
    }
    if (create) {
      Exec("CREATE TABLE t(r INTEGER PRIMARY KEY, k INTEGER NOT NULL)");
      if (indexed) Exec("CREATE INDEX tk ON t(k)");
    }
  }
  ~Sqlite() { sqlite3_close(Db); }
  void Exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(Db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      std::fprintf(stderr, "sqlite: %s\n", err);
      sqlite3_free(err);
      std::abort();
    }
  }
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(Db, sql, -1, &s, nullptr);
    return s;
  }
};

std::string OurBulkName() { return g_dir + "/bulk.qi"; }
std::string SqliteBulkName() { return g_dir + "/bulk.db"; }

// The key of record i (from 0): the bulk keys in a fixed shuffled order,
// each once, so that every look-up of a bulk key finds one record.
const std::vector<std::uint64_t>& RecordKeys() {
  static const std::vector<std::uint64_t> keys = [] {
    std::vector<std::uint64_t> v(static_cast<size_t>(kBulk));
    for (std::int64_t i = 0; i < kBulk; ++i) v[size_t(i)] = BulkKey(i);
    std::shuffle(v.begin(), v.end(), std::mt19937_64(3));
    return v;
  }();
  return keys;
}

constexpr std::int64_t kItem = 17;  // flag, record number, key

void OurBulk() {
  const auto& keys = RecordKeys();
  std::vector<std::uint8_t> items(static_cast<size_t>(kBulk * kItem));
  for (std::int64_t i = 0; i < kBulk; ++i) {
    auto* p = &items[size_t(i * kItem)];
    p[0] = 0;
    std::int64_t rec = i + 1;
    std::memcpy(p + 1, &rec, 8);
    PutKey(p + 9, keys[size_t(i)]);
  }
  // The sort of the tag rebuild: item numbers ordered by the key's bytes,
  // the first eight kept beside each number, then the items in that order.
  struct Entry {
    std::uint64_t Head;
    std::int64_t Item;
  };
  std::vector<Entry> order(static_cast<size_t>(kBulk));
  for (std::int64_t i = 0; i < kBulk; ++i) {
    std::uint64_t head = 0;
    for (int b = 0; b < 8; ++b) head = head << 8 | items[size_t(i * kItem + 9 + b)];
    order[size_t(i)] = {head, i};
  }
  std::sort(order.begin(), order.end(), [](const Entry& a, const Entry& b) { return a.Head < b.Head; });
  std::vector<std::uint8_t> sorted(items.size());
  for (std::int64_t i = 0; i < kBulk; ++i)
    std::memcpy(&sorted[size_t(i * kItem)], &items[size_t(order[size_t(i)].Item * kItem)], kItem);
  OurIndex ix(OurBulkName(), true);
  ix.Index->CreateItemsFromMemory(sorted.data(), kBulk, kItem, 0, 1, 9);
  ix.Index->CloseIndex();
}

void InsertBulkRows(Sqlite& db) {
  const auto& keys = RecordKeys();
  db.Exec("BEGIN");
  auto* ins = db.Prepare("INSERT INTO t(r, k) VALUES(?, ?)");
  for (std::int64_t i = 0; i < kBulk; ++i) {
    sqlite3_bind_int64(ins, 1, i + 1);
    sqlite3_bind_int64(ins, 2, std::int64_t(keys[size_t(i)]));
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  db.Exec("COMMIT");
}

void TheirBulk() {
  Sqlite db(SqliteBulkName(), true, true, false);
  InsertBulkRows(db);
  db.Exec("CREATE INDEX tk ON t(k)");
}

// The look-up and walk lines read the bulk-built files; building them
// first (untimed) when no earlier line did lets each line run on its own.
void NeedBulk(const std::string& name, void (*build)()) {
  if (!std::filesystem::exists(name)) build();
}

void Ours_BulkBuild(benchmark::State& state) {
  for (auto _ : state) OurBulk();
}

void Sqlite_BulkBuild(benchmark::State& state) {
  for (auto _ : state) TheirBulk();
}

void Sqlite_BulkSort(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto db = std::make_unique<Sqlite>(SqliteBulkName(), true, true, false);
    InsertBulkRows(*db);
    state.ResumeTiming();
    db->Exec("CREATE INDEX tk ON t(k)");
    state.PauseTiming();
    db.reset();
    state.ResumeTiming();
  }
}

void OursInserts(benchmark::State& state, bool memory) {
  auto keys = RandomKeys(kInserts, 1);
  for (auto _ : state) {
    OurIndex ix(g_dir + "/ins.qi", true, memory);
    // On disk the inserts run in one transaction, as SQLite's do.
    if (!memory && !ix.Index->StartTransaction(false)) state.SkipWithError("transaction refused");
    std::uint8_t k[8];
    for (std::int64_t i = 0; i < kInserts; ++i) {
      PutKey(k, keys[size_t(i)]);
      ix.Index->AddKey(k, 0, i + 1);
    }
    ix.Index->CommitTransaction();
    state.PauseTiming();
    if (ix.Index->GetKeyCount() != kInserts) state.SkipWithError("insert count");
    state.ResumeTiming();
    ix.Index->CloseIndex();
  }
}

void SqliteInserts(benchmark::State& state, bool memory) {
  auto keys = RandomKeys(kInserts, 1);
  for (auto _ : state) {
    Sqlite db(g_dir + "/ins.db", true, memory);
    db.Exec("BEGIN");
    auto* ins = db.Prepare("INSERT INTO t(r, k) VALUES(?, ?)");
    for (std::int64_t i = 0; i < kInserts; ++i) {
      sqlite3_bind_int64(ins, 1, i + 1);
      sqlite3_bind_int64(ins, 2, std::int64_t(keys[size_t(i)]));
      sqlite3_step(ins);
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    db.Exec("COMMIT");
  }
}

std::vector<std::uint64_t> LookupKeys() {
  std::mt19937_64 rng(2);
  std::vector<std::uint64_t> v(static_cast<size_t>(kLookups));
  for (auto& k : v) k = BulkKey(std::int64_t(rng() % std::uint64_t(kBulk)));
  return v;
}

void OursLookups(benchmark::State& state, bool memory) {
  NeedBulk(OurBulkName(), OurBulk);
  auto keys = LookupKeys();
  OurIndex ix(OurBulkName(), false, memory);
  auto pass = [&] {
    std::int64_t found = 0;
    std::uint8_t k[8];
    for (auto key : keys) {
      PutKey(k, key);
      found += ix.Index->FindKey(k, 0);
    }
    if (found != kLookups) state.SkipWithError("look-ups missed");
  };
  pass();  // untimed, as on the other side
  for (auto _ : state) pass();
}

void SqliteLookups(benchmark::State& state, bool memory) {
  NeedBulk(SqliteBulkName(), TheirBulk);
  auto keys = LookupKeys();
  Sqlite db(SqliteBulkName(), false, memory);
  auto* q = db.Prepare("SELECT r FROM t WHERE k = ?");
  auto pass = [&] {
    std::int64_t found = 0;
    for (auto key : keys) {
      sqlite3_bind_int64(q, 1, std::int64_t(key));
      if (sqlite3_step(q) == SQLITE_ROW) found += sqlite3_column_int64(q, 0) > 0;
      sqlite3_reset(q);
    }
    if (found != kLookups) state.SkipWithError("look-ups missed");
  };
  pass();  // untimed: SQLite's cache fills here
  for (auto _ : state) pass();
  sqlite3_finalize(q);
}

void Ours_OrderedWalk(benchmark::State& state) {
  NeedBulk(OurBulkName(), OurBulk);
  OurIndex ix(OurBulkName(), false);
  auto pass = [&] {
    std::int64_t n = 0;
    if (ix.Index->First()) {
      do {
        ++n;
        benchmark::DoNotOptimize(ix.Index->RecNo());
      } while (ix.Index->Next() == 1);
    }
    if (n != kBulk) state.SkipWithError("walk missed items");
  };
  pass();  // untimed, as on the other side
  for (auto _ : state) pass();
}

void Sqlite_OrderedWalk(benchmark::State& state) {
  NeedBulk(SqliteBulkName(), TheirBulk);
  Sqlite db(SqliteBulkName(), false);
  auto* q = db.Prepare("SELECT k, r FROM t ORDER BY k");
  auto pass = [&] {
    std::int64_t n = 0;
    while (sqlite3_step(q) == SQLITE_ROW) {
      ++n;
      benchmark::DoNotOptimize(sqlite3_column_int64(q, 1));
    }
    sqlite3_reset(q);
    if (n != kBulk) state.SkipWithError("walk missed items");
  };
  pass();  // untimed: SQLite's cache fills here
  for (auto _ : state) pass();
  sqlite3_finalize(q);
}

constexpr int kRepetitions = 5;
#define QX_RUN(fn) BENCHMARK(fn)->Iterations(1)->Repetitions(kRepetitions)->Unit(benchmark::kMillisecond)
QX_RUN(Ours_BulkBuild);
QX_RUN(Sqlite_BulkBuild);
QX_RUN(Sqlite_BulkSort);
#define QX_LINE(Name, Fn, memory)                                            \
  void Ours_##Name(benchmark::State& state) { Ours##Fn(state, memory); }     \
  void Sqlite_##Name(benchmark::State& state) { Sqlite##Fn(state, memory); } \
  QX_RUN(Ours_##Name);                                                       \
  QX_RUN(Sqlite_##Name);

QX_LINE(RandomInserts, Inserts, true)
QX_LINE(PointLookups, Lookups, true)
QX_LINE(RandomInsertsDisk, Inserts, false)
QX_LINE(PointLookupsDisk, Lookups, false)
QX_RUN(Ours_OrderedWalk);
QX_RUN(Sqlite_OrderedWalk);


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  auto base = std::filesystem::temp_directory_path() / ("qx-index-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(base);
  g_dir = base.string();
  qx::bench::RatioReporter reporter({"BulkBuild", "RandomInserts", "PointLookups", "OrderedWalk", "RandomInsertsDisk",
                                     "PointLookupsDisk"});
  reporter.AddPair("BulkSort", "Ours_BulkBuild", "Sqlite_BulkSort");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::filesystem::remove_all(base);
  return 0;
}
