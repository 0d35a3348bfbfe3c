// The main window's exports on the work they do for a user, each against its
// floor or its peer:
//
// - PriceText: the price list of 100 000 parts, from the answer sheet as the
//   server sends it (part number, maker, name, price, quantity) to a tab
//   text file: our export copies the sheet into a report and saves it. The
//   floor writes the very bytes our export wrote, prepared beforehand, with
//   one write through the same replacing file (temporary name, flush, rename
//   over the target, flush of the folder), so both ends make the same
//   durable file and the line measures all that the export adds to the I/O.
// - StockXls: the stock list of 65 000 rows of the same columns as an XLS
//   workbook, against xlwt (Debian's python3-xlwt) writing the same cells
//   under the same titles: texts as shared strings, numbers as numbers.
//   xlwt runs in a python3 process of its own that reads the rows before
//   its clock starts and reports the time of building and saving its
//   workbook, which the line takes as the iteration's time; ours is timed
//   from the answer sheet to the saved file.
//
// An export spends the answer it is given (its cells move into the report),
// so ours gets a fresh answer each iteration, made with the clock stopped.
//
// Each line gives the median of several repetitions and the spread of the
// ratio (ratio_reporter.h).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "bench/ratio_reporter.h"
#include "client/exports.h"
#include "documents/sheet_report.h"
#include "foundation/memory_book.h"
#include "foundation/memory_cell.h"
#include "foundation/memory_sheet.h"
#include "platform/application.h"
#include "platform/files.h"

namespace {

using namespace qx;

constexpr int kPriceRows = 100'000;
constexpr int kStockRows = 65'000;

std::string g_dir;

// The answer of "PriceExport": part number, maker, name, price, quantity.
std::unique_ptr<TQXMemoryBook> MakeAnswer(int rows) {
  static const char* const makers[] = {"BOSCH", "VALEO", "SACHS", "LEMFOERDER", "FEBI", "MANN", "TRW"};
  auto book = std::make_unique<TQXMemoryBook>();
  TQXMemorySheet& comp = *book->ForceSheetByName(client::kExportSheet);
  for (int r = 0; r < rows; ++r) {
    const std::int64_t id = r + 1;
    comp.GetCell(r, 0)->SetAsAnsiString("PN" + std::to_string(id * 7919 % 1000003));
    comp.GetCell(r, 1)->SetAsAnsiString(makers[id % 7]);
    comp.GetCell(r, 2)->SetAsAnsiString("\xD4\xE8\xEB\xFC\xF2\xF0 " + std::to_string(id % 977));  // "Фильтр n"
    comp.GetCell(r, 3)->SetAsInt64(id * 37 % 500000);
    comp.GetCell(r, 4)->SetAsInt64(id % 13);
  }
  return book;
}

// An export spends its answer (the cells move into the report), so each
// iteration gets a fresh one, made while the clock is stopped.
std::unique_ptr<TQXMemoryBook> FreshAnswer(benchmark::State& state, int rows) {
  state.PauseTiming();
  auto book = MakeAnswer(rows);
  state.ResumeTiming();
  return book;
}

std::string ReadAll(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// ---- price list -------------------------------------------------------------

void Ours_PriceText(benchmark::State& state) {
  const std::string file = g_dir + "/prices.txt";
  for (auto _ : state) {
    auto answer = FreshAnswer(state, kPriceRows);
    if (client::ExportPriceSheet(*answer, file, qsrTabText) != client::TExportOutcome::Saved)
      state.SkipWithError("the export failed");
    state.PauseTiming();
    answer.reset();
    state.ResumeTiming();
  }
}

void Floor_PriceText(benchmark::State& state) {
  const std::string sample = g_dir + "/prices-sample.txt";
  client::ExportPriceSheet(*MakeAnswer(kPriceRows), sample, qsrTabText);
  const std::string bytes = ReadAll(sample);
  const std::string file = g_dir + "/floor.txt";
  for (auto _ : state) {
    platform::ReplacingFile out;
    if (!out.Open(file) || !out.Write(bytes.data(), static_cast<std::int64_t>(bytes.size())) || !out.Commit())
      state.SkipWithError("writing the floor's file failed");
  }
}

// ---- stock list as a workbook ---------------------------------------------------

void Ours_StockXls(benchmark::State& state) {
  const std::string file = g_dir + "/stock.xls";
  for (auto _ : state) {
    auto answer = FreshAnswer(state, kStockRows);
    if (client::ExportPriceSheet(*answer, file, qsrXLS) != client::TExportOutcome::Saved)
      state.SkipWithError("the export failed");
    state.PauseTiming();
    answer.reset();
    state.ResumeTiming();
  }
}

// The rows for xlwt: the stock answer as tab text (the report's own text
// export, read back by the script as the export writes it: the titles' row
// first, then a row per part whose numbers may carry a decimal comma), then
// xlwt builds and saves the workbook of the same cells under its clock (the
// titles as texts, as ours writes them) and prints the seconds it took. The
// script refuses a text that does not hold every row.
const char* const kXlwtScript = R"(
import sys, time, xlwt
lines = open(sys.argv[1], 'rb').read().decode('cp1251').split('\r\n')
titles = lines[0].split('\t')[:5]
def number(text):
    return float(text.replace(',', '.'))
rows = []
for line in lines[1:]:
    parts = line.split('\t')
    if len(parts) >= 5:
        rows.append((parts[0], parts[1], parts[2], number(parts[3]), number(parts[4])))
if len(titles) != 5 or len(rows) != int(sys.argv[3]):
    sys.exit('the text holds %d rows, not %s' % (len(rows), sys.argv[3]))
start = time.perf_counter()
book = xlwt.Workbook(encoding='cp1251')
sheet = book.add_sheet('Comp')
for c, title in enumerate(titles):
    sheet.write(0, c, title)
for r, row in enumerate(rows, 1):
    sheet.write(r, 0, row[0])
    sheet.write(r, 1, row[1])
    sheet.write(r, 2, row[2])
    sheet.write(r, 3, row[3])
    sheet.write(r, 4, row[4])
book.save(sys.argv[2])
print(time.perf_counter() - start)
)";

void Xlwt_StockXls(benchmark::State& state) {
  const std::string rows = g_dir + "/stock-rows.txt";
  client::ExportPriceSheet(*MakeAnswer(kStockRows), rows, qsrTabText);
  const std::string script = g_dir + "/xlwt_stock.py";
  std::ofstream(script) << kXlwtScript;
  const std::string command =
      "/usr/bin/python3 " + script + " " + rows + " " + g_dir + "/xlwt.xls " + std::to_string(kStockRows);
  for (auto _ : state) {
    FILE* p = ::popen(command.c_str(), "r");
    double seconds = -1;
    if (!p || std::fscanf(p, "%lf", &seconds) != 1) seconds = -1;
    if (p) ::pclose(p);
    if (seconds < 0) {
      state.SkipWithError("xlwt failed");
      break;
    }
    state.SetIterationTime(seconds);
  }
}

constexpr int kRepetitions = 7;
BENCHMARK(Ours_PriceText)->Iterations(1)->Repetitions(kRepetitions)->Unit(benchmark::kMillisecond);
BENCHMARK(Floor_PriceText)->Iterations(1)->Repetitions(kRepetitions)->Unit(benchmark::kMillisecond);
BENCHMARK(Ours_StockXls)->Iterations(1)->Repetitions(kRepetitions)->Unit(benchmark::kMillisecond);
BENCHMARK(Xlwt_StockXls)->Iterations(1)->Repetitions(kRepetitions)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  auto base = std::filesystem::temp_directory_path() / ("qx-export-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(base);
  g_dir = base.string();
  ApplyClientReportDefaults();
  qx::bench::RatioReporter reporter({"PriceText"}, "Floor");
  reporter.AddPair("StockXls", "Ours_StockXls", "Xlwt_StockXls");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::filesystem::remove_all(base);
  return 0;
}
