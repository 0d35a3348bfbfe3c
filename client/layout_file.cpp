/*
 * Keeps the layout of a form's controls in one binary file per form and puts it back later. Saving
 * walks the control list and appends each control's bytes to one buffer, which then replaces the
 * file. Loading walks the list again, turns each entry into a deferred change, and runs the
 * changes only after the last byte has been accounted for. Entries carry no names, so both walks
 * depend on the same controls coming in the same order.
 */
#include "client/layout_file.h"

#include <exception>
#include <memory>

#include "client/common_routines.h"
#include "client/params_list.h"
#include "controls/data_grid.h"
#include "foundation/byte_order.h"
#include "platform/files.h"
#include "platform/ui/db_grids.h"
#include "platform/ui/forms.h"
#include "platform/ui/services.h"
#include "platform/ui/types.h"

namespace qx::client {

namespace {

// The provider of a control's layout stream: the control itself, or the
// grid's entry for a data grid; nullptr for a control without one.
const TLayoutProvider* ProviderOf(platform::TControl* control, std::unique_ptr<TLayoutProvider>& gridLayout) {
  // A control that is itself a provider is returned directly and gridLayout stays empty. In the
  // two grid cases the caller's gridLayout owns the adapter, so the returned pointer is good only
  // while that variable lives.
  if (auto* provider = dynamic_cast<const TLayoutProvider*>(control)) return provider;
  if (auto* grid = dynamic_cast<controls::TQXCustomGrid*>(control)) {
    gridLayout = std::make_unique<TGridLayout>(grid);
    return gridLayout.get();
  }
  if (auto* grid = dynamic_cast<platform::TDBGrid*>(control)) {
    gridLayout = std::make_unique<TDBGridLayout>(grid);
    return gridLayout.get();
  }
  return nullptr;
}

}  // namespace

std::string TParamsList::GetLayoutFileName(const platform::TCustomForm* form) const {
  std::string folder = layoutFolder_;
  // A folder "cfg" and a form named "FRoute" give "cfg/FRoute.STM"; an empty folder gives the bare
  // file name, without a slash that would point at the root.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + form->Name() + ".STM";
}

bool TParamsList::SaveFormLayout(platform::TCustomForm* form, const std::vector<platform::TControl*>& controls) {
  if (!form) return false;
  const bool saved = SaveLayoutFile(GetLayoutFileName(form), controls);
  // The event fires even when nothing was written; only the return value tells the two cases
  // apart.
  if (AfterSaveLayout) AfterSaveLayout(form);
  return saved;
}

bool TParamsList::LoadFormLayout(platform::TCustomForm* form, const std::vector<platform::TControl*>& controls) {
  if (!form) return false;
  const bool loaded = LoadLayoutFile(GetLayoutFileName(form), controls);
  if (AfterLoadLayout) AfterLoadLayout(form);
  return loaded;
}

bool TParamsList::SaveLayoutFile(const std::string& fileName, const std::vector<platform::TControl*>& controls) {
  if (layoutsOff_) return false;
  // A save killed before its rename left its temporary file beside.
  platform::RemoveLeftBeside(fileName);
  // Shift held while the window closes returns it to its designed layout.
  if (platform::IsKeyDown(platform::VK_SHIFT)) {
    platform::DeleteFileName(fileName);
    return false;
  }
  if (controls.empty()) return false;
  std::vector<std::uint8_t> bytes;
  for (platform::TControl* control : controls) {
    std::unique_ptr<TLayoutProvider> gridLayout;
    if (const TLayoutProvider* provider = ProviderOf(control, gridLayout)) {
      provider->SaveLayout(bytes);
    } else if (dynamic_cast<platform::TWinControl*>(control)) {
      // The cast keeps the bit pattern, so the signed read in LoadLayoutFile gets the same number
      // back.
      AppendLE32(bytes, static_cast<std::uint32_t>(control->Width()));
      AppendLE32(bytes, static_cast<std::uint32_t>(control->Height()));
    }
  }
  return platform::ReplaceFileContents(fileName, bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

bool TParamsList::LoadLayoutFile(const std::string& fileName, const std::vector<platform::TControl*>& controls) {
  if (controls.empty() || !platform::FileExistsName(fileName)) return false;
  std::vector<std::uint8_t> bytes;
  if (platform::ReadWholeFile(fileName, bytes, kMaxLayoutFileSize) != platform::WholeFileRead::kRead) return false;
  std::vector<std::function<void()>> changes;
  try {
    TQXByteReader in(bytes.data(), bytes.size(), "LoadLayoutFile");
    for (platform::TControl* control : controls) {
      std::unique_ptr<TLayoutProvider> gridLayout;
      if (const TLayoutProvider* provider = ProviderOf(control, gridLayout)) {
        // The grid adapter dies at the end of this pass while the returned function runs after the
        // loop, so that function must not refer to the adapter.
        changes.push_back(provider->ReadLayout(in));
      } else if (dynamic_cast<platform::TWinControl*>(control)) {
        const std::int32_t width = in.I32("Layout width");
        const std::int32_t height = in.I32("Layout height");
        // Both numbers have already been read, so skipping here leaves the reader at the next
        // entry. A width of 20000 with a height of 300 drops both for this control.
        if (width < 0 || width > kMaxLayoutExtent || height < 0 || height > kMaxLayoutExtent) continue;
        changes.push_back([control, width, height] {
          control->SetWidth(width);
          control->SetHeight(height);
        });
      }
    }
    // Two plain panels take 16 bytes; a file of 24 would leave 8 unread and is refused before any
    // change runs.
    if (!in.AtEnd()) return false;
  } catch (const std::exception&) {
    // Not the file this list of controls wrote: the designed layout stays.
    return false;
  }
  // A provider may answer an empty function, and calling one would throw.
  for (const auto& change : changes)
    if (change) change();
  return true;
}

void TParamsList::ResetLayouts() {
  DeleteFilesByMask(layoutFolder_, "*.STM");
  // Windows still open would otherwise write their files again on closing. Loading does not look
  // at this flag; it finds no file instead.
  layoutsOff_ = true;
}

}  // namespace qx::client
