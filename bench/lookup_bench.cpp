// The lookup combo box over a 100 000-row lookup table against a bare walk
// of the same rows through the engine table object:
//   DropDown   - opening the drop-down (and closing it) fills only the
//                visible window: against walking DropDownRows records.
//   SearchStep - one typed character in the open list finds the record
//                50 000 rows ahead (a forward Locate, then the window is
//                filled): against walking those rows and comparing the
//                result field's text.
// Run offscreen; --benchmark_repetitions=5 gives the spread.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/ratio_reporter.h"
#include "components/fields.h"
#include "components/table.h"
#include "controls/lookup_combo.h"
#include "platform/ui/forms.h"
#include "platform/ui/qt/host.h"
#include "tables/datasets/data_set.h"
#include "tables/datasets/field.h"
#include "tables/datasets/table.h"

namespace {

using namespace qx;
using namespace qx::components;
using namespace qx::controls;
using qx::platform::TVariant;

constexpr int kMakers = 100000;
constexpr int kTarget = 50001;  // 50 000 rows after the first
std::string g_dir;

std::string NameOf(int id) {
  if (id == kTarget) return "TARGET";
  char buf[16];
  std::snprintf(buf, sizeof buf, "N%06d", id);
  return buf;
}

void MakeTables() {
  {
    TQXDataSet ds;
    ds.SetLocation(g_dir);
    ds.SetTableName("MAKERS");
    ds.CreateTable(qcpWindows1251, "MAKERS", g_dir);
    ds.AddField("MAKER_ID", qftLongInt, 0, true, false, 0);
    ds.AddField("NAME", qftLongString, 20, true, false, 0);
    ds.SetExclusive(true);
    ds.OpenTable();
    ds.AddIndex("MAKERSBY_ID", "BY_ID", "MAKER_ID", 0, {}, 0, 0);
    for (int id = 1; id <= kMakers; ++id) {
      ds.Append();
      ds.SetFieldAsVariant(0, TVariant::Int64(id));
      ds.SetFieldAsVariant(1, TVariant(NameOf(id)));
      ds.Post();
    }
    ds.CloseTable(true);
  }
  TQXDataSet ds;
  ds.SetLocation(g_dir);
  ds.SetTableName("ITEMS");
  ds.CreateTable(qcpWindows1251, "ITEMS", g_dir);
  ds.AddField("ID", qftLongInt, 0, true, false, 0);
  ds.AddField("MAKER_ID", qftLongInt, 0, true, false, 0);
  ds.SetExclusive(true);
  ds.OpenTable();
  ds.AddIndex("ITEMSBY_ID", "BY_ID", "ID", 0, {}, 0, 0);
  ds.Append();
  ds.SetFieldAsVariant(0, TVariant::Int64(1));
  ds.SetFieldAsVariant(1, TVariant::Int64(1));
  ds.Post();
  ds.CloseTable(true);
}

struct Form {
  platform::TDataModule Module;
  TQXComTable* Makers = nullptr;
  TQXComTable* Items = nullptr;
  TQXStringField* Name = nullptr;
  std::unique_ptr<platform::TForm> Window;
  TQXDWLookupComboBox* Combo = nullptr;
};

std::unique_ptr<Form> g_form;

TQXComTable* TableOf(Form& f, const std::string& name) {
  auto* t = new TQXComTable(&f.Module);
  t->SetLocation(g_dir);
  t->SetTableName(name);
  t->SetIndexName("BY_ID");
  t->SetReadOnly(false);
  return t;
}

template <class F>
F* FieldOf(Form& f, TQXComTable* table, const std::string& name) {
  auto* field = new F(&f.Module);
  field->SetFieldKind(qfkData);
  field->SetFieldName(name);
  field->SetDataSource(table);
  return field;
}

Form& TheForm() {
  if (g_form) return *g_form;
  g_form = std::make_unique<Form>();
  Form& f = *g_form;
  f.Makers = TableOf(f, "MAKERS");
  f.Items = TableOf(f, "ITEMS");
  FieldOf<TQXLongIntField>(f, f.Makers, "MAKER_ID");
  f.Name = FieldOf<TQXStringField>(f, f.Makers, "NAME");
  auto* source = FieldOf<TQXLongIntField>(f, f.Items, "MAKER_ID");
  auto* lookup = new TQXStringField(&f.Module);
  lookup->SetFieldKind(qfkLookup);
  lookup->SetFieldName("MAKER_NAME");
  lookup->SetLookupTable(f.Makers);
  lookup->SetLookupIndexName("BY_ID");
  lookup->SetLookupFields("MAKER_ID");
  lookup->SetKeyFields("MAKER_ID");
  lookup->SetSourceField(source);
  lookup->SetResultField(f.Name);
  lookup->SetDataSource(f.Items);
  f.Items->SetAutoLookupFields(true);
  f.Makers->Open();
  f.Items->Open();
  f.Items->First();
  f.Window = std::make_unique<platform::TForm>(nullptr);
  f.Window->SetClientSize(300, 200);
  f.Window->Show();
  f.Combo = new TQXDWLookupComboBox(f.Window.get());
  f.Combo->SetParent(f.Window.get());
  f.Combo->SetBounds(10, 10, 160, f.Combo->Height());
  f.Combo->SetField(lookup);
  f.Combo->SetAutoSave(true);
  f.Combo->DataSourceNotify(true);
  return f;
}

TQXTable& EngineMakers() { return *TheForm().Makers->Provider()->LocalTable(); }
TQXField& EngineName() { return *dynamic_cast<TQXField*>(TheForm().Name->ProviderField()->EngineField()); }

void Ours_DropDown(benchmark::State& state) {
  Form& f = TheForm();
  for (auto _ : state) {
    f.Combo->DropDown();
    if (!f.Combo->IsDroppedDown()) state.SkipWithError("not dropped down");
    f.Combo->CloseUp(false);
  }
}

void Bare_DropDown(benchmark::State& state) {
  TQXTable& t = EngineMakers();
  TQXField& name = EngineName();
  const int rows = TheForm().Combo->DropDownRows();
  for (auto _ : state) {
    std::size_t sum = 0;
    t.First();
    for (int i = 0; i < rows && !t.GetEof(); ++i, t.Next()) sum += name.GetAsString().size();
    benchmark::DoNotOptimize(sum);
  }
}

void Ours_SearchStep(benchmark::State& state) {
  Form& f = TheForm();
  f.Combo->DropDown();
  TQXLookupDataList* list = f.Combo->List();
  QWidget* widget = platform::WidgetOf(list);
  for (auto _ : state) {
    state.PauseTiming();
    list->StopSearch();
    list->GoFirst();
    state.ResumeTiming();
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("t"));
    QApplication::sendEvent(widget, &press);
    if (list->GetFocusedText() != "TARGET") state.SkipWithError("target not found");
  }
  f.Combo->CloseUp(false);
}

void Bare_SearchStep(benchmark::State& state) {
  TQXTable& t = EngineMakers();
  TQXField& name = EngineName();
  for (auto _ : state) {
    t.First();
    while (!t.GetEof() && name.GetAsString().rfind("T", 0) != 0) t.Next();
    if (t.GetEof()) state.SkipWithError("target not found");
  }
}

BENCHMARK(Ours_DropDown)->Unit(benchmark::kMicrosecond);
BENCHMARK(Bare_DropDown)->Unit(benchmark::kMicrosecond);
BENCHMARK(Ours_SearchStep)->Unit(benchmark::kMillisecond);
BENCHMARK(Bare_SearchStep)->Unit(benchmark::kMillisecond);

}  // namespace

// The offscreen platform, which a desktop never runs, says on every pop-up
// that it cannot raise windows or grab the keyboard; writing that out would
// be timed as the control's work.
QtMessageHandler g_qtMessages = nullptr;

void QuietOffscreen(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.startsWith(QStringLiteral("This plugin does not support"))) return;
  if (g_qtMessages) g_qtMessages(type, context, message);
}

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  g_qtMessages = qInstallMessageHandler(QuietOffscreen);
  qx::platform::TApplication::Instance().Initialize();
  benchmark::Initialize(&argc, argv);
  auto base = std::filesystem::temp_directory_path() / ("qx-lookup-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(base);
  g_dir = base.string();
  MakeTables();
  qx::bench::RatioReporter reporter({"DropDown", "SearchStep"}, "Bare");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  g_form.reset();
  std::filesystem::remove_all(base);
  return 0;
}
