// The history window: the client's closed order packages, the lines of the
// selected one and the order book (the lines ordered from suppliers), each
// in a grid over a memory table of the data module, with the exports of
// the two line lists and the reconciliation for a period, whose dates the
// period dialog asks for.
//
// All data comes through the main window's request executor; each answer
// sheet replaces its table's rows. A failed request, or an answer without
// its sheet, leaves the table as it was. The tables keep their rows between
// openings: the window opens with what was last loaded and the user loads
// with the navigators' refresh buttons.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/exports.h"
#include "client/history_export.h"
#include "components/table.h"
#include "controls/data_grid.h"
#include "controls/navigator.h"
#include "platform/ui/actions.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/stdctrls.h"

namespace qx::client {

class TFDM;

namespace texts {
inline constexpr const char* kHistoryCaption = "Движение товара";
inline constexpr const char* kPeriodPrompt = "Укажите интересующий диапазон дат";
inline constexpr const char* kPeriodFrom = "от";
inline constexpr const char* kPeriodTo = "до";
inline constexpr const char* kPeriodCancel = "&Отменить";
inline constexpr const char* kPeriodApply = "&Применить";
inline constexpr const char* kHistoryExport = "Экспорт";
inline constexpr const char* kReconciliationAction = "Сверка за период";
}  // namespace texts

inline constexpr const char* kClosedKitsRequest = "GetClosedKits";
inline constexpr const char* kClosedDetailsRequest = "GetClosedDetails";
inline constexpr const char* kOrderBookRequest = "GetOBDetails";

// The period dialog of the reconciliation: two date pickers that start at
// the server's date and time; OK is refused (with a warning captioned
// "Диапазон") while the period fails CheckReconciliationPeriod.
class TFFTDate : public platform::TForm {
 public:
  explicit TFFTDate(platform::TComponent* owner);

  platform::TLabel* PromptLabel = nullptr;
  platform::TLabel* FromLabel = nullptr;
  platform::TLabel* ToLabel = nullptr;
  platform::TDateTimePicker* FromDatePicker = nullptr;
  platform::TDateTimePicker* ToDatePicker = nullptr;
  platform::TButton* CancelButton = nullptr;
  platform::TButton* ApplyButton = nullptr;

  void FormCreate(platform::TObject* sender);
  void FormCloseQuery(platform::TObject* sender, bool& canClose);
  // The pickers' dates without the time of day.
  platform::TDateTime GetFromDate() const;
  platform::TDateTime GetToDate() const;
};

class TFHistory : public platform::TForm {
 public:
  explicit TFHistory(platform::TComponent* owner);

  platform::TActionList* ActionList = nullptr;
  platform::TAction* OSExportAction = nullptr;
  platform::TAction* OBExportAction = nullptr;
  platform::TAction* PeriodReconciliationAction = nullptr;
  // The exports' save dialog (XLS first, then TXT).
  platform::TSaveDialog* SaveDialog = nullptr;

  platform::TPanel* OSKitPanel = nullptr;
  platform::TPanel* OSKitToolBar = nullptr;
  controls::TQXDWNavigator* OSKitDWNavigator = nullptr;
  platform::TSpeedButton* PeriodReconciliationButton = nullptr;
  controls::TQXDWGrid* OSKitDWGrid = nullptr;
  platform::TSplitter* OSKitSplitter = nullptr;

  platform::TPanel* OSDetPanel = nullptr;
  platform::TPanel* OSDetToolBar = nullptr;
  controls::TQXDWNavigator* OSDetDWNavigator = nullptr;
  platform::TSpeedButton* OSExportButton = nullptr;
  controls::TQXDWGrid* OSDetDWGrid = nullptr;
  platform::TSplitter* OSDetSplitter = nullptr;

  platform::TPanel* OBDetPanel = nullptr;
  platform::TPanel* OBDetToolBar = nullptr;
  controls::TQXDWNavigator* OBDetDWNavigator = nullptr;
  platform::TSpeedButton* OBExportButton = nullptr;
  controls::TQXDWGrid* OBDetDWGrid = nullptr;

  // The package whose lines the lines table belongs to (0: none yet).
  std::int32_t LastKitID = 0;
  // Off while the packages or returns are being reloaded, so that the
  // reload's row changes do not empty the lines.
  bool TrackKits = true;
  // Whether Ctrl was held at the last key-down in the packages grid.
  bool CtrlDown = false;

  void FormCreate(platform::TObject* sender);
  void FormDestroy(platform::TObject* sender);
  void FormKeyDown(platform::TObject* sender, std::uint16_t& key, platform::TShiftState shift);
  void OSKitDWNavigatorCanActionProc(platform::TObject* sender, controls::TQXNavigateType button, bool& canAction);
  void OSKitDWNavigatorClick(platform::TObject* sender, controls::TQXNavigateType button);
  void OSKitDWGridActivateRecord(platform::TObject* sender);
  void OSKitDWGridDblClick(platform::TObject* sender);
  void OSKitDWGridKeyDown(platform::TObject* sender, std::uint16_t& key, platform::TShiftState shift);
  void OSKitDWGridKeyPress(platform::TObject* sender, char& key);
  void OSKitDWGridUpdateObject(platform::TObject* sender, platform::TObject*& object,
                               controls::TQXControlUpdateObjectMode mode);
  void OSKitDWGridDrawColumnCell(platform::TObject* sender, const platform::TRect& rect, int dataIndex,
                                 controls::TQXGridColumn* column, platform::TGridDrawState state,
                                 platform::TObject* gridObject);
  void OSDetDWNavigatorCanActionProc(platform::TObject* sender, controls::TQXNavigateType button, bool& canAction);
  void DetailDWGridColumns0NeedData(platform::TObject* sender, controls::TQXGridColumn* column, std::string& value,
                                    platform::TObject* gridObject);
  void OBDetDWNavigatorCanActionProc(platform::TObject* sender, controls::TQXNavigateType button, bool& canAction);
  void OBDetDWGridColumns0NeedData(platform::TObject* sender, controls::TQXGridColumn* column, std::string& value,
                                   platform::TObject* gridObject);
  void OSExportActionExecute(platform::TObject* sender);
  void OBExportActionExecute(platform::TObject* sender);
  void PeriodReconciliationActionExecute(platform::TObject* sender);

  // The three loads the buttons and keys run.
  void RefreshKits();
  void LoadKitLines();
  void RefreshOrderBook();
  // What the exports borrow from this window and the main window.
  TExportHost ExportHost();
  // The last outcome of an export command (for the caller's checks).
  TExportOutcome LastExport = TExportOutcome::Cancelled;

 private:
  TExportOutcome ExportGrid(controls::TQXDWGrid* grid);
  std::vector<platform::TControl*> LayoutControls() const;
  TFDM* dm_;
};

// The main window's history command: the window owned by owner, shown
// modally and freed. Nothing without a main window.
void ShowHistory(platform::TComponent* owner);

}  // namespace qx::client
