// The position windows: what the user can learn about one position (one
// part of one maker, known by its ID). The information card shows the
// answer of "GetPosInfo" in data texts bound to the data module's
// TempPosTable; from its "?" buttons open the quantity discounts, the stock
// by city and store and the expected arrivals, each a small list window
// over a memory table of the data module.
//
// Every window asks the server through the main window's request executor
// (FMain()->ExecuteRequest) with the position's ID as its only value, reads
// the answer's sheet "Comp", is shown modally and freed by its opener, and
// closes on Escape. A request that fails, or an answer without the sheet,
// leaves the tables as they were.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "components/fields.h"
#include "components/table.h"
#include "controls/data_controls.h"
#include "controls/data_grid.h"
#include "controls/navigator.h"
#include "foundation/memory_sheet.h"
#include "platform/ui/actions.h"
#include "platform/ui/comctrls.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/stdctrls.h"

namespace qx::client {

class TFDM;

namespace texts {
inline constexpr const char* kPosInfoCaption = "Информация";
inline constexpr const char* kDiscAmountCaption = "Скидки";
inline constexpr const char* kExpectCaption = "Ожидается";
inline constexpr const char* kPresenceSuffix = " - наличие";
inline constexpr const char* kExpectSuffix = " - ожидается";
inline constexpr const char* kDiscAmountHint = "Количественная скидка";
inline constexpr const char* kPresenceHint = "Наличие в магазинах и филиалах";
inline constexpr const char* kExpectHint = "Ожидаемые поступления";
inline constexpr const char* kPositionTextHeader = " --- Информация о позиции:\r\n";
inline constexpr const char* kMakerTextHeader = " --- Информация о производителе:\r\n";
// The out-of-date price warning; the contact telephone follows it.
inline constexpr const char* kInvalidPrice = "Цена неактуальная";
inline constexpr const char* kInvalidPriceCall = "Пожалуйста, сообщите об этой ситуации по телефону";
}  // namespace texts

// The requests of the four windows.
inline constexpr const char* kPosInfoRequest = "GetPosInfo";
inline constexpr const char* kDiscAmountRequest = "GetDiscAmount";
inline constexpr const char* kPresenceRequest = "GetPresData";
inline constexpr const char* kExpectRequest = "GetExpectData";
// The discount kind whose card button shows the quantity discounts.
inline constexpr std::int32_t kQuantityDiscount = 3;

// The out-of-date price warning (ANSI): "Цена неактуальная", two line
// breaks ("\r\r"), the request to call, a line break and the telephone.
std::string InvalidPriceMessage(const std::string& contactPhone);
// The memo text of a card: the position's text and the maker's, each under
// its heading, both separated by an empty line; empty without either.
std::string PositionMemoText(const std::string& makerText, const std::string& positionText);

// The openers. Each does nothing for an ID of 0 or less or without a main
// window; each may raise what the request executor raises.
// The card: shown only when the request succeeds and the answer has "Comp".
void ShowPositionInfo(std::int32_t id, platform::TComponent* owner);
// The quantity discounts: shown whatever the request gave.
void ShowDiscAmount(std::int32_t id, const std::string& caption, platform::TComponent* owner);
// The stock by city and store: shown only when there are rows after the
// request.
void ShowPresence(std::int32_t id, const std::string& name, platform::TComponent* owner);
// The expected arrivals: shown whatever the request gave.
void ShowExpected(std::int32_t id, const std::string& name, platform::TComponent* owner);

// ---------------------------------------------------------------------------

class TFPosInfo : public platform::TForm {
 public:
  // The data module, the restricted flag and the contact telephone come
  // from the main window.
  explicit TFPosInfo(platform::TComponent* owner);

  platform::TActionList* ActionList = nullptr;
  platform::TAction* DiscAmountAction = nullptr;
  platform::TAction* PresenceAction = nullptr;
  platform::TAction* ExpectAction = nullptr;
  platform::TPanel* TopPanel = nullptr;
  platform::TLabel* CCliPriceEURLabel = nullptr;
  platform::TPanel* CCliPriceEURPanel = nullptr;
  platform::TLabel* CAmountLabel = nullptr;
  controls::TQXDWText* CAmountDWText = nullptr;
  platform::TLabel* CAmtLabel = nullptr;
  controls::TQXDWText* CAmtDWText = nullptr;
  platform::TSpeedButton* SignSpeedButton = nullptr;
  platform::TSpeedButton* AmtSpeedButton = nullptr;
  platform::TSpeedButton* ExpDateSpeedButton = nullptr;
  platform::TMemo* Memo = nullptr;
  // Every data text of the card, top to bottom.
  std::vector<controls::TQXDWText*> DataTexts;
  // The label beside each data text, in the same order.
  std::vector<platform::TLabel*> Labels;

  void FormCreate(platform::TObject* sender);
  void FormKeyDown(platform::TObject* sender, std::uint16_t& key, platform::TShiftState shift);
  void DiscAmountActionExecute(platform::TObject* sender);
  void PresenceActionExecute(platform::TObject* sender);
  void ExpectActionExecute(platform::TObject* sender);

  // Row 0 of the answer's "Comp" into TempPosTable's one record, the memo
  // and the look of the texts.
  void Fill(const TQXMemorySheet& comp);
  std::int32_t PositionID() const;

 private:
  TFDM* dm_;
};

// The list windows' common frame: a navigator on a tool bar above a grid,
// both over one memory table of the data module, the position ID and the
// action that loads the answer.
class TPositionListForm : public platform::TForm {
 public:
  platform::TActionList* ActionList = nullptr;
  platform::TAction* GetDataAction = nullptr;
  platform::TPanel* ToolBar = nullptr;
  controls::TQXDWNavigator* DWNavigator = nullptr;
  controls::TQXDWGrid* DWGrid = nullptr;
  std::int32_t ID = 0;

  components::TQXComTable* Table() const { return table_; }
  void FormCreate(platform::TObject* sender);
  void FormDestroy(platform::TObject* sender);
  void FormKeyDown(platform::TObject* sender, std::uint16_t& key, platform::TShiftState shift);
  // Sends the request with ID and loads "Comp" into the table.
  void GetDataActionExecute(platform::TObject* sender);
  // Refresh asks the server again; the other buttons move as usual.
  void DWNavigatorCanActionProc(platform::TObject* sender, controls::TQXNavigateType button, bool& canAction);

 protected:
  // name: the form's name; fields: the table's fields that take the
  // answer's columns, in order.
  TPositionListForm(platform::TComponent* owner, const char* name, const char* request,
                    components::TQXComTable* TFDM::*table, const std::vector<const char*>& fields);
  controls::TQXGridColumn* AddColumn(const char* field, const char* title, int width, bool right);
  TFDM* dm_;

 private:
  std::string request_;
  components::TQXComTable* table_;
  std::vector<components::TQXCustomField*> fields_;
};

class TFDiscAmount : public TPositionListForm {
 public:
  explicit TFDiscAmount(platform::TComponent* owner);
  // The purchase price in hryvnia of a row: CLI_PRICE_EUR x Settings Rate
  // in the currency form.
  void DWGridColumns1NeedData(platform::TObject* sender, controls::TQXGridColumn* column, std::string& value,
                              platform::TObject* gridObject);
};

class TFPres : public TPositionListForm {
 public:
  explicit TFPres(platform::TComponent* owner);
};

class TFExpect : public TPositionListForm {
 public:
  explicit TFExpect(platform::TComponent* owner);
};

}  // namespace qx::client
