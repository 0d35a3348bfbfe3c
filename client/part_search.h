// TFSearch: the part search window. The user finds parts by the maker's
// part number (a page at a time, paging on through the parts grid's edges),
// sees each found position with its analogues and indirect analogues, asks
// the server for the prices and stock of one of them, opens its
// information card and, when the window was opened for choosing, hands one
// position back to the caller.
//
// The window owns no data: what it shows lives in the data module's tables
// SPartsTable, SRefsTable and SIDRefsTable, filled from the answers of the
// main window's request executor, and stays there after the window closes.
// The search history and the page commands' states live for the process.
//
// A request that fails (the executor has shown why) leaves every table, the
// rows shown and the current row as they were: a page is fetched before
// anything on the screen changes, and the row the boundary was taken from
// is made current again.
//
// Two ways to open it:
//   ShowPartSearch(owner)            browsing (the main window's search);
//   ChoosePosition(owner, chosen)    choosing (the basket's "from stock"):
//                                    true and the position when the user
//                                    chose one, false when the window was
//                                    closed without a choice.
// A caller that builds the window itself sets ChoiceMode before ShowModal
// and reads ChosenID (above 0 when a position was chosen), ChosenManID,
// ChosenManName, ChosenIndeks, ChosenCliPrice and ChosenKesPrice afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "controls/data_grid.h"
#include "controls/data_controls.h"
#include "platform/ui/actions.h"
#include "platform/ui/comctrls.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/services.h"
#include "platform/ui/stdctrls.h"
#include "platform/variant.h"

namespace qx::client {

class TFDM;

// The position a choice hands back.
struct TChosenPosition {
  std::int32_t ID = 0;  // 0: nothing chosen
  std::int16_t ManID = 0;
  std::string ManName;
  std::string Indeks;
  platform::TCurrencyValue CliPrice = 0;  // purchase price in hryvnia (CCliPrice), scaled by 10 000
  platform::TCurrencyValue KesPrice = 0;  // sale price (CKesPrice), scaled by 10 000
};

// The status kinds of the window's status strip.
enum TSearchStatus : int {
  kStatusNone = 0,
  kStatusSearching = 1,
  kStatusFound = 2,
  kStatusNotFound = 3,
  kStatusFoundByAnalogue = 4,
  kStatusNotInStock = 5,
  kStatusExtendedRequest = 6,
  kStatusExpected = 7,
};

// The data module a search window works on: the one given, else the main
// window's; without either the window cannot be made.
TFDM* SearchDataModule(TFDM* dm);

class TFSearch : public platform::TForm {
 public:
  // dm: the data module whose tables the window shows; without one, the
  // main window's (raises EComponentError when there is none either).
  explicit TFSearch(platform::TComponent* owner, TFDM* dm = nullptr);
  ~TFSearch() override;
  void BeforeDestruction() override;

  // ---- controls ----
  platform::TActionList* ActionList = nullptr;
  platform::TAction* FindAction = nullptr;
  platform::TAction* FindAnalogAction = nullptr;
  platform::TAction* FindDescAction = nullptr;
  platform::TAction* FindPriorAction = nullptr;
  platform::TAction* FindNextAction = nullptr;
  platform::TAction* PriceAmountAction = nullptr;
  platform::TAction* InfoAction = nullptr;
  platform::TAction* ChoiceAction = nullptr;
  platform::TToolBar* ToolBar = nullptr;
  platform::TToolButton* PriorPageToolButton = nullptr;
  platform::TToolButton* NextPageToolButton = nullptr;
  platform::TPanel* ComboBoxPanel = nullptr;
  platform::TComboBox* SearchComboBox = nullptr;
  platform::TToolButton* FindToolButton = nullptr;
  platform::TToolButton* FindAnalogToolButton = nullptr;
  platform::TToolButton* ChoiceToolButton = nullptr;
  platform::TToolButton* PriceAmountToolButton = nullptr;
  platform::TToolButton* FindDescToolButton = nullptr;
  platform::TToolButton* InfoToolButton = nullptr;
  platform::TPanel* StatusPanel = nullptr;
  platform::TStaticText* GridStaticText = nullptr;
  platform::TPanel* MessagePanel = nullptr;
  platform::TShape* StatusShape = nullptr;
  platform::TLabel* StatusLabel = nullptr;
  platform::TScrollBox* DetailsScrollBox = nullptr;
  controls::TQXDWText* GroupText = nullptr;
  controls::TQXDWText* ModelText = nullptr;
  platform::TLabel* NazwaLabel = nullptr;
  controls::TQXDWGrid* PartsDWGrid = nullptr;
  platform::TSplitter* PartsSplitter = nullptr;
  platform::TPanel* RefPanel = nullptr;
  controls::TQXDWGrid* RefsDWGrid = nullptr;
  platform::TSplitter* RefersSplitter = nullptr;
  controls::TQXDWGrid* IDRefsDWGrid = nullptr;
  platform::TTimer* Timer = nullptr;

  // ---- state ----
  // Set by the caller before ShowModal; only then can a position be
  // chosen. After ShowModal ChosenID is above 0 when one was.
  bool ChoiceMode = false;
  std::int32_t ChosenID = 0;
  std::int16_t ChosenManID = 0;
  std::string ChosenManName;
  std::string ChosenIndeks;
  platform::TCurrencyValue ChosenCliPrice = 0;
  platform::TCurrencyValue ChosenKesPrice = 0;
  std::string LastSearchText;
  bool TrackActivation = true;
  platform::TColor StatusBackColor = 0;
  platform::TColor StatusTextColor = 0;
  platform::TCursor SavedCursor = platform::crDefault;

  // ---- what other windows call ----
  // Loads one position and its analogues by its identifier (nothing for 0
  // or less); the description search's go-to.
  void FindPosition(std::int32_t id);
  void ShowStatus(int kind);
  int StatusKind() const { return statusKind_; }
  // Shows the price columns of the three grids (the euro column only when
  // Settings CliPriceEUR is set), or hides them.
  void ShowPriceColumns(bool show);
  // Rows a page of the parts grid holds.
  int PageSize() const;

  // ---- handlers ----
  void FormCreate(platform::TObject* sender);
  void FormDestroy(platform::TObject* sender);
  void FormKeyDown(platform::TObject* sender, std::uint16_t& key, platform::TShiftState shift);
  void FormShortCut(std::uint16_t& key, platform::TShiftState shift, bool& handled);
  void SearchComboBoxEnter(platform::TObject* sender);
  void SearchComboBoxKeyDown(platform::TObject* sender, std::uint16_t& key, platform::TShiftState shift);
  void TimerTimer(platform::TObject* sender);
  void FindActionExecute(platform::TObject* sender);
  void FindAnalogActionExecute(platform::TObject* sender);
  void FindDescActionExecute(platform::TObject* sender);
  void FindPriorActionExecute(platform::TObject* sender);
  void FindNextActionExecute(platform::TObject* sender);
  void PriceAmountActionExecute(platform::TObject* sender);
  void InfoActionExecute(platform::TObject* sender);
  void ChoiceActionExecute(platform::TObject* sender);
  void GridActivateRecord(platform::TObject* sender);
  void GridDblClick(platform::TObject* sender);
  void GridEnter(platform::TObject* sender);
  void GridExit(platform::TObject* sender);
  void GridKeyDown(platform::TObject* sender, std::uint16_t& key, platform::TShiftState shift);
  void GridUpdateObject(platform::TObject* sender, platform::TObject*& object,
                        controls::TQXControlUpdateObjectMode mode);
  void GridDrawColumnCell(platform::TObject* sender, const platform::TRect& rect, int dataIndex,
                          controls::TQXGridColumn* column, platform::TGridDrawState state,
                          platform::TObject* gridObject);
  void GridMarkNeedData(platform::TObject* sender, controls::TQXGridColumn* column, std::string& value,
                        platform::TObject* gridObject);
  void PartsDWGridOutOfFrame(platform::TObject* sender, controls::TQXGridNavigation navigation);
  void PartsDWGridColumnResized(platform::TObject* sender, controls::TQXGridColumn* column);

 private:
  void BuildComponents();
  void BuildColumns(controls::TQXDWGrid* grid, bool analogue);
  // Sends a request through the main window's executor with row activation
  // ignored meanwhile; false when it failed. The user has been told either
  // way: by the executor, or, when it raised (no connection), by the
  // application's error box.
  bool Request(const std::string& name, const std::vector<platform::TVariant>& values);
  // Loads "Comp", "Refer" and "IDRefs" of the answer and stands on the
  // first part, or with reversed (the parts come last to first) on the
  // last. partsPlaced runs once the parts table is filled and placed and
  // its own hold is off, before the analogue tables speak: a caller that
  // holds the parts table silent lets it go there.
  void LoadSearchSheets(bool reversed, const std::function<void()>& partsPlaced = nullptr);
  void Page(bool forward);
  // The next page is worth asking for: the current row is a real position
  // and the parts table holds a full page.
  bool MoreAfterPage();
  // The grid the selected position comes from: the analogue grid that has
  // the focus, else the parts grid.
  controls::TQXDWGrid* SelectedGrid() const;
  components::TQXComTable* TableOf(const controls::TQXDWGrid* grid) const;
  void ChooseFrom(controls::TQXDWGrid* grid);
  void EnterOrDoubleClick(controls::TQXDWGrid* grid);
  void ShowNazwa(controls::TQXDWGrid* grid);
  std::string FieldText(components::TQXComTable* table, const char* field) const;
  std::int64_t FieldInt(components::TQXComTable* table, const char* field) const;

  TFDM* dm_;
  int statusKind_ = 0;
  // The last request raised instead of answering.
  bool requestRaised_ = false;
  // The parts grid's record when a key reached it: a paging key pages the
  // search only from the edge row itself, not when it moved the row there.
  bool keyArmed_ = false;
  std::int64_t recordAtKey_ = 0;
};

// The main window's search command: the window shown modally, freed when
// it closes.
platform::TModalResult ShowPartSearch(platform::TComponent* owner, TFDM* dm = nullptr);
// The window opened for choosing; true with the chosen position when the
// user chose one, false (chosen left alone) when it closed without.
bool ChoosePosition(platform::TComponent* owner, TChosenPosition& chosen, TFDM* dm = nullptr);

}  // namespace qx::client
