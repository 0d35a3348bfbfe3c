// TFSearchDesc: the description search window. It finds positions by the
// start of their description, a page at a time, and from a found row makes
// the part search window that opened it load that position (go-to). The
// found rows live in the data module's SDescTable and stay there between
// openings; the text and the page commands' states live for the process.
//
// A request that fails (the executor has shown why) leaves SDescTable, its
// current row and the page commands as they were.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "controls/data_grid.h"
#include "platform/ui/actions.h"
#include "platform/ui/comctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/stdctrls.h"
#include "platform/variant.h"

namespace qx::client {

class TFDM;
class TFSearch;

class TFSearchDesc : public platform::TForm {
 public:
  // The go-to command works only when the owner is a part search window.
  // dm: as for the part search window (the main window's when null).
  explicit TFSearchDesc(platform::TComponent* owner, TFDM* dm = nullptr);
  ~TFSearchDesc() override;
  void BeforeDestruction() override;

  platform::TActionList* ActionList = nullptr;
  platform::TAction* FindAction = nullptr;
  platform::TAction* GotoAction = nullptr;
  platform::TAction* FindPriorAction = nullptr;
  platform::TAction* FindNextAction = nullptr;
  platform::TToolBar* ToolBar = nullptr;
  platform::TToolButton* PriorPageToolButton = nullptr;
  platform::TToolButton* NextPageToolButton = nullptr;
  platform::TPanel* EditPanel = nullptr;
  platform::TEdit* Edit = nullptr;
  platform::TToolButton* FindToolButton = nullptr;
  platform::TToolButton* GotoToolButton = nullptr;
  controls::TQXDWGrid* DWGrid = nullptr;

  std::string LastDescText;

  // Rows a page of the grid holds.
  int PageSize() const;

  void FormCreate(platform::TObject* sender);
  void FormDestroy(platform::TObject* sender);
  void FormKeyDown(platform::TObject* sender, std::uint16_t& key, platform::TShiftState shift);
  void EditKeyDown(platform::TObject* sender, std::uint16_t& key, platform::TShiftState shift);
  void DWGridKeyDown(platform::TObject* sender, std::uint16_t& key, platform::TShiftState shift);
  void DWGridDblClick(platform::TObject* sender);
  void DWGridOutOfFrame(platform::TObject* sender, controls::TQXGridNavigation navigation);
  void FindActionExecute(platform::TObject* sender);
  void FindNextActionExecute(platform::TObject* sender);
  void FindPriorActionExecute(platform::TObject* sender);
  void GotoActionExecute(platform::TObject* sender);

 private:
  void BuildComponents();
  void Page(bool forward);
  // A request through the main window's executor; false when it failed
  // (the user has been told, also when the executor raised).
  bool Request(const std::string& name, const std::vector<platform::TVariant>& values);
  bool MoreAfterPage();

  TFDM* dm_;
  // The grid's record when a key reached it: a paging key pages the search
  // only from the edge row itself, not when it moved the row there.
  bool keyArmed_ = false;
  std::int64_t recordAtKey_ = 0;
};

// The part search window's description command: the window owned by it,
// shown modally, freed when it closes.
platform::TModalResult ShowDescriptionSearch(TFSearch* owner, TFDM* dm = nullptr);

}  // namespace qx::client
