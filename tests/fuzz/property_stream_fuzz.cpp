// libFuzzer target over the component stream reader: any byte string either
// reads into a layout, or raises the library's error and leaves the layout
// exactly as it was. A layout that reads writes a stream that reads back to
// the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/object.h"
#include "foundation/property_stream.h"
#include "tests/platform/ui/stream_test_model.h"

namespace {

std::vector<std::uint8_t> Write(const qx::platform::TComponent& c) {
  qx::platform::TMemoryStream s;
  qx::platform::WriteComponent(s, c);
  return s.Bytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qx::test;
  static bool registered = [] {
    RegisterClass(TChild::StaticClass());
    return true;
  }();
  (void)registered;
  qx::ClearFirstError();
  TLayout layout;
  layout.Columns()->AddColumn()->SetWidth(7);
  const std::vector<std::uint8_t> before = Write(layout);
  qx::platform::TMemoryStream input;
  input.WriteBuffer(data, static_cast<std::int64_t>(size));
  input.SetPosition(0);
  try {
    qx::platform::ReadComponent(input, layout);
  } catch (const qx::TQXException&) {
    if (Write(layout) != before || layout.ComponentCount() != 0 || layout.Loading()) std::abort();
    return 0;
  }
  if (input.Position() < 4 || input.Position() > static_cast<std::int64_t>(size)) std::abort();
  const std::vector<std::uint8_t> written = Write(layout);
  TLayout again;
  qx::platform::TMemoryStream copy;
  copy.WriteBuffer(written.data(), static_cast<std::int64_t>(written.size()));
  copy.SetPosition(0);
  qx::platform::ReadComponent(copy, again);
  if (Write(again) != written) std::abort();
  return 0;
}
