// The orders module end to end against a bare round trip of the same
// bytes, in one run.
//
// The catalogue: 100 000 generated parts (qxdataserver --generate-catalogue
// makes the same), in a scratch folder, served by a data server in this
// process on its own threads with the "KOrder" and "Test" modules, reached
// over 127.0.0.1 by one data client (frames neither compressed nor
// substituted) that logged in as a customer first.
//
// Lines, each one "BufferedExec" call as the orders client makes it (the
// input book serialised, the answer book read back):
//   FindPos       FINDPOSREFIDR, a page of 50 parts with their analogues
//   FindPosBlock  GETFINDPOSBLOCK, the next page of 50
//   PosInfo       GETPOSINFO, the position card of a part
//   BasketSave    BASKETSAVE of 10 stock lines into a fresh package (made
//                 untimed; a new reservation every time: one transaction of
//                 the engine)
//   PriceExport   PRICEEXPORT, the price list of the whole catalogue, with
//                 kReservedLines lines reserved in open packages (made
//                 before any line runs; the counter reserved_lines says how
//                 many): the export takes what open lines hold off each
//                 part's stock, so their number is part of the work. It runs
//                 before the lines that reserve and delete lines (a deleted
//                 line stays in the table until it is packed, and the
//                 export's walk passes it), and refuses to run after them.
// Beside each, Bare_<line> sends the same values and the same input block
// through the same connection to the test module's "Generate", which
// answers a block of the size of that line's answer without doing any work:
// the same bytes each way, so the ratio is the module's own cost over the
// network's.
//
// The BasketSave line also counts, through the platform's file hook, the
// flushes (file and folder) each reservation makes; the NewKit and
// KitComment lines time a new package and a package comment with theirs.
// A flush is what a change costs on a real disk: the counts say how many
// waits for the disk one change takes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/loopback_server.h"
#include "bench/ratio_reporter.h"
#include "foundation/memory_book.h"
#include "foundation/raw_memory.h"
#include "foundation/value_conversions.h"
#include "network/client.h"
#include "network/data_server.h"
#include "network/server_managers.h"
#include "platform/datetime.h"
#include "platform/files.h"
#include "server/orders_catalogue.h"
#include "server/orders_module.h"
#include "server/test_module.h"

namespace {

using namespace qx;
using platform::TVariant;
namespace fs = std::filesystem;

constexpr int kParts = 100'000;
constexpr int kPage = 50;
// Package lines reserved before any line runs, in two packages of their own.
constexpr int kReservedLines = 1'000;

std::string g_root;

// File and folder flushes since the bench started, as the file hook sees
// them (the server's threads make them).
std::atomic<std::int64_t> g_flushes{0};

// The package lines reserved at the start, and whether a line of work has
// reserved or deleted lines since.
int g_reservedLines = 0;
bool g_linesChanged = false;

void CountFlushes() {
  platform::SetFileFaultHook([](const char* op, const std::string&, std::int64_t) {
    if (std::string_view(op) == "flush" || std::string_view(op) == "dirflush") ++g_flushes;
    return platform::FileFault{};
  });
}

struct Session {
  std::unique_ptr<TQXDataServer> Server;
  TQXClient Client;
  std::int64_t Id = 0;
  std::int32_t Kit = 0;
  std::int32_t PageEnd = 0;
  ~Session() {
    Client.Disconnect();
    if (Server) Server->Stop();
  }
};
std::unique_ptr<Session> g_session;

// One call of procedure of module with the book's image in and the answer
// book's image out; answers the answer's size.
std::int64_t Call(const std::string& module, const std::string& procedure, const TQXValues& params,
                  const TQXMemoryBook& input, TQXMemoryBook* answer) {
  std::int64_t size = input.GetStreamSize();
  void* data = nullptr;
  AllocMemBlock(data, size);
  input.WriteToBuffer(data);
  if (!g_session->Client.RemoteCallBuffer(module, procedure, params, data, size)) {
    FreeMemBlock(data);
    return -1;
  }
  if (answer) answer->ReadFromBuffer(data, size);
  FreeMemBlock(data);
  return size;
}

TQXValues Request(const std::string& name, TQXValues values) {
  TQXValues params{TVariant::Int64(g_session ? g_session->Id : 0), TVariant(UpperTrim(name))};
  params.insert(params.end(), values.begin(), values.end());
  return params;
}

// A new package of the bench's customer; its ID.
std::int32_t NewKit() {
  TQXMemoryBook empty, answer;
  empty.GetSheet(0);
  Call("KOrder", "BufferedExec", Request("ExecuteActiveKits", {TVariant(-1), TVariant(-1), TVariant("")}), empty,
       &answer);
  return answer.FindSheetByName("Detail")->Entry(0, 0)->GetAsInteger();
}

// Reserves one piece of parts spread over the catalogue, in two new
// packages of kReservedLines / 2 lines each (a part out of stock is refused
// and the next one asked); answers the lines reserved.
int ReserveLines() {
  int reserved = 0;
  std::int32_t part = 1;
  for (int kit = 0; kit < 2; ++kit) {
    const std::int32_t id = NewKit();
    int inKit = 0;
    for (int call = 0; inKit < kReservedLines / 2 && part <= kParts; ++call) {
      TQXMemoryBook input, answer;
      TQXMemorySheet& in = *input.GetSheet(0);
      const int rows = kReservedLines / 2 - inKit;
      for (int row = 0; row < rows && part <= kParts; ++row, part += 37) {
        in.GetCell(row, 0)->SetAsInteger(part);
        in.GetCell(row, 2)->SetAsSmallInt(1);
        in.GetCell(row, 7)->SetAsInteger(0);
        in.GetCell(row, 9)->SetAsDouble(0);
      }
      // Dated today, as the server takes reserves only near its own date.
      const TQXValues values{TVariant(id), TVariant::Date(platform::Date()), TVariant(0.5 + call * 1e-6),
                             TVariant(true), TVariant(false)};
      if (Call("KOrder", "BufferedExec", Request("BasketSave", values), input, &answer) < 0) break;
      const TQXMemorySheet* refs = answer.FindSheetByName("IDRefs");
      for (std::int32_t row = 0; refs && row < refs->GetRowCount(); ++row)
        if (refs->Entry(row, 1)->ConvertToInt64() == 1) ++inKit;
    }
    reserved += inKit;
  }
  return reserved;
}

// Deletes a package of the bench's customer with its lines.
void DropKit(std::int32_t kit) {
  TQXMemoryBook empty;
  empty.GetSheet(0);
  Call("KOrder", "BufferedExec", Request("ExecuteActiveKits", {TVariant(1), TVariant(kit), TVariant("")}), empty,
       nullptr);
}

Session& Orders() {
  if (g_session) return *g_session;
  const std::string folder = g_root + "/catalogue";
  {
    TQXOrdersCatalogue catalogue(folder);
    catalogue.Generate(kParts);
    catalogue.AddCustomer("bench", "bench-customer");
  }
  RegisterServerClasses();
  RegisterTestModule();
  RegisterOrdersModule(folder, nullptr);
  TQXServerConfig config = bench::LoopbackConfig();
  config.Modules = {"KOrder", "Test"};
  config.DataFolder = folder;
  g_session = std::make_unique<Session>();
  Session& s = *g_session;
  s.Server = bench::StartLoopback(config, s.Client);
  TQXMemoryBook empty, answer;
  empty.GetSheet(0);
  Call("KOrder", "BufferedExec", Request("UserLogin", {TVariant("bench"), TVariant("bench-customer")}), empty, &answer);
  s.Id = answer.FindSheetByName("Common")->Entry(3, 0)->ConvertToInt64();
  g_reservedLines = ReserveLines();
  s.Kit = NewKit();
  Call("KOrder", "BufferedExec", Request("FindPosRefIDR", {TVariant(kPage), TVariant("al")}), empty, &answer);
  TQXMemorySheet* comp = answer.FindSheetByName("Comp");
  s.PageEnd = comp->Entry(comp->GetRowCount() - 1, 0)->GetAsInteger();
  return s;
}

// One line of work: its values and input book for iteration i.
struct Work {
  const char* Name;
  TQXValues (*Values)(std::int64_t i);
  void (*Input)(TQXMemoryBook& book, std::int64_t i);
  // Untimed set-up before iteration i, or nullptr.
  void (*Before)(std::int64_t i) = nullptr;
  // The answer's sheet that shows the call was served.
  const char* Sheet = "Comp";
  // Reads what the set-up of the next call needs from an answer, or nullptr
  // (the answer is then not read).
  void (*After)(TQXMemoryBook& answer) = nullptr;
};

void KeepKit(TQXMemoryBook& answer) { g_session->Kit = answer.FindSheetByName("Detail")->Entry(0, 0)->GetAsInteger(); }

void NoInput(TQXMemoryBook& book, std::int64_t) { book.GetSheet(0); }

// PriceExport before BasketSave, whose reserves change the package lines.
const Work kWork[] = {
    {"FindPos", [](std::int64_t) { return Request("FindPosRefIDR", {TVariant(kPage), TVariant("al")}); }, NoInput},
    {"FindPosBlock",
     [](std::int64_t) {
       return Request("GetFindPosBlock",
                      {TVariant(kPage), TVariant("al"), TVariant(true), TVariant(g_session->PageEnd)});
     },
     NoInput},
    {"PosInfo", [](std::int64_t i) { return Request("GetPosInfo", {TVariant(static_cast<int>(1 + (i * 7919) % kParts))}); },
     NoInput},
    {"PriceExport", [](std::int64_t) { return Request("PriceExport", {TVariant(true), TVariant(5)}); }, NoInput},
    {"BasketSave",
     [](std::int64_t i) {
       // Dated today (the server takes reserves only near its own date), at
       // a time of day that differs per call: each is a new reservation, not
       // a retry.
       return Request("BasketSave", {TVariant(g_session->Kit), TVariant::Date(platform::Date()),
                                     TVariant(0.25 + static_cast<double>(i) * 1e-9), TVariant(true),
                                     TVariant(false)});
     },
     [](TQXMemoryBook& book, std::int64_t i) {
       TQXMemorySheet& in = *book.GetSheet(0);
       for (int row = 0; row < 10; ++row) {
         in.GetCell(row, 0)->SetAsInteger(static_cast<std::int32_t>(1 + (i * 10 + row) % kParts));
         in.GetCell(row, 2)->SetAsSmallInt(1);
         in.GetCell(row, 7)->SetAsInteger(0);
         in.GetCell(row, 9)->SetAsDouble(0);
       }
     },
     // A fresh package each time, so that every save answers the same
     // ten lines and not the package's growing list; the one before goes,
     // so that its lines give their stock back and the customer's package
     // list (which making a package reads) stays one long however many
     // iterations the run takes.
     [](std::int64_t) {
       g_linesChanged = true;
       DropKit(g_session->Kit);
       g_session->Kit = NewKit();
     }},
    // A new package each time; the one before goes (untimed), so that the
    // customer keeps one.
    {"NewKit",
     [](std::int64_t) { return Request("ExecuteActiveKits", {TVariant(-1), TVariant(-1), TVariant("")}); }, NoInput,
     [](std::int64_t) { DropKit(g_session->Kit); }, "Detail", KeepKit},
    {"KitComment",
     [](std::int64_t i) {
       return Request("ExecuteActiveKits",
                      {TVariant(2), TVariant(g_session->Kit), TVariant("comment " + std::to_string(i))});
     },
     NoInput, nullptr, "Detail"},
};

bool IsPriceExport(const Work& work) { return std::string_view(work.Name) == "PriceExport"; }

// The price list's work is that of the catalogue with the lines reserved at
// the start and no others: false (the line skipped) once lines changed.
bool FixedLines(benchmark::State& state, const Work& work) {
  if (!IsPriceExport(work)) return true;
  state.counters["reserved_lines"] = g_reservedLines;
  if (g_reservedLines == kReservedLines && !g_linesChanged) return true;
  state.SkipWithError(g_linesChanged ? "package lines were reserved or deleted before the price list"
                                     : "the package lines were not all reserved");
  return false;
}

void Ours(benchmark::State& state, const Work& work) {
  Orders();
  if (!FixedLines(state, work)) return;
  std::int64_t i = 0, bytes = 0, flushes = 0;
  for (auto _ : state) {
    if (work.Before) {
      state.PauseTiming();
      work.Before(i);
      state.ResumeTiming();
    }
    TQXMemoryBook input;
    work.Input(input, i);
    // The answer's bytes come back as the bare call's do; reading them into
    // a book is the client's work, which the bare line does not do either.
    const std::int64_t before = g_flushes;
    TQXMemoryBook answer;
    bytes = Call("KOrder", "BufferedExec", work.Values(i), input, work.After ? &answer : nullptr);
    flushes += g_flushes - before;
    if (work.After && bytes >= 0) work.After(answer);
    if (bytes < 0) state.SkipWithError("the call failed");
    ++i;
  }
  // The last call once more, its answer read: the line timed real answers.
  if (work.Before) work.Before(i);
  TQXMemoryBook input, answer;
  work.Input(input, i);
  if (Call("KOrder", "BufferedExec", work.Values(i), input, &answer) < 0 || !answer.FindSheetByName(work.Sheet))
    state.SkipWithError("the answer lacks its sheet");
  if (work.After) work.After(answer);
  state.counters["answer_bytes"] = static_cast<double>(bytes);
  state.counters["flushes_per_call"] = i > 0 ? static_cast<double>(flushes) / static_cast<double>(i) : 0.0;
}

void Bare(benchmark::State& state, const Work& work) {
  Orders();
  if (!FixedLines(state, work)) return;
  TQXMemoryBook input, answer;
  work.Input(input, 0);
  const std::int64_t size = Call("KOrder", "BufferedExec", work.Values(0), input, &answer);
  // "Generate" answers p0 bytes: the values of the real request follow.
  TQXValues params = work.Values(0);
  params.insert(params.begin(), TVariant::Int64(size));
  std::int64_t i = 0;
  // No set-up: "Generate" reads nothing of the catalogue, and a package made
  // per bare call would only slow the run.
  for (auto _ : state) {
    TQXMemoryBook in;
    work.Input(in, i++);
    if (Call("Test", "Generate", params, in, nullptr) != size) state.SkipWithError("the bare call failed");
  }
  state.counters["answer_bytes"] = static_cast<double>(size);
}

void Register() {
  for (const Work& w : kWork) {
    benchmark::RegisterBenchmark((std::string("Ours_") + w.Name).c_str(), Ours, w)->Unit(benchmark::kMillisecond);
    // The package lines answer small sheets of their own: no bare peer.
    if (std::string_view(w.Sheet) == "Comp")
      benchmark::RegisterBenchmark((std::string("Bare_") + w.Name).c_str(), Bare, w)->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  char pattern[] = "/tmp/qx_orders_bench_XXXXXX";
  g_root = mkdtemp(pattern);
  CountFlushes();
  benchmark::Initialize(&argc, argv);
  Register();
  qx::bench::RatioReporter reporter({"FindPos", "FindPosBlock", "PosInfo", "BasketSave", "PriceExport"}, "Bare");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  g_session.reset();
  fs::remove_all(g_root);
  return 0;
}
