// libFuzzer target over the readers of the table reply. The first byte sets
// how many views the client knows (0 to 15) and the second which of them are
// lookup views; the rest is read as a record view against that layout, with
// and without values, and as a message body by the views-information, the
// property-reply, the Locate and the counted-list readers. Each either reads
// or raises the library's error, never reads outside the bytes, and a
// refused record view leaves the layout as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include "foundation/object.h"
#include "network/message_manager.h"
#include "network/table_reply.h"
#include "platform/os_error.h"

namespace {

void ReadMessage(const std::uint8_t* data, std::size_t size, const std::function<void(qx::TQXMessageAnalyser&)>& read) {
  qx::TQXMessageAnalyser a;
  qx::TQXDynamicBuffer& b = a.Buffer();
  b.SetSize(static_cast<std::int64_t>(size));
  b.SetEndOffset(static_cast<std::int64_t>(size));
  b.Write(data, static_cast<std::int64_t>(size));
  try {
    a.Manager().BeginReceive();
    read(a);
  } catch (const qx::TQXException&) {
  } catch (const qx::platform::EIntOverflow&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qx::ClearFirstError();
  if (size < 2) return 0;
  std::size_t views = data[0] & 0x0F;
  std::uint8_t lookups = data[1];
  std::span<const std::uint8_t> bytes(data + 2, size - 2);
  auto isLookup = [lookups](std::size_t i) { return i < 8 && ((lookups >> i) & 1) != 0; };
  for (bool values : {true, false}) {
    std::vector<qx::TQXNWViewEntry> layout(views, qx::TQXNWViewEntry{9, 1, 4});
    const auto before = layout;
    try {
      qx::TQXNWRecordView view = qx::ReadRecordView(bytes, layout, isLookup, values);
      if (layout.size() != views) std::abort();
      for (const auto& v : view.Values) {
        if (!v.Slot.empty() && (v.Slot.data() < bytes.data() || v.Slot.data() + v.Slot.size() > bytes.data() + bytes.size())) {
          std::abort();
        }
      }
    } catch (const qx::TQXException&) {
      if (layout != before) std::abort();
    }
  }
  ReadMessage(bytes.data(), bytes.size(), [](qx::TQXMessageAnalyser& a) { qx::ReadViewsInfo(a); });
  ReadMessage(bytes.data(), bytes.size(), [](qx::TQXMessageAnalyser& a) { qx::TQXNWTableProperties::Read(a); });
  ReadMessage(bytes.data(), bytes.size(), [](qx::TQXMessageAnalyser& a) { qx::TQXNWPropertiesQuery::Read(a); });
  ReadMessage(bytes.data(), bytes.size(), [](qx::TQXMessageAnalyser& a) { qx::TQXNWLocateRequest::Read(a); });
  ReadMessage(bytes.data(), bytes.size(), [](qx::TQXMessageAnalyser& a) {
    qx::ReadSmallIntList(a);
    qx::ReadCountedValues(a);
  });
  return 0;
}
