// libFuzzer target over the data grid's column layout reader: any byte
// string either loads (and the grid writes a layout that loads again), or
// raises the library's error and leaves the designed columns exactly as
// they were.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "components/fields.h"
#include "controls/data_grid.h"
#include "foundation/object.h"
#include "platform/ui/forms.h"

// Font configuration keeps caches for the process's lifetime by design.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }

namespace {

using namespace qx::platform;
using qx::controls::TQXDWGrid;

std::vector<std::uint8_t> Save(TQXDWGrid& grid) {
  TMemoryStream s;
  grid.SaveColumnsToStream(s);
  return s.Bytes();
}

// The window's design: two field columns in a data module "FDM", whose
// third field the layouts may name.
struct Design {
  Design() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    TApplication::Instance().Initialize();
    module.SetName("FDM");
    for (const char* name : {"MAN_NAME", "PRICE", "QTY"}) {
      auto* f = new qx::components::TQXCustomField(&module);
      f->SetName(name);
      fields.push_back(f);
    }
    auto* menu = new TPopupMenu(&module);
    menu->SetName("PM");
    RegisterGlobalComponent(&module);
  }
  void Fill(TQXDWGrid& grid) const {
    grid.Columns()->Add()->SetField(fields[0]);
    grid.Columns()->Add()->SetField(fields[1]);
  }
  TComponent module;
  std::vector<qx::components::TQXCustomField*> fields;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Design design;
  qx::ClearFirstError();
  TQXDWGrid grid(nullptr);
  design.Fill(grid);
  const std::vector<std::uint8_t> before = Save(grid);
  TMemoryStream input;
  input.WriteBuffer(data, static_cast<std::int64_t>(size));
  input.SetPosition(0);
  try {
    grid.LoadColumnsFromStream(input);
  } catch (const qx::TQXException&) {
    if (Save(grid) != before) std::abort();
    return 0;
  }
  if (input.Position() > static_cast<std::int64_t>(size)) std::abort();
  // Whatever loaded is a layout the grid writes and reads back.
  const std::vector<std::uint8_t> written = Save(grid);
  TQXDWGrid again(nullptr);
  design.Fill(again);
  TMemoryStream copy;
  copy.WriteBuffer(written.data(), static_cast<std::int64_t>(written.size()));
  copy.SetPosition(0);
  again.LoadColumnsFromStream(copy);
  if (again.Columns()->Count() != grid.Columns()->Count()) std::abort();
  return 0;
}
