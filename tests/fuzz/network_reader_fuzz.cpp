// libFuzzer target over the readers of the data protocol: any byte string,
// taken as a frame body under every coding, as a message, and as a structure
// image, either reads or raises the library's error, never anything worse,
// and never allocates more than the limits it was given.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/object.h"
#include "network/frame_coding.h"
#include "network/message_manager.h"
#include "network/structures.h"
#include "platform/conversion_error.h"
#include "platform/os_error.h"

namespace {

constexpr std::int64_t kMaxMessage = 1 << 20;

// Reads the message in the analyser item by item, each with the reader of
// its kind.
void ReadAllItems(qx::TQXMessageAnalyser& a) {
  qx::TQXMessageManager& m = a.Manager();
  m.BeginReceive();
  m.PrepareHeader();
  for (int i = 0; i < m.ItemCount() + 1; ++i) {
    if (!m.Buffer()->HasRoom(5)) return;
    std::uint8_t kind = *m.Buffer()->Position();
    switch (kind) {
      case qx::qikString: a.ReadString(); break;
      case qx::qikWideString: a.ReadWideString(); break;
      case qx::qikVariant: a.ReadVariant(); break;
      case qx::qikCharSet: a.ReadCharSet(); break;
      case qx::qikBuffer: {
        std::int64_t size = 0;
        void* block = a.ReadBuffer(size);
        if (size < 0 || size > kMaxMessage) std::abort();
        std::free(block);
        break;
      }
      case qx::qikView: {
        std::uint8_t view[64];
        a.ReadView(view, sizeof view);
        break;
      }
      case qx::qikExtended: a.ReadExtended(); break;
      case qx::qikGUID: a.ReadGUID(); break;
      case qx::qikInt64: a.ReadInt64(); break;
      case qx::qikInteger: a.ReadInteger(); break;
      case qx::qikSmallInt: a.ReadValues(); break;
      default: a.ReadByte(); break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qx::ClearFirstError();
  for (int coding = 0; coding < 4; ++coding) {
    qx::TQXMessageAnalyser a;
    qx::TQXDynamicBuffer& b = a.Buffer();
    b.SetSize(static_cast<std::int64_t>(size));
    b.SetEndOffset(static_cast<std::int64_t>(size));
    b.Write(data, static_cast<std::int64_t>(size));
    std::array<std::uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) table[i] = static_cast<std::uint8_t>(255 - i);
    qx::TQXFrameCoding c;
    c.Choose((coding & 1) != 0, (coding & 2) != 0, table);
    try {
      if (c.DecodeBody(b, static_cast<std::int64_t>(size), kMaxMessage) != qx::TQXInflateResult::Done) continue;
      if (b.GetPosition() > kMaxMessage) std::abort();
      ReadAllItems(a);
    } catch (const qx::TQXException&) {
    } catch (const qx::platform::EIntOverflow&) {
    }
  }
  try {
    qx::TQXStreamedStructure s(-1);
    s.LoadFromBuffer(data, size);
    // What was read writes again.
    s.WriteToString();
  } catch (const qx::TQXException&) {
  } catch (const qx::platform::EConvertError&) {
  }
  return 0;
}
