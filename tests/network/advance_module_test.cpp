// The application-server module ("Advance") as the application client and
// its client tables meet it: the real qxdataserver process over tables of
// our engine in a scratch data folder, every request sent through the data
// client with its values, its book of rows and its name last, as the
// client sends them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "advance_tables.h"
#include "data_server_process.h"
#include "documents/sheet_report_formatted.h"
#include "foundation/memory_book.h"
#include "foundation/raw_memory.h"
#include "foundation/utils.h"
#include "network/advance_protocol.h"
#include "network/client.h"
#include "platform/datetime.h"
#include "scratch_dir.h"
#include "tables/datasets/data_set.h"
#include "tables/datasets/database.h"
#include "tables/datasets/index_tag.h"

namespace qx {
namespace {

using test::kParts;
using test::kCities;
using test::PartKey;
using test::PartName;
using test::KeysByName;

using platform::TVariant;

class AdvanceModuleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    advance_ = new test::AdvanceServer;
    server_ = &advance_->Server;
  }
  static void TearDownTestSuite() {
    delete advance_;
    advance_ = nullptr;
    server_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(server_->Running()) << server_->Log();
    server_->SetUp(client_);
    client_.SessionName = "Advance";
    client_.Connect();
  }

  // One request as the application client sends it: its values, then the
  // client handle and the name upper-cased; the book of rows in, the
  // answer book in Answer.
  bool Call(const std::string& name, TQXValues values, TQXMemoryBook* rows = nullptr,
            const char* procedure = advance::kExecuteMemBook) {
    values.push_back(TVariant::Int64(client_.LoginResult));
    values.push_back(TVariant(UpperTrim(name)));
    TQXMemoryBook empty;
    empty.ForceSheetByName(advance::kAdvanceSheet);
    TQXMemoryBook& in = rows ? *rows : empty;
    std::int64_t size = in.GetStreamSize();
    void* data = nullptr;
    AllocMemBlock(data, size);
    in.WriteToBuffer(data);
    const bool ok = client_.RemoteCallBuffer("Advance", procedure, values, data, size, "");
    Answer.Clear();
    if (data) Answer.ReadFromBuffer(data, size);
    FreeMemBlock(data);
    return ok;
  }
  TQXMemorySheet& Sheet(const std::string& name = advance::kAdvanceSheet) {
    TQXMemorySheet* s = Answer.FindSheetByName(name);
    if (!s) throw std::runtime_error("no sheet " + name);
    return *s;
  }
  std::string ErrorText() {
    const TQXMemoryCell* c = Sheet().Entry(0, 0);
    return c && c->HasValue() ? c->GetAsString() : std::string();
  }

  static TQXValues Dump(const std::string& table, const std::string& tag, std::int64_t key, int mode, int frame,
                        std::vector<std::string> fields) {
    TQXValues v{TVariant(table),          TVariant(tag),          TVariant("ID"), TVariant::Int64(key),
                TVariant::Byte(static_cast<std::uint8_t>(mode)), TVariant::Integer(frame), TVariant(std::string())};
    for (auto& f : fields) v.push_back(TVariant(f));
    return v;
  }

  // The rows of a dump answer (without its two trailing rows) as texts of
  // column col, with the end flag; the server's time is checked here.
  struct Page {
    std::vector<std::int64_t> Keys;
    std::vector<std::string> Names;
    bool End = false;
  };
  static Page PageOf(TQXMemorySheet& s, bool trailer = true) {
    Page p;
    const int rows = s.GetRowCount() - (trailer ? 2 : 0);
    EXPECT_GE(rows, 0);
    for (int r = 0; r < rows; ++r) {
      p.Keys.push_back(s.Entry(r, 0)->ConvertToInt64());
      p.Names.push_back(s.Entry(r, 1)->GetAsString());
    }
    if (trailer && rows >= 0) {
      const double serverTime = s.Entry(rows, 0)->ConvertToDateTime();
      EXPECT_LT(std::fabs(serverTime - platform::Now()), 1.0 / 24) << "the server's date and time";
      p.End = s.Entry(rows + 1, 0)->ConvertToBoolean();
    }
    return p;
  }

  static test::AdvanceServer* advance_;
  static test::DataServerProcess* server_;
  TQXClient client_;
  TQXMemoryBook Answer;
};

test::AdvanceServer* AdvanceModuleTest::advance_ = nullptr;
test::DataServerProcess* AdvanceModuleTest::server_ = nullptr;

TEST_F(AdvanceModuleTest, PagesOfAHundredRowsWalkTenThousandForwardAndBack) {
  const std::vector<std::int64_t> expected = KeysByName();
  // Forwards: the first page, then each next page from the last key seen;
  // a next page starts at that key's record, so the client finds its place.
  std::vector<std::int64_t> seen;
  ASSERT_TRUE(Call(advance::kGetDump, Dump("PARTS", "NAME", -1, advance::qdmFirst, 100, {"ID", "NAME"})))
      << ErrorText();
  Page page = PageOf(Sheet());
  ASSERT_EQ(page.Keys.size(), 100u);
  seen = page.Keys;
  int pages = 1;
  while (!page.End) {
    ASSERT_TRUE(Call(advance::kGetDump, Dump("PARTS", "NAME", seen.back(), advance::qdmNext, 100, {"ID", "NAME"})));
    page = PageOf(Sheet());
    ASSERT_FALSE(page.Keys.empty());
    ASSERT_EQ(page.Keys.front(), seen.back());
    seen.insert(seen.end(), page.Keys.begin() + 1, page.Keys.end());
    ASSERT_LE(++pages, 200) << "the walk does not end";
  }
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(pages, 101);

  // Backwards: the last page, then each previous page ending at the first
  // key seen.
  ASSERT_TRUE(Call(advance::kGetDump, Dump("PARTS", "NAME", -1, advance::qdmLast, 100, {"ID", "NAME"})));
  page = PageOf(Sheet());
  ASSERT_EQ(page.Keys.size(), 100u);
  EXPECT_FALSE(page.End);
  std::vector<std::int64_t> back = page.Keys;
  while (!page.End) {
    ASSERT_TRUE(Call(advance::kGetDump, Dump("PARTS", "NAME", back.front(), advance::qdmPrior, 100, {"ID", "NAME"})));
    page = PageOf(Sheet());
    ASSERT_FALSE(page.Keys.empty());
    ASSERT_EQ(page.Keys.back(), back.front());
    back.insert(back.begin(), page.Keys.begin(), page.Keys.end() - 1);
    ASSERT_LE(back.size(), expected.size());
  }
  EXPECT_EQ(back, expected);

  // A refresh from a key, with a client table's request packet, and a
  // whole table (no frame size) in one answer.
  TQXValues refresh = Dump("PARTS", "ID", PartKey(42), advance::qdmRefresh, 10, {"ID", "NAME"});
  TQXMemoryBook packet(3);
  packet.GetSheet(0)->GetCell(0, 0)->SetAsBoolean(true);
  refresh[6] = TVariant(packet.SaveToString());
  ASSERT_TRUE(Call(advance::kGetDump, refresh)) << ErrorText();
  page = PageOf(Sheet());
  ASSERT_EQ(page.Keys.size(), 10u);
  EXPECT_EQ(page.Keys.front(), PartKey(42));
  EXPECT_EQ(page.Names.front(), PartName(42));
  ASSERT_TRUE(Call(advance::kGetDump, Dump("PARTS", "ID", -1, advance::qdmAll, 0, {"ID", "NAME"})));
  page = PageOf(Sheet());
  EXPECT_EQ(page.Keys.size(), static_cast<std::size_t>(kParts));
  EXPECT_TRUE(page.End);
}

TEST_F(AdvanceModuleTest, PostAndDeleteRoundTrips) {
  auto changes = [](std::vector<std::pair<std::string, TVariant>> fields) {
    auto book = std::make_unique<TQXMemoryBook>();
    TQXMemorySheet* s = book->ForceSheetByName(advance::kAdvanceSheet);
    for (std::size_t r = 0; r < fields.size(); ++r) {
      s->GetCell(static_cast<std::int32_t>(r), 0)->SetAsString(fields[r].first);
      s->GetCell(static_cast<std::int32_t>(r), 1)->SetAsVariant(fields[r].second);
    }
    return book;
  };
  auto post = [](int state, std::int64_t key) {
    return TQXValues{TVariant("CITIES"), TVariant("ID"), TVariant::Integer(state), TVariant("ID"),
                     TVariant::Int64(key), TVariant::Integer(100), TVariant::Int64(1), TVariant("ID"), TVariant("NAME")};
  };
  auto cities = [&] {
    EXPECT_TRUE(Call(advance::kGetDump, Dump("CITIES", "ID", -1, advance::qdmFirst, 100, {"ID", "NAME"})));
    return PageOf(Sheet());
  };

  // An insert without a key gets the next one; the answer starts at it.
  auto rows = changes({{"NAME", TVariant("NEWCITY")}});
  ASSERT_TRUE(Call(advance::kPostFields, post(2, -1), rows.get())) << ErrorText();
  Page page = PageOf(Sheet());
  ASSERT_FALSE(page.Keys.empty());
  EXPECT_EQ(page.Keys.front(), kCities + 1);
  EXPECT_EQ(page.Names.front(), "NEWCITY");
  // An edit of it, seen by a fresh dump.
  rows = changes({{"NAME", TVariant("RENAMED")}});
  ASSERT_TRUE(Call(advance::kPostFields, post(1, kCities + 1), rows.get())) << ErrorText();
  page = cities();
  ASSERT_EQ(page.Keys.size(), static_cast<std::size_t>(kCities + 1));
  EXPECT_EQ(page.Names.back(), "RENAMED");

  // Deleting city 2 answers the rows from the record after it, without the
  // trailing rows; the table no longer has it, and a second delete fails.
  TQXValues del{TVariant("CITIES"), TVariant("ID"), TVariant("ID"), TVariant::Int64(2),
                TVariant::Integer(100), TVariant::Int64(2), TVariant("ID"), TVariant("NAME")};
  ASSERT_TRUE(Call(advance::kDeleteRecord, del)) << ErrorText();
  page = PageOf(Sheet(), false);
  EXPECT_EQ(page.Keys, (std::vector<std::int64_t>{3, 4, 5, kCities + 1}));
  page = cities();
  EXPECT_EQ(page.Keys, (std::vector<std::int64_t>{1, 3, 4, 5, kCities + 1}));
  EXPECT_FALSE(Call(advance::kDeleteRecord, del));
  EXPECT_NE(ErrorText().find("No record has the key 2"), std::string::npos) << ErrorText();
  // The last record: the answer is the last page.
  del[3] = TVariant::Int64(kCities + 1);
  ASSERT_TRUE(Call(advance::kDeleteRecord, del)) << ErrorText();
  EXPECT_EQ(PageOf(Sheet(), false).Keys, (std::vector<std::int64_t>{1, 3, 4, 5}));

  // Put the table back as the other tests expect it, with the key given.
  rows = changes({{"ID", TVariant::Integer(2)}, {"NAME", TVariant("CITY2")}});
  ASSERT_TRUE(Call(advance::kPostFields, post(2, -1), rows.get())) << ErrorText();
  page = cities();
  EXPECT_EQ(page.Keys, (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(page.Names[1], "CITY2");
}

TEST_F(AdvanceModuleTest, AReflectionLoadsTwoTablesInOneCall) {
  // As the blocking reflection writes it: the image of each table's sheet,
  // whose row 0 holds its dump request, in cell (0, i) of "Advance".
  TQXMemoryBook rows;
  TQXMemorySheet* advanceSheet = rows.ForceSheetByName(advance::kAdvanceSheet);
  const std::vector<TQXValues> requests = {Dump("PARTS", "NAME", -1, advance::qdmFirst, 100, {"ID", "NAME"}),
                                           Dump("CITIES", "ID", -1, advance::qdmAll, 0, {"ID", "NAME"})};
  for (std::size_t i = 0; i < requests.size(); ++i) {
    TQXMemorySheet table(1, 1, 1, 1);
    for (std::size_t c = 0; c < requests[i].size(); ++c)
      table.GetCell(0, static_cast<std::int32_t>(c))->SetAsVariant(requests[i][c]);
    advanceSheet->GetCell(0, static_cast<std::int32_t>(i))->SetAsBytes(table.SaveToString());
  }
  const std::uint64_t before = client_.Requests();
  ASSERT_TRUE(Call(advance::kReflection, {TVariant(std::string())}, &rows)) << ErrorText();
  EXPECT_EQ(client_.Requests() - before, 1u);
  Page parts = PageOf(Sheet(advance::ReflectionSheetName("PARTS")));
  Page cities = PageOf(Sheet(advance::ReflectionSheetName("CITIES")));
  const std::vector<std::int64_t> byName = KeysByName();
  EXPECT_EQ(parts.Keys, std::vector<std::int64_t>(byName.begin(), byName.begin() + 100));
  EXPECT_FALSE(parts.End);
  EXPECT_EQ(cities.Keys, (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
  EXPECT_TRUE(cities.End);

  // Two requests of one table would share its one answer sheet, and each
  // client table would load the other's columns: refused, nothing answered.
  TQXMemoryBook twice;
  TQXMemorySheet* twiceSheet = twice.ForceSheetByName(advance::kAdvanceSheet);
  const std::vector<TQXValues> same = {Dump("CITIES", "ID", -1, advance::qdmAll, 0, {"ID", "NAME"}),
                                       Dump("cities", "ID", -1, advance::qdmFirst, 2, {"NAME", "ID"})};
  for (std::size_t i = 0; i < same.size(); ++i) {
    TQXMemorySheet table(1, 1, 1, 1);
    for (std::size_t c = 0; c < same[i].size(); ++c)
      table.GetCell(0, static_cast<std::int32_t>(c))->SetAsVariant(same[i][c]);
    twiceSheet->GetCell(0, static_cast<std::int32_t>(i))->SetAsBytes(table.SaveToString());
  }
  EXPECT_FALSE(Call(advance::kReflection, {TVariant(std::string())}, &twice));
  EXPECT_NE(ErrorText().find("CITIES"), std::string::npos) << ErrorText();
  EXPECT_EQ(Answer.FindSheetByName(advance::ReflectionSheetName("CITIES")), nullptr);
}

TEST_F(AdvanceModuleTest, EveryCarrierAnswersTheSameRequest) {
  const TQXValues request = Dump("CITIES", "ID", -1, advance::qdmFirst, 3, {"ID", "NAME"});
  auto withName = [&] {
    TQXValues v = request;
    v.push_back(TVariant::Int64(client_.LoginResult));
    v.push_back(TVariant(UpperTrim(advance::kGetDump)));
    return v;
  };
  auto keysOf = [](const std::string& image) {
    TQXMemorySheet s(1, 1, 1, 1);
    s.LoadFromString(image);
    return PageOf(s).Keys;
  };
  const std::vector<std::int64_t> want{1, 2, 3};
  for (const char* procedure : {advance::kExecuteMemBook, advance::kExecuteMemBuffer}) {
    ASSERT_TRUE(Call(advance::kGetDump, request, nullptr, procedure)) << procedure;
    EXPECT_EQ(PageOf(Sheet()).Keys, want) << procedure;
  }
  // The report sheet's call sends nothing and gets the sheet as a formatted
  // report's image, which the client reads into its report sheet whole.
  void* data = nullptr;
  std::int64_t size = 0;
  ASSERT_TRUE(client_.RemoteCallBuffer("Advance", advance::kExecuteRepSheet, withName(), data, size));
  TQXFormattedSheetReport report;
  EXPECT_EQ(report.ReadFromBuffer(data, size), size);
  EXPECT_EQ(PageOf(report).Keys, want);
  FreeMemBlock(data);
  // Values in, values out.
  TQXValues results;
  ASSERT_TRUE(client_.RemoteCall("Advance", advance::kExecuteVarArray, withName(), results));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(keysOf(results[0].ToString()), want);
  // A large block in chunks.
  TQXMemoryBook empty;
  empty.ForceSheetByName(advance::kAdvanceSheet);
  size = empty.GetStreamSize();
  AllocMemBlock(data, size);
  empty.WriteToBuffer(data);
  ASSERT_TRUE(client_.RemoteCallTransfer("Advance", advance::kExecuteTransBuffer, withName(), data, size, 16));
  TQXMemoryBook answer;
  answer.ReadFromBuffer(data, size);
  FreeMemBlock(data);
  EXPECT_EQ(PageOf(*answer.FindSheetByName(advance::kAdvanceSheet)).Keys, want);
  // A failure in values: the reason is the first result.
  TQXValues bad = withName();
  bad[0] = TVariant("NOSUCH");
  EXPECT_FALSE(client_.RemoteCall("Advance", advance::kExecuteVarArray, bad, results));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_NE(results[0].ToString().find("Unknown table"), std::string::npos) << results[0].ToString();
}

// Sessions run on threads of their own; the module serves one request at a
// time, so inserts that pick the next key at once never pick the same one.
TEST_F(AdvanceModuleTest, InsertsOfTwoSessionsAtOnceGetKeysOfTheirOwn) {
  constexpr int kEach = 40;
  auto insertMany = [&](const std::string& text, std::vector<std::int64_t>& keys, std::string& failure) {
    TQXClient client;
    server_->SetUp(client);
    client.Connect();
    for (int i = 0; i < kEach; ++i) {
      TQXMemoryBook rows;
      TQXMemorySheet* s = rows.ForceSheetByName(advance::kAdvanceSheet);
      s->GetCell(0, 0)->SetAsString("TEXT");
      s->GetCell(0, 1)->SetAsString(text);
      TQXValues v{TVariant("NOTES"), TVariant("ID"), TVariant::Integer(2), TVariant("ID"), TVariant::Int64(-1),
                  TVariant::Integer(1), TVariant::Int64(0), TVariant("ID"), TVariant::Int64(0),
                  TVariant(UpperTrim(advance::kPostFields))};
      std::int64_t size = rows.GetStreamSize();
      void* data = nullptr;
      AllocMemBlock(data, size);
      rows.WriteToBuffer(data);
      const bool ok = client.RemoteCallBuffer("Advance", advance::kExecuteMemBook, v, data, size);
      TQXMemoryBook answer;
      if (data) answer.ReadFromBuffer(data, size);
      FreeMemBlock(data);
      const TQXMemoryCell* key = answer.GetSheet(0)->Entry(0, 0);
      if (!ok || !key) {
        failure = key ? key->GetAsString() : "no answer";
        return;
      }
      keys.push_back(key->ConvertToInt64());
    }
  };
  std::vector<std::int64_t> a, b;
  std::string failA, failB;
  std::thread first([&] { insertMany("A", a, failA); });
  std::thread second([&] { insertMany("B", b, failB); });
  first.join();
  second.join();
  EXPECT_EQ(failA, "");
  EXPECT_EQ(failB, "");
  std::set<std::int64_t> keys(a.begin(), a.end());
  keys.insert(b.begin(), b.end());
  EXPECT_EQ(keys.size(), static_cast<std::size_t>(2 * kEach));
  ASSERT_TRUE(Call(advance::kGetDump, Dump("NOTES", "ID", -1, advance::qdmAll, 0, {"ID", "TEXT"})));
  EXPECT_EQ(PageOf(Sheet()).Keys, std::vector<std::int64_t>(keys.begin(), keys.end()));
}

TEST_F(AdvanceModuleTest, HostileRequestsAreAnsweredWithAnErrorAndTheSessionGoesOn) {
  TQXMemoryBook garbage;
  garbage.ForceSheetByName(advance::kAdvanceSheet)->GetCell(0, 0)->SetAsBytes(std::string("\x01\xFF\xFF\xFF\x7F", 5));
  TQXMemoryBook noRows;
  noRows.ForceSheetByName(advance::kAdvanceSheet);
  auto dump = [](auto change) {
    TQXValues v = Dump("PARTS", "NAME", -1, advance::qdmFirst, 100, {"ID", "NAME"});
    change(v);
    return v;
  };
  struct Case {
    const char* what;
    std::string name;
    TQXValues values;
    TQXMemoryBook* rows;
    const char* says;
  } cases[] = {
      {"unknown table", advance::kGetDump, dump([](TQXValues& v) { v[0] = TVariant("NOSUCH"); }), nullptr,
       "Unknown table"},
      {"a path for a table", advance::kGetDump, dump([](TQXValues& v) { v[0] = TVariant("../PARTS"); }), nullptr,
       "Bad table name"},
      {"a table name that is no text", advance::kGetDump, dump([](TQXValues& v) { v[0] = TVariant::Integer(5); }),
       nullptr, "no text"},
      {"unknown field", advance::kGetDump, dump([](TQXValues& v) { v.push_back(TVariant("NOFIELD")); }), nullptr,
       "Unknown field"},
      {"unknown key field", advance::kGetDump, dump([](TQXValues& v) { v[2] = TVariant("NOKEY"); }), nullptr,
       "Unknown field"},
      {"unknown tag", advance::kGetDump, dump([](TQXValues& v) { v[1] = TVariant("NOTAG"); }), nullptr,
       "Unknown index tag"},
      {"bad mode", advance::kGetDump, dump([](TQXValues& v) { v[4] = TVariant::Byte(77); }), nullptr,
       "Unknown dump mode"},
      {"a key that is text", advance::kGetDump, dump([](TQXValues& v) { v[3] = TVariant("12"); }), nullptr,
       "no integer"},
      {"a request packet that is no book", advance::kGetDump,
       dump([](TQXValues& v) { v[6] = TVariant(std::string("\x01\x05\x00", 3)); }), nullptr, "no book image"},
      {"too few values", advance::kGetDump, {TVariant("PARTS")}, nullptr, "has 1 values"},
      {"unknown request", "RPC_AdvanceFormatDisk", {}, nullptr, "Unknown request"},
      {"post without rows", advance::kPostFields,
       {TVariant("CITIES"), TVariant("ID"), TVariant::Integer(1), TVariant("ID"), TVariant::Int64(1),
        TVariant::Integer(10), TVariant::Int64(1)},
       &noRows, "names no changed field"},
      {"post of an unknown state", advance::kPostFields,
       {TVariant("CITIES"), TVariant("ID"), TVariant::Integer(9), TVariant("ID"), TVariant::Int64(1),
        TVariant::Integer(10), TVariant::Int64(1)},
       &noRows, "Unknown post state"},
      {"reflection of bytes that are no sheet", advance::kReflection, {TVariant(std::string())}, &garbage,
       "no sheet image"},
  };
  for (Case& c : cases) {
    EXPECT_FALSE(Call(c.name, c.values, c.rows)) << c.what;
    EXPECT_NE(ErrorText().find(c.says), std::string::npos) << c.what << ": " << ErrorText();
  }
  // Rows that are no book at all.
  TQXValues v = Dump("CITIES", "ID", -1, advance::qdmFirst, 10, {});
  v.push_back(TVariant::Int64(0));
  v.push_back(TVariant(UpperTrim(advance::kGetDump)));
  void* data = nullptr;
  std::int64_t size = 7;
  AllocMemBlock(data, size);
  std::memset(data, 0xFF, 7);
  EXPECT_FALSE(client_.RemoteCallBuffer("Advance", advance::kExecuteMemBook, v, data, size));
  FreeMemBlock(data);
  // The session goes on.
  ASSERT_TRUE(Call(advance::kGetDump, Dump("CITIES", "ID", -1, advance::qdmFirst, 10, {"ID", "NAME"})));
  EXPECT_EQ(PageOf(Sheet()).Keys.size(), static_cast<std::size_t>(kCities));
}

}  // namespace
}  // namespace qx
