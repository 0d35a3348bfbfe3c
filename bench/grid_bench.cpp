// The data grid over a 100 000-row file table against Qt's own table view
// over a query model on SQLite showing the same rows and columns in a
// control of the same size:
//   PageDown - 1 000 page-downs from the top, each painted;
//   RowDown  - 1 000 one-row scrolls from the frame's last row, each painted.
// Painting is offscreen into an image of the control's size. Each
// repetition starts both sides afresh (ours from the first record, theirs
// from a new query), so the peer pays its row fetching as we pay ours.
// Run offscreen; --benchmark_repetitions=5 gives the spread (the default
// here).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>
#include <QVariant>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "components/fields.h"
#include "components/table.h"
#include "controls/data_grid.h"
#include "platform/ui/forms.h"
#include "platform/ui/qt/host.h"
#include "tables/datasets/data_set.h"

namespace {

using namespace qx;
using namespace qx::components;
using namespace qx::controls;
using qx::platform::TVariant;

constexpr int kRows = 100000;
// With 100 000 rows, 1 000 page-downs stay inside the table only while a page holds at most 99
// rows: starting at record 1, 99-row pages end at record 99 001, while 100-row pages would need
// record 100 001.
constexpr int kMoves = 1000;
constexpr int kWidth = 600;
constexpr int kHeight = 400;
std::string g_dir;

// The zero padding gives names of one length, for example PART-000042 for id 42: 11 characters,
// within the 20 of the NAME field.
std::string NameOf(int id) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "PART-%06d", id);
  return buf;
}

// Writes the same rows to both stores. IDs are appended in ascending order from 1, so record
// number, ID and position in ID order coincide, which the RecordNo checks of our lines rely on.
// Needs g_dir to be set.
void MakeTables() {
  TQXDataSet ds;
  ds.SetLocation(g_dir);
  ds.SetTableName("PARTS");
  ds.CreateTable(qcpWindows1251, "PARTS", g_dir);
  ds.AddField("ID", qftLongInt, 0, true, false, 0);
  ds.AddField("NAME", qftLongString, 20, true, false, 0);
  ds.AddField("QTY", qftLongInt, 0, true, false, 0);
  ds.SetExclusive(true);
  ds.OpenTable();
  ds.AddIndex("PARTSBY_ID", "BY_ID", "ID", 0, {}, 0, 0);
  for (int id = 1; id <= kRows; ++id) {
    ds.Append();
    ds.SetFieldAsVariant(0, TVariant::Int64(id));
    ds.SetFieldAsVariant(1, TVariant(NameOf(id)));
    ds.SetFieldAsVariant(2, TVariant::Int64(id % 997));
    ds.Post();
  }
  ds.CloseTable(true);

  // Without a connection name this becomes Qt's default connection, the one the model's setQuery
  // uses later and main closes at the end.
  QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE");
  db.setDatabaseName(QString::fromStdString(g_dir + "/parts.sqlite"));
  if (!db.open()) std::fprintf(stderr, "sqlite: %s\n", db.lastError().text().toLocal8Bit().constData());
  QSqlQuery q(db);
  q.exec("CREATE TABLE parts (ID INTEGER PRIMARY KEY, NAME TEXT, QTY INTEGER)");
  // One transaction around the inserts; otherwise SQLite would commit each of the 100 000 rows
  // separately.
  db.transaction();
  q.prepare("INSERT INTO parts VALUES (?, ?, ?)");
  for (int id = 1; id <= kRows; ++id) {
    q.bindValue(0, id);
    q.bindValue(1, QString::fromStdString(NameOf(id)));
    q.bindValue(2, id % 997);
    q.exec();
  }
  db.commit();
}

// Members are destroyed in reverse order, so Window goes before the module that Table and the
// fields were created with. Table and Grid are plain pointers that this struct never deletes.
struct Ours {
  platform::TDataModule module;
  TQXComTable* Table = nullptr;
  std::unique_ptr<platform::TForm> Window;
  TQXDWGrid* Grid = nullptr;
};

std::unique_ptr<Ours> g_ours;

// Built on the first call and shared by later lines and repetitions, so ResetOurs has to bring the
// table back to its start. The benchmarks call this before their timed loop, which keeps the
// set-up out of the figures.
Ours& OurSide() {
  std::unique_ptr<Ours>& side = g_ours;
  if (side) return *side;
  side = std::make_unique<Ours>();
  Ours& o = *side;
  o.Table = new TQXComTable(&o.module);
  o.Table->SetLocation(g_dir);
  o.Table->SetTableName("PARTS");
  o.Table->SetIndexName("BY_ID");
  o.Window = std::make_unique<platform::TForm>(nullptr);
  o.Window->SetClientSize(kWidth + 20, kHeight + 20);
  o.Window->Show();
  o.Grid = new TQXDWGrid(o.Window.get());
  o.Grid->SetParent(o.Window.get());
  o.Grid->SetBounds(10, 10, kWidth, kHeight);
  for (const char* name : {"ID", "NAME", "QTY"}) {
    // The cast gives both branches of the conditional one common pointer type; ID and QTY both
    // take the integer field.
    TQXCustomField* f = std::string(name) == "NAME" ? static_cast<TQXCustomField*>(new TQXStringField(&o.module))
                                                    : new TQXLongIntField(&o.module);
    f->SetFieldKind(qfkData);
    f->SetFieldName(name);
    f->SetDataSource(o.Table);
    o.Grid->Columns()->Add()->SetField(f);
  }
  o.Grid->SetDataSource(o.Table);
  o.Table->Open();
  o.Table->First();
  QApplication::processEvents();
  return o;
}

// The view does not own its model, so both are held here; TheirSide connects them.
struct Theirs {
  std::unique_ptr<QTableView> View;
  std::unique_ptr<QSqlQueryModel> Model;
};

std::unique_ptr<Theirs> g_theirs;

Theirs& TheirSide() {
  std::unique_ptr<Theirs>& side = g_theirs;
  if (side) return *side;
  side = std::make_unique<Theirs>();
  // Our side is built first even when only a Qt line runs, because the column widths and row
  // height below are read from its grid.
  Ours& o = OurSide();
  Theirs& t = *side;
  t.Model = std::make_unique<QSqlQueryModel>();
  t.Model->setQuery("SELECT ID, NAME, QTY FROM parts ORDER BY ID");
  t.View = std::make_unique<QTableView>();
  t.View->setModel(t.Model.get());
  t.View->resize(kWidth, kHeight);
  // The same column widths and row height as the grid's.
  for (int c = 0; c < 3; ++c) t.View->setColumnWidth(c, o.Grid->Columns()->Items(c)->Width());
  t.View->verticalHeader()->setDefaultSectionSize(o.Grid->DefaultRowHeight());
  t.View->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  t.View->show();
  QApplication::processEvents();
  return t;
}

// sendEvent delivers straight to the widget and returns after the handler has run, so neither
// focus nor the event queue plays a part and the move is done before Paint follows.
void Press(QWidget* widget, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  QApplication::sendEvent(widget, &release);
}

void Paint(QWidget* widget, QImage& image) { widget->render(&image); }

// With atBottom, the cursor walks from record 1 to the last row of the frame: a 20-row frame takes
// 19 presses and ends on record 20, so the next Down has to scroll.
void ResetOurs(Ours& o, bool atBottom) {
  o.Table->First();
  QApplication::processEvents();
  if (atBottom)
    for (int i = 1; i < o.Grid->DataRowCount(); ++i) Press(platform::WidgetOf(o.Grid), Qt::Key_Down);
}

void ResetTheirs(Theirs& t, bool atBottom) {
  // Running the query again drops the rows fetched so far. It also resets the model, which clears
  // the view's current index, so the index is set afterwards.
  t.Model->setQuery("SELECT ID, NAME, QTY FROM parts ORDER BY ID");
  t.View->setCurrentIndex(t.Model->index(0, 0));
  t.View->scrollToTop();
  QApplication::processEvents();
  if (atBottom) {
    // Integer division counts whole rows only: a 390-pixel viewport with 20-pixel rows gives 19,
    // hence 18 presses.
    const int shown = t.View->viewport()->height() / t.View->verticalHeader()->defaultSectionSize();
    for (int i = 1; i < shown; ++i) Press(t.View.get(), Qt::Key_Down);
  }
}

// Times kMoves key presses, each followed by a full repaint; reset and check run with the clock
// stopped. The check fails the line if presses were not acted on, so a widget that ignores keys
// cannot pass as fast.
void Run(benchmark::State& state, QWidget* widget, int key, const std::function<void()>& reset,
         const std::function<bool()>& check) {
  QImage image(widget->size(), QImage::Format_RGB32);
  for (auto _ : state) {
    state.PauseTiming();
    reset();
    state.ResumeTiming();
    for (int i = 0; i < kMoves; ++i) {
      Press(widget, key);
      Paint(widget, image);
    }
    state.PauseTiming();
    if (!check()) state.SkipWithError("did not reach the expected row");
    state.ResumeTiming();
  }
}

// Each press must advance exactly one page: with 20 rows, record 1 becomes 1 + 1000 * 20 = 20 001.
void Ours_PageDown(benchmark::State& state) {
  Ours& o = OurSide();
  const std::int64_t page = o.Grid->DataRowCount();
  Run(
      state, platform::WidgetOf(o.Grid), Qt::Key_PageDown, [&] { ResetOurs(o, false); },
      [&] { return o.Table->RecordNo() == 1 + kMoves * page; });
}

// Qt's page step is not computed here, so the check only asks for a zero-based row above 1 000,
// meaning more than one row per press on average.
void Qt_PageDown(benchmark::State& state) {
  Theirs& t = TheirSide();
  Run(
      state, t.View.get(), Qt::Key_PageDown, [&] { ResetTheirs(t, false); },
      [&] { return t.View->currentIndex().row() > kMoves; });
}

// The reset ends on record number page, so 20 rows and 1 000 presses must give record 1 020.
void Ours_RowDown(benchmark::State& state) {
  Ours& o = OurSide();
  const std::int64_t page = o.Grid->DataRowCount();
  Run(
      state, platform::WidgetOf(o.Grid), Qt::Key_Down, [&] { ResetOurs(o, true); },
      [&] { return o.Table->RecordNo() == page + kMoves; });
}

void Qt_RowDown(benchmark::State& state) {
  Theirs& t = TheirSide();
  Run(
      state, t.View.get(), Qt::Key_Down, [&] { ResetTheirs(t, true); },
      [&] { return t.View->currentIndex().row() >= kMoves; });
}

// One iteration already holds 1 000 moves; the spread comes from the repetitions set in main.
BENCHMARK(Ours_PageDown)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Qt_PageDown)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Ours_RowDown)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Qt_RowDown)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  // The final 0 keeps a platform already chosen in the environment. Qt reads the variable when the
  // application object is created, so it is set before Initialize.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  qx::platform::TApplication::Instance().Initialize();
  // Five repetitions unless the command line says otherwise.
  std::vector<char*> args(argv, argv + argc);
  // args keeps a pointer into this string, so it must outlive the call to Initialize.
  std::string repetitions = "--benchmark_repetitions=5";
  bool given = false;
  for (int i = 1; i < argc; ++i) given = given || std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
  if (!given) args.push_back(repetitions.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  // The process id keeps simultaneous runs in separate folders.
  auto base = std::filesystem::temp_directory_path() / ("qx-grid-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(base);
  g_dir = base.string();
  MakeTables();
  qx::bench::RatioReporter reporter({"PageDown", "RowDown"}, "Qt");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // The views go while the toolkit and the database are still there.
  g_theirs.reset();
  g_ours.reset();
  // Closed only after the model and its query are gone; the folder holding the database file is
  // removed last.
  QSqlDatabase::database().close();
  std::filesystem::remove_all(base);
  return 0;
}
