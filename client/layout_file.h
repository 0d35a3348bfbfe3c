// Layout files: one binary file per list window, "<form name>.STM" in the
// program folder, written when the window is destroyed and read when it is
// created, so that column widths and panel sizes the user set survive.
//
// No header: one entry per control the form passes, in its order. A control
// that implements TLayoutProvider, the data grid (TGridLayout, its column
// layout stream) and the platform data-aware grid (TDBGridLayout, its columns
// as a component stream) write their own self-delimiting streams; any other windowed control
// writes Width then Height as 32-bit little-endian signed integers; other
// controls write nothing.
//
// Reading is all or nothing: every entry is read and checked first, and the
// controls change only when the whole file matched the list. A file that is
// short, has bytes left over, or holds an entry its control refuses leaves
// every control with its designed layout (the form's list may have changed
// since the file was written). A width or height outside 0..kMaxLayoutExtent
// is ignored for its control alone.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/byte_reader.h"

namespace qx::controls {
class TQXCustomGrid;
}  // namespace qx::controls
namespace qx::platform {
class TControl;
class TDBGrid;
}  // namespace qx::platform

namespace qx::client {

inline constexpr std::int32_t kMaxLayoutExtent = 16384;
// Layout files are a few kilobytes; a larger one is not ours.
inline constexpr std::int64_t kMaxLayoutFileSize = 1024 * 1024;

// What a control with a layout stream of its own implements.
class TLayoutProvider {
 public:
  virtual ~TLayoutProvider() = default;
  // Appends the control's layout stream.
  virtual void SaveLayout(std::vector<std::uint8_t>& out) const = 0;
  // Reads one stream from in and checks it, changing nothing; raises an
  // exception (the reader's own for short input) when the stream is
  // malformed. Answers what applies the layout read, run only once every
  // entry of the file was read.
  virtual std::function<void()> ReadLayout(TQXByteReader& in) const = 0;
};

// A platform data-aware grid's entry: its columns in the component stream
// format (TDBGridColumns::SaveToStream), which knows its own end. Restored
// columns are the grid's own from then on (bound to their fields by name).
class TDBGridLayout : public TLayoutProvider {
 public:
  explicit TDBGridLayout(platform::TDBGrid* grid) : grid_(grid) {}
  void SaveLayout(std::vector<std::uint8_t>& out) const override;
  std::function<void()> ReadLayout(TQXByteReader& in) const override;

 private:
  platform::TDBGrid* grid_;
};

// A data grid's entry: its column layout stream (SaveColumnsToStream), which
// knows its own end. A stream the grid cannot read is refused whole, so the
// file is not ours and every control keeps its designed layout.
class TGridLayout : public TLayoutProvider {
 public:
  explicit TGridLayout(controls::TQXCustomGrid* grid) : grid_(grid) {}
  void SaveLayout(std::vector<std::uint8_t>& out) const override;
  std::function<void()> ReadLayout(TQXByteReader& in) const override;

 private:
  controls::TQXCustomGrid* grid_;
};

}  // namespace qx::client
