// The XLSX export against libxlsxwriter on the same work, in one run: 100 000
// rows of 8 columns (two texts, two integers, a currency, a date and two
// floats) written as one worksheet. Ours saves a report sheet that holds the
// rows (the client's report defaults, so currencies, dates and times carry
// number formats); libxlsxwriter writes the same values with the same kinds
// of number format from arrays, in its default mode (shared strings) and in
// its constant-memory mode (inline strings, rows streamed to a temporary
// file). The rows start as plain values on both sides, and filling the
// sheet is inside the timing on both: ours makes the report and sets its
// cells, libxlsxwriter makes the workbook, its formats and writes its cells.
// Both sides end with a complete file made durable: ours flushes the file
// and its folder before it replaces the target, and libxlsxwriter's file is
// flushed the same way after it closes, so every line times a file that
// survives a crash.
//
// The two compress at different levels, and neither can be set from here:
// ours deflates at level 1 (the fastest), libxlsxwriter at zlib's default
// (6). The table after the run therefore gives both the times (the median
// ratio of five repetitions and its spread) and the file sizes. The XLS
// export of the same rows, as two sheets of 50 000 rows (its row limit is
// 65 536), is timed beside it for the record.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "documents/sheet_report.h"
#include "foundation/memory_book.h"
#include "foundation/memory_cell.h"
#include "platform/files.h"

namespace {

using namespace qx;

constexpr int kRows = 100'000;
constexpr int kCols = 8;

std::string g_dir;

struct Row {
  std::string part, brand;
  std::int32_t quantity, code;
  double price, date, weight, ratio;
};

std::vector<Row> MakeRows() {
  static const char* const kBrands[] = {"Bosch", "Febi", "Lemforder", "Sachs", "Valeo", "Mahle", "NGK", "Denso"};
  std::vector<Row> rows(kRows);
  for (int i = 0; i < kRows; ++i) {
    Row& r = rows[static_cast<std::size_t>(i)];
    r.part = "PN-" + std::to_string(1000003LL * i % 9999991);
    r.brand = kBrands[i % 8];
    r.quantity = i % 500;
    r.code = 100000 + i;
    r.price = (i % 100000) / 100.0 + 0.99;
    r.date = 45000 + i % 730;
    r.weight = i / 7.0;
    r.ratio = 1.0 / (1 + i % 97);
  }
  return rows;
}

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = MakeRows();
  return rows;
}

void FillReport(TQXMemorySheet& sheet, int first, int count) {
  for (int i = 0; i < count; ++i) {
    const Row& r = Rows()[static_cast<std::size_t>(first + i)];
    sheet.GetCell(i, 0)->SetAsString(r.part);
    sheet.GetCell(i, 1)->SetAsString(r.brand);
    sheet.GetCell(i, 2)->SetAsInteger(r.quantity);
    sheet.GetCell(i, 3)->SetAsInteger(r.code);
    sheet.GetCell(i, 4)->SetAsCurrency(static_cast<std::int64_t>(r.price * 10000 + 0.5));
    sheet.GetCell(i, 5)->SetAsDate(r.date);
    sheet.GetCell(i, 6)->SetAsDouble(r.weight);
    sheet.GetCell(i, 7)->SetAsDouble(r.ratio);
  }
}

std::int64_t SizeOf(const std::string& file) {
  std::error_code ec;
  auto n = std::filesystem::file_size(file, ec);
  return ec ? -1 : static_cast<std::int64_t>(n);
}

std::int64_t g_ourSize = -1, g_lxwSize = -1, g_lxwConstSize = -1, g_xlsSize = -1;

// ---- ours -------------------------------------------------------------------

void OursXlsx(benchmark::State& state) {
  const std::string file = g_dir + "/ours.xlsx";
  for (auto _ : state) {
    TQXSheetReport report(kRows, kCols, 1024, 8);
    FillReport(report, 0, kRows);
    report.SetName("Prices");
    report.SetFormat(qsrXLSX);
    report.SaveToFile(file);
  }
  g_ourSize = SizeOf(file);
}

void OursXls(benchmark::State& state) {
  const std::string file = g_dir + "/ours.xls";
  for (auto _ : state) {
    TQXMemoryBook book(2);
    TQXSheetReport report;
    report.Book = &book;
    for (int s = 0; s < 2; ++s) {
      FillReport(*book.GetSheet(s), s * (kRows / 2), kRows / 2);
      book.GetSheet(s)->SetName("Prices " + std::to_string(s + 1));
    }
    report.SetFormat(qsrXLS);
    report.SaveToFile(file);
  }
  g_xlsSize = SizeOf(file);
}

// ---- libxlsxwriter -------------------------------------------------------------

void Lxw(benchmark::State& state, bool constantMemory, std::int64_t& size) {
  const std::string file = g_dir + (constantMemory ? "/lxw_const.xlsx" : "/lxw.xlsx");
  for (auto _ : state) {
    lxw_workbook_options options = {};
    options.constant_memory = constantMemory ? LXW_TRUE : LXW_FALSE;
    lxw_workbook* wb = workbook_new_opt(file.c_str(), &options);
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Prices");
    lxw_format* currency = workbook_add_format(wb);
    format_set_num_format(currency, "#\" \"##0.00\" \"");
    lxw_format* date = workbook_add_format(wb);
    format_set_num_format_index(date, 14);
    for (int i = 0; i < kRows; ++i) {
      const Row& r = Rows()[static_cast<std::size_t>(i)];
      worksheet_write_string(ws, i, 0, r.part.c_str(), nullptr);
      worksheet_write_string(ws, i, 1, r.brand.c_str(), nullptr);
      worksheet_write_number(ws, i, 2, r.quantity, nullptr);
      worksheet_write_number(ws, i, 3, r.code, nullptr);
      worksheet_write_number(ws, i, 4, r.price, currency);
      worksheet_write_number(ws, i, 5, r.date, date);
      worksheet_write_number(ws, i, 6, r.weight, nullptr);
      worksheet_write_number(ws, i, 7, r.ratio, nullptr);
    }
    if (workbook_close(wb) != LXW_NO_ERROR) state.SkipWithError("libxlsxwriter failed");
    const platform::TFileHandle h = platform::OpenFileHandle(file, platform::kAccessRead, platform::kShareDenyNone);
    if (h == platform::kInvalidFileHandle || !platform::FlushFileHandle(h) || !platform::FlushDirectoryOf(file))
      state.SkipWithError("flushing libxlsxwriter's file failed");
    if (h != platform::kInvalidFileHandle) platform::CloseFileHandle(h);
  }
  size = SizeOf(file);
}

void Ours_Xlsx(benchmark::State& state) { OursXlsx(state); }
void Lxw_Xlsx(benchmark::State& state) { Lxw(state, false, g_lxwSize); }
void Lxw_XlsxConstantMemory(benchmark::State& state) { Lxw(state, true, g_lxwConstSize); }
void Ours_Xls(benchmark::State& state) { OursXls(state); }

constexpr int kRepetitions = 5;
BENCHMARK(Ours_Xlsx)->Iterations(1)->Repetitions(kRepetitions)->Unit(benchmark::kMillisecond);
BENCHMARK(Lxw_Xlsx)->Iterations(1)->Repetitions(kRepetitions)->Unit(benchmark::kMillisecond);
BENCHMARK(Lxw_XlsxConstantMemory)->Iterations(1)->Repetitions(kRepetitions)->Unit(benchmark::kMillisecond);
BENCHMARK(Ours_Xls)->Iterations(1)->Repetitions(kRepetitions)->Unit(benchmark::kMillisecond);

// Our one XLSX export stands against both modes of libxlsxwriter; the file
// sizes follow the times.
class ExportReporter : public qx::bench::RatioReporter {
 public:
  ExportReporter() : RatioReporter({"Xlsx"}, "Lxw") { AddPair("XlsxConstantMemory", "Ours_Xlsx", "Lxw_XlsxConstantMemory"); }
  void Finalize() override {
    RatioReporter::Finalize();
    std::printf("\n%-22s %12s\n", "file", "bytes");
    std::printf("%-22s %12lld\n", "ours.xlsx", static_cast<long long>(g_ourSize));
    std::printf("%-22s %12lld\n", "libxlsxwriter", static_cast<long long>(g_lxwSize));
    std::printf("%-22s %12lld\n", "libxlsxwriter constant", static_cast<long long>(g_lxwConstSize));
    std::printf("%-22s %12lld\n", "ours.xls", static_cast<long long>(g_xlsSize));
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  auto base = std::filesystem::temp_directory_path() / ("qx-export-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(base);
  g_dir = base.string();
  ApplyClientReportDefaults();
  Rows();
  ExportReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::filesystem::remove_all(base);
  return 0;
}
