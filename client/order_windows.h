// The order windows: ordering what the distributor does not hold in stock.
//
// TFOrder finds part numbers in the suppliers' offers ("FindCRParts" into
// the data module's CRPartsTable); its choice opens TFOrderDetail, which
// lists the offers for the found number ("CRPartsDetail" into
// CRDetailsTable), ordered by price or delivery time, with or without
// analogues, and lets the user choose one. The choice travels back through
// TFOrder to whoever opened it (the basket's order command reads it).
// TFOrderState lists the state of the client's orders ("GetOrdersState"
// into OrdersStateTable). Every request goes through the main window's
// executor; an answer replaces the table's rows, and a failed request
// leaves them as they were.
//
// Offer ids are 64-bit on the server (they lie above 2^31): the chosen
// offer's id is kept whole from the offer's row to the caller, so the line
// the basket reserves names the very offer the user chose.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/deployment_settings.h"
#include "controls/data_grid.h"
#include "controls/lookup_combo.h"
#include "controls/navigator.h"
#include "platform/ui/actions.h"
#include "platform/ui/comctrls.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/services.h"
#include "platform/ui/stdctrls.h"
#include "platform/variant.h"

namespace qx::client {

class TFDM;

// The offer chosen in the detail window, handed on unchanged. A new one
// holds nothing: OfferID 0 means no choice, Return -1 no return term.
struct TChosenOffer {
  std::int32_t KesID = 0;       // the offer's KES_ID
  std::int64_t OfferID = 0;     // the offer's ID, whole
  std::int16_t ManID = 0;
  std::string ManName;
  std::string PosName;
  platform::TCurrencyValue KesPrice = 0;  // sale price, in hryvnia (CKesPrice)
  platform::TCurrencyValue CliPrice = 0;  // purchase price, in hryvnia (CCliPrice)
  double AddPrc = 0;                      // ADD_PRC
  std::int16_t Return = -1;               // RETURN; -1 when the offer has none
  std::int16_t KesManID = 0;              // KES_MAN_ID
};

// The search combo box's items between openings of TFOrder, newest first.
std::vector<std::string>& OrderMRUList();

class TFOrderDetail;

// "Заказать": finds part numbers in the suppliers' offers.
class TFOrder : public platform::TForm {
 public:
  // dm: the data module whose CRPartsTable and CRDetailsTable the windows
  // show; deployment: the order desk's telephone and the site the detail
  // window names (the main window passes its own).
  TFOrder(platform::TComponent* owner, TFDM* dm, const TDeploymentSettings& deployment = {});
  ~TFOrder() override;
  void BeforeDestruction() override;

  platform::TActionList* ActionList = nullptr;
  platform::TAction* FirstAction = nullptr;
  platform::TAction* LastAction = nullptr;
  platform::TAction* FindAction = nullptr;
  platform::TAction* ChoiceAction = nullptr;
  platform::TToolBar* ToolBar = nullptr;
  platform::TToolButton* FirstToolButton = nullptr;
  platform::TToolButton* LastToolButton = nullptr;
  platform::TPanel* ComboBoxPanel = nullptr;
  platform::TComboBox* SearchComboBox = nullptr;
  platform::TToolButton* FindToolButton = nullptr;
  platform::TToolButton* ChoiceToolButton = nullptr;
  platform::TCheckBox* MatchCheckBox = nullptr;
  platform::TScrollBox* StatusScrollBox = nullptr;
  platform::TLabel* StatusLabel = nullptr;
  platform::TTimer* Timer = nullptr;
  controls::TQXDWGrid* DWGrid = nullptr;

  // The offer chosen in the detail window (OfferID 0: none).
  const TChosenOffer& Chosen() const { return chosen_; }
  std::int64_t ChosenOfferID() const { return chosen_.OfferID; }

  // The status strip: its colour, the label's font colour and text, and
  // an immediate repaint.
  void SetStatus(const std::string& text, platform::TColor color, platform::TColor fontColor);
  void ClearStatus();

  void FormKeyDown(platform::TObject* sender, std::uint16_t& key, platform::TShiftState shift);
  void SearchComboBoxEnter(platform::TObject* sender);
  void SearchComboBoxKeyDown(platform::TObject* sender, std::uint16_t& key, platform::TShiftState shift);
  void TimerTimer(platform::TObject* sender);
  void FindActionExecute(platform::TObject* sender);
  void FirstActionExecute(platform::TObject* sender);
  void LastActionExecute(platform::TObject* sender);
  void ChoiceActionExecute(platform::TObject* sender);
  void DWGridDblClick(platform::TObject* sender);
  void DWGridKeyDown(platform::TObject* sender, std::uint16_t& key, platform::TShiftState shift);

  // Called with the detail window after it is filled and before it is
  // shown (tests drive it from here); nothing by default.
  std::function<void(TFOrderDetail*)> OnDetailReady;

 private:
  void BuildComponents();
  // First/last actions and the status after a search, from the table and
  // the server's message.
  void ShowSearchOutcome(const std::string& serverMessage);

  TFDM* dm_;
  TDeploymentSettings deployment_;
  TChosenOffer chosen_;
};

// "Детализация позиции": the offers for the number current in TFOrder.
class TFOrderDetail : public platform::TForm {
 public:
  TFOrderDetail(platform::TComponent* owner, TFDM* dm, const TDeploymentSettings& deployment = {});
  ~TFOrderDetail() override;
  void BeforeDestruction() override;

  platform::TActionList* ActionList = nullptr;
  controls::TQXDataSourceFirst* ActionCRDetailsFirst = nullptr;
  controls::TQXDataSourceLast* ActionCRDetailsLast = nullptr;
  platform::TAction* AnalogsAction = nullptr;
  platform::TAction* SignAction = nullptr;
  platform::TAction* ChoiceAction = nullptr;
  platform::TToolBar* ToolBar = nullptr;
  platform::TToolButton* FirstToolButton = nullptr;
  platform::TToolButton* LastToolButton = nullptr;
  platform::TToolButton* AnalogsToolButton = nullptr;
  platform::TToolButton* SignToolButton = nullptr;
  controls::TQXDWLookupComboBox* RateDWLookupComboBox = nullptr;
  platform::TToolButton* OrderToolButton = nullptr;
  controls::TQXDWGrid* DWGrid = nullptr;
  platform::TScrollBox* NotesScrollBox = nullptr;
  platform::TLabel* NotesStartLabel = nullptr;
  platform::TLabel* RefundLabel = nullptr;
  platform::TLabel* NotesEndLabel = nullptr;
  platform::TLabel* ContactsLabel = nullptr;

  // Sends "CRPartsDetail" for CRPartsTable's current row; answers whether
  // the answer gave offers. After a failed request CRDetailsTable keeps
  // the rows it had, which are another number's: the answer is False.
  bool LoadOfferDetails();
  // Whether the last LoadOfferDetails had an answer (with or without offers).
  bool LoadSucceeded() const { return loadSucceeded_; }
  // The grid column that orders the offers, or nullptr.
  controls::TQXGridColumn* SortColumn() const { return sortColumn_; }
  const TChosenOffer& Chosen() const { return chosen_; }
  std::int64_t ChosenOfferID() const { return chosen_.OfferID; }
  // The price columns' titles in the currency the settings record shows.
  void SetPriceTitles();
  // The index (and range) the sort column and the analogues toggle ask for.
  void ApplyOfferOrder();

  void FormKeyDown(platform::TObject* sender, std::uint16_t& key, platform::TShiftState shift);
  void DWGridUpdateObject(platform::TObject* sender, platform::TObject*& object, controls::TQXControlUpdateObjectMode mode);
  void DWGridDrawColumnCell(platform::TObject* sender, const platform::TRect& rect, int dataIndex,
                            controls::TQXGridColumn* column, platform::TGridDrawState state,
                            platform::TObject* gridObject);
  void DWGridTitleClick(platform::TObject* sender, controls::TQXGridColumn* column);
  void DWGridDblClick(platform::TObject* sender);
  void DWGridKeyDown(platform::TObject* sender, std::uint16_t& key, platform::TShiftState shift);
  void AnalogsActionExecute(platform::TObject* sender);
  void SignActionExecute(platform::TObject* sender);
  void ChoiceActionExecute(platform::TObject* sender);
  void RateDWLookupComboBoxActivate(platform::TObject* sender);
  void RateDWLookupComboBoxChange(platform::TObject* sender);
  void ContactsLabelClick(platform::TObject* sender);

  // Opens the quantity discounts of an offer (its KES_ID, a caption),
  // owned by the detail window; the mark command (Ctrl+O) calls it for an
  // offer with a quantity discount. The quantity-discount window unless
  // replaced.
  std::function<void(platform::TComponent* owner, std::int32_t kesId, const std::string& caption)> ShowDiscount;

 private:
  void BuildComponents();
  void PlaceNotes();
  controls::TQXGridColumn* ColumnOfField(const char* fieldName) const;
  void CancelOfferRange();

  TFDM* dm_;
  TDeploymentSettings deployment_;
  controls::TQXGridColumn* sortColumn_ = nullptr;
  TChosenOffer chosen_;
  bool loadSucceeded_ = false;
};

// "Заказы": the state of the client's orders.
class TFOrderState : public platform::TForm {
 public:
  TFOrderState(platform::TComponent* owner, TFDM* dm);
  ~TFOrderState() override;
  void BeforeDestruction() override;

  platform::TActionList* ActionList = nullptr;
  platform::TAction* GetDataAction = nullptr;
  platform::TToolBar* ToolBar = nullptr;
  controls::TQXDWNavigator* DWNavigator = nullptr;
  controls::TQXDWGrid* DWGrid = nullptr;

  void FormKeyDown(platform::TObject* sender, std::uint16_t& key, platform::TShiftState shift);
  void DWNavigatorCanActionProc(platform::TObject* sender, controls::TQXNavigateType type, bool& canAction);
  void GetDataActionExecute(platform::TObject* sender);

 private:
  void BuildComponents();
  TFDM* dm_;
};

// Creates TFOrderState (owned by owner, the main window, over its data
// module dm), loads the orders' state, shows it modally and frees it.
void ShowOrdersState(platform::TComponent* owner, TFDM* dm);

}  // namespace qx::client
