// The basket and the order packages of the main window: the package list
// and the current package's lines, both refilled from the server, and the
// basket, a file table that survives restarts, whose lines reserving sends
// into the current package.
//
// A walk over a table (the sums, the stock query, building a request's
// lines) keeps the user's place: the table's controls are silent, the
// current record is bookmarked and returned to, and the progress bar goes
// back to 0, on every way out.
#include <cstdint>
#include <limits>
#include <optional>

#include "client/common_answer.h"
#include "client/common_routines.h"
#include "client/data_module.h"
#include "client/main_window.h"
#include "client/main_window_texts.h"
#include "client/message_windows.h"
#include "client/params_list.h"
#include "client/table_routines.h"
#include "foundation/memory_book.h"
#include "platform/application.h"
#include "platform/codepage.h"
#include "platform/number_text.h"
#include "tables/datasets/table.h"

namespace qx::client {

using namespace platform;
using components::TQXComTable;

namespace {

// TColor keeps blue in the high byte and red in the low one. Both constants here read the same in
// either order; a colour with unequal red and blue would not.
constexpr TColor kNoticeLime = 0x00FF00;
constexpr TColor kMoneyGreen = 0xC0DCC0;

// The columns of the answers' line sheets ("Refer", "Detail") and of the
// package list ("Kit"), in sheet order.
const std::vector<const char*> kLineColumns = {"ID",  "INDEKS", "MAN_ID", "MAN_NAME", "NUMB", "CLI_PRICE_UAH",
                                               "PRICE_UAH", "REC_NO", "ORD_NO"};
const std::vector<const char*> kKitColumns = {"CLI_COM", "ID",      "K_DATE",  "K_NUMB",
                                              "ON_LINE", "QP_OUT", "OE_DATE", "OE_TIME"};

// The row objects of the grids.
class TBasketRowObject : public TObject {
 public:
  // The starting values match those set for an empty row. Return is 0 for a line that can't be
  // returned, which is painted yellow; -1 also stands for an empty RETURN field.
  bool Enough = false;
  std::int32_t Return = -1;
};
class TOSKitDWGridObject : public TObject {
 public:
  // A package row counts as a warning until its record has been read.
  bool Warning = true;
  bool OnLine = false;
};

// A table's current position and controls, given back on every way out.
class TWalk {
 public:
  // Controls go silent before the bookmark is set and before any move. The level returned by
  // DisableControls is kept because EnableControls wants it back at the end.
  TWalk(TQXComTable* table, TProgressBar* progress) : table_(table), progress_(progress) {
    level_ = table_->DisableControls(false);
    table_->SetBookmark();
  }
  // The position is restored while the controls are still silent, so the grid doesn't follow the
  // jump. The catch is needed because an exception leaving a destructor would end the program.
  ~TWalk() {
    try {
      table_->GotoSavedBookmark();
    } catch (const std::exception&) {
      // The bookmarked line is gone (deleted by the walk): stay where it ended.
    }
    table_->EnableControls(level_);
    progress_->SetPosition(0);
  }
  TWalk(const TWalk&) = delete;
  TWalk& operator=(const TWalk&) = delete;

 private:
  TQXComTable* table_;
  TProgressBar* progress_;
  std::int32_t level_ = 0;
};

// A table's controls silent for a while (one refresh at the end instead of
// one per move or deletion), given back on every way out.
class TQuiet {
 public:
  explicit TQuiet(TQXComTable* table) : table_(table), level_(table->DisableControls(false)) {}
  ~TQuiet() { table_->EnableControls(level_); }
  TQuiet(const TQuiet&) = delete;
  TQuiet& operator=(const TQuiet&) = delete;

 private:
  TQXComTable* table_;
  std::int32_t level_;
};


}  // namespace

// ---------------------------------------------------------------------------
// Shared steps

bool TFMain::AskAction(TCustomAction* action, const char* caption) {
  // The question is the action's hint with a question mark added, so a hint must read well that
  // way: "Delete the line" becomes "Delete the line?". A null caption means the action's own
  // caption is the title.
  const std::string title = caption ? Utf8ToAnsi(caption) : action->Caption();
  return ShowMessageBox(action->Hint() + "?", title, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void TFMain::WarnAction(TCustomAction* action, const std::string& text) { WarnCaption(action->Caption(), text); }

void TFMain::WarnCaption(const std::string& caption, const std::string& text) {
  ShowMessageBox(text, caption, MB_OK | MB_ICONWARNING);
}

// With nothing selected, the current record is added to the grid's selection itself, not just to
// the result, so the selection is changed for the caller too. An empty table with no selection
// gives an empty list. The result holds record numbers, copied so that later changes to the
// selection don't disturb a loop over them.
std::vector<std::int64_t> TFMain::SelectedOrCurrent(controls::TQXDWGrid* grid, TQXComTable* table) {
  controls::TQXGridSelectedRows* rows = grid->SelectedRows();
  if (rows->Count() == 0 && !table->Empty()) rows->Add(table->RecordNo());
  std::vector<std::int64_t> out;
  for (int i = 0; i < rows->Count(); ++i) out.push_back(rows->Items(i));
  return out;
}

// Reads from AnswerBook, the last request's answer, so it must be called before another request is
// made. It returns false when there is no answer or no such sheet.
bool TFMain::LoadAnswerSheet(TQXComTable* table, const char* sheet, const std::vector<const char*>& fields) {
  TQXMemorySheet* source = AnswerBook ? AnswerBook->FindSheetByName(sheet) : nullptr;
  // An answer without the sheet says nothing about the table's rows: they
  // stay as they are rather than being emptied.
  if (!source) return false;
  // The field list is built in the order of the names given, which is why the column constants
  // above have to follow the sheet's order.
  std::vector<TQXCustomField*> list;
  for (const char* name : fields) list.push_back(F(table, name));
  table->ReadDump(source, list, true, 0);
  return true;
}

// A line is identified by its ID together with its price identifier; stock lines are looked up
// with 0 for the second. When the line is found the basket stands on it, and callers go on to edit
// or read the current record.
bool TFMain::FindBasketLine(std::int32_t id, std::int64_t prcId) {
  TIndexFor index(dm_->BasketTable, "ID_PRC");
  return GotoBasketLine(*dm_, id, prcId);
}

// Repaint draws the panel at once instead of waiting for the message loop, so the notice is
// visible even if long work follows.
void TFMain::ShowNotice(const std::string& text, TColor background, TColor textColor) {
  MsgShape->Brush()->SetColor(background);
  MsgLabel->Font()->SetColor(textColor);
  MsgLabel->SetCaption(" " + text);
  MsgPanel->Repaint();
}

// One shot: the timer switches itself off, then an empty text in the default colours removes the
// notice.
void TFMain::MsgTimerTimer(TObject* /*sender*/) {
  MsgTimer->SetEnabled(false);
  ShowNotice("", NoticeBackColor, NoticeTextColor);
}

// Sale comes before purchase here. Both have the same type, so swapped arguments would compile
// without a word.
void TFMain::ShowSums(std::int64_t count, std::int64_t quantity, TCurrencyValue sale, TCurrencyValue purchase) {
  using namespace texts;
  const std::string text = Utf8ToAnsi(kSumTotal) + std::to_string(count) + "\r" + Utf8ToAnsi(kSumSale) +
                           CurrToStrCurrency(sale, 2) + Utf8ToAnsi(kSumUAH) + Utf8ToAnsi(kSumPurchase) +
                           CurrToStrCurrency(purchase, 2) + Utf8ToAnsi(kSumUAH) + Utf8ToAnsi(kSumQuantity) +
                           std::to_string(quantity);
  ShowMessageBox(text, Utf8ToAnsi(kSumCaption), MB_OK | MB_ICONINFORMATION);
}

// ---------------------------------------------------------------------------
// Packages

bool TFMain::IsPackageLocked() {
  // Looks at the current record of the package list, so the caller must make sure there is one.
  // Either sign is enough: ON_LINE at 0 or QP_OUT at 1.
  TQXComTable* kits = dm_->OSKitTable;
  return F(kits, "ON_LINE")->AsInteger() == 0 || F(kits, "QP_OUT")->AsInteger() == 1;
}

// Compares with the server's clock, not the local one. The day decides first and the time counts
// only on the last day itself. A package without an end date doesn't expire.
bool TFMain::IsPackageExpired() {
  TQXComTable* kits = dm_->OSKitTable;
  TQXCustomField* endDate = F(kits, "OE_DATE");
  TQXCustomField* endTime = F(kits, "OE_TIME");
  // A time field stores midnight as empty: an end date with an empty time
  // ends at 00:00 (the server sets both together).
  if (endDate->IsEmpty()) return false;
  // A date value is a count of days with the time as its fraction. The cast drops the fraction:
  // 45000.75 becomes 45000, which can be compared with the server's date.
  const double date = static_cast<double>(static_cast<std::int64_t>(endDate->AsVariant().ToDouble()));
  const double serverDate = GetServerDate();
  if (date < serverDate) return true;
  if (date > serverDate) return false;
  const double time = endTime->IsEmpty() ? 0.0 : endTime->AsVariant().ToDouble();
  // Only the fraction of the time field is compared, as the value may carry a day part. An end at
  // 0.5 (noon) has passed when the server's time is 0.75 (18:00); at exactly 0.5 it has not.
  return time - static_cast<double>(static_cast<std::int64_t>(time)) < GetServerTime();
}

// Gives the first reason that applies and warns about it, so a false result needs no further
// message from the caller. The message parameter is used for the expired case alone; the other two
// have fixed texts. The check for an empty list must stay first, because the other two read the
// current record.
bool TFMain::CheckPackageChangeable(TCustomAction* action, const std::string& message) {
  TQXComTable* kits = dm_->OSKitTable;
  if (!kits->Active() || kits->Empty()) {
    WarnAction(action, Utf8ToAnsi(texts::kNoPackage));
    return false;
  }
  if (IsPackageLocked()) {
    WarnAction(action, Utf8ToAnsi(texts::kPackageLocked));
    return false;
  }
  if (IsPackageExpired()) {
    WarnAction(action, message);
    return false;
  }
  return true;
}

// Sends one operation on the package list and rebuilds the window from the answer. The callers
// pass 0 to refresh, -1 to add, 1 to delete and 2 to set the comment in text; adding passes -1 as
// kitId because there is no package to name yet.
void TFMain::ExecuteActiveKits(const std::string& caption, std::int32_t operation, std::int32_t kitId,
                               const std::string& text) {
  TQXComTable* kits = dm_->OSKitTable;
  // The lines stay as they are until the package list is new: a request
  // that fails or is refused leaves the packages and their lines together,
  // the executor having said why.
  TrackKitRows = false;
  bool ok = false;
  // Filling the list moves its current record, and with tracking on each activation could request
  // that package's lines. Such a request would put its own answer in AnswerBook while this one is
  // still being read. The catch turns tracking back on, since otherwise moving through the list
  // would no longer load lines.
  try {
    ok = ExecuteRequest("ExecuteActiveKits", {TVariant::Integer(operation), TVariant::Integer(kitId), TVariant(text)});
    if (ok) {
      LoadAnswerSheet(kits, "Kit", kKitColumns);
      // After a refresh the last package is the default. It is overridden below when the answer
      // names a package.
      if (operation == 0 && !kits->Empty()) kits->Last();
    }
  } catch (...) {
    TrackKitRows = true;
    throw;
  }
  TrackKitRows = true;
  if (!ok) return;
  // For this request "Detail" is the status sheet: cell 0 is the package to make current and cell
  // 1 an error text. ExecuteActiveDetail has it the other way round, with lines in "Detail" and
  // the status in "Kit". Both values are taken out now because loading the lines below is a
  // request of its own.
  const TQXMemorySheet* current = AnswerBook->FindSheetByName("Detail");
  const std::string error = AnswerText(current, 0, 1);
  const std::int64_t make = error.empty() ? AnswerInt(current, 0, 0) : 0;
  // An error leaves make at 0, so the position reached above is kept.
  if (make > 0 && !kits->Empty()) {
    TIndexFor index(kits, "ID");
    kits->SetKey();
    F(kits, "ID")->SetAsInteger(make);
    kits->GotoKey();
  }
  // Whatever package is current now (the one made current, the next one
  // after a delete, or the same one refreshed), the lines are its own.
  ClearTable(dm_->OSDetailTable);
  // Zero makes the activation below see a changed package. Without it, a refresh of the same
  // package would stop at the comparison with CurrentKitID and leave the lines just cleared.
  CurrentKitID = 0;
  OSKitDWGridActivateRecord(OSKitDWGrid);
  // Shown last, so that the message box appears over a list and lines that already belong
  // together.
  if (!error.empty()) WarnCaption(caption, error);
}

// Sends one operation on the current package's lines: 0 reloads them and 1 deletes those listed in
// book. recNo is the REC_NO of the line the user was on, or 0 for none. A failed request leaves
// both the lines and CurrentKitID as they were.
void TFMain::ExecuteActiveDetail(const std::string& caption, std::int32_t operation, const TQXMemoryBook* book,
                                 std::int32_t recNo) {
  TQXComTable* kits = dm_->OSKitTable;
  TQXComTable* lines = dm_->OSDetailTable;
  if (!kits->Active() || kits->Empty()) return;
  const std::int32_t kitId = static_cast<std::int32_t>(F(kits, "ID")->AsInteger());
  if (!ExecuteRequest("ExecuteActiveDetail",
                      {TVariant::Integer(operation), TVariant::Integer(kitId), TVariant::Integer(recNo)}, book))
    return;
  // CurrentKitID follows the lines actually loaded, so activating the same package again doesn't
  // ask the server a second time.
  if (LoadAnswerSheet(lines, "Detail", kLineColumns)) CurrentKitID = kitId;
  const TQXMemorySheet* current = AnswerBook->FindSheetByName("Kit");
  const std::string error = AnswerText(current, 0, 1);
  // The lines are loaded before the error is looked at: a refused operation still shows the
  // package as the answer gives it.
  if (!error.empty()) {
    WarnCaption(caption, error);
    return;
  }
  const std::int64_t show = AnswerInt(current, 0, 0);
  if (show > 0 && !lines->Empty()) {
    // The table is silent during the search, so the grid moves once to the line found. The catch
    // restores the level before passing the exception on; otherwise the grid would stay frozen.
    const std::int32_t level = lines->DisableControls(false);
    try {
      TIndexFor index(lines, "REC_NO");
      lines->SetKey();
      F(lines, "REC_NO")->SetAsInteger(show);
      lines->GotoKey();
    } catch (...) {
      lines->EnableControls(level);
      throw;
    }
    lines->EnableControls(level);
  }
}

// Returns the number of lines, or 0 for a closed or empty table. With show false it serves as a
// count, which the reserve uses for its limit.
std::int32_t TFMain::SumPackageLines(bool show) {
  TQXComTable* lines = dm_->OSDetailTable;
  if (!lines->Active() || lines->Empty()) return 0;
  std::int64_t count = 0, quantity = 0;
  TCurrencyValue purchase = 0, sale = 0;
  {
    // The walk ends with this block, so position, controls and progress bar are back before the
    // message box opens.
    TWalk walk(lines, ProgressBar);
    ProgressBar->SetMax(static_cast<int>(lines->RecordCount()));
    for (lines->First(); !lines->Eof(); lines->Next()) {
      const std::int64_t numb = F(lines, "NUMB")->AsInteger();
      ++count;
      quantity += numb;
      // Purchase uses CLI_PRICE_UAH and sale uses AddCliPriceUAH. Three pieces at 10.00 and 12.50
      // add 30.00 to the one and 37.50 to the other.
      purchase += numb * F(lines, "CLI_PRICE_UAH")->AsVariant().ToCurrency();
      sale += numb * F(lines, "AddCliPriceUAH")->AsVariant().ToCurrency();
      ProgressBar->StepIt();
    }
  }
  if (show) ShowSums(count, quantity, sale, purchase);
  return static_cast<std::int32_t>(count);
}

void TFMain::OSKitDWNavigatorCanActionProc(TObject* /*sender*/, controls::TQXNavigateType button, bool& canAction) {
  if (button != controls::qntRefresh) return;
  // Refreshing asks the server, not the memory table.
  canAction = false;
  TQXComTable* kits = dm_->OSKitTable;
  // An empty list has no current record to read, so 0 is sent in place of a package.
  const std::int32_t id = kits->Empty() ? 0 : static_cast<std::int32_t>(F(kits, "ID")->AsInteger());
  ExecuteActiveKits(Utf8ToAnsi(texts::kRefreshCaption), 0, id, "");
}

void TFMain::OSKitDWNavigatorClick(TObject* /*sender*/, controls::TQXNavigateType button) {
  if (button == controls::qntRefresh) return;
  // The move has made another package current: its lines, not none (the
  // package's activation may have loaded them already).
  OSKitDWGridActivateRecord(OSKitDWGrid);
}

void TFMain::OSDetailDWNavigatorCanActionProc(TObject* /*sender*/, controls::TQXNavigateType button,
                                              bool& canAction) {
  if (button != controls::qntRefresh) return;
  canAction = false;
  TQXComTable* lines = dm_->OSDetailTable;
  const std::int32_t recNo = lines->Empty() ? 0 : static_cast<std::int32_t>(F(lines, "REC_NO")->AsInteger());
  ExecuteActiveDetail(Utf8ToAnsi(texts::kRefreshCaption), 0, nullptr, recNo);
}

// Called by the grid and also directly after a list change. It does nothing while the list is
// being refilled, before the data module exists, or when the lines on show already belong to the
// current package.
void TFMain::OSKitDWGridActivateRecord(TObject* /*sender*/) {
  if (!TrackKitRows || !dm_) return;
  TQXComTable* kits = dm_->OSKitTable;
  if (!kits->Active() || kits->Empty()) return;
  const std::int32_t id = static_cast<std::int32_t>(F(kits, "ID")->AsInteger());
  if (id == CurrentKitID) return;
  ClearTable(dm_->OSDetailTable);
  // Set before the request, so that another activation of the same package while it runs doesn't
  // start a second one. If the request fails the lines stay empty; a double click or Ctrl+A then
  // loads them, as that path doesn't look at CurrentKitID.
  CurrentKitID = id;
  ExecuteActiveDetail(Utf8ToAnsi(texts::kRefreshCaption), 0, nullptr, 0);
}

void TFMain::OSKitDWGridDblClick(TObject* /*sender*/) {
  TQXComTable* lines = dm_->OSDetailTable;
  const std::int32_t recNo = lines->Empty() ? 0 : static_cast<std::int32_t>(F(lines, "REC_NO")->AsInteger());
  ExecuteActiveDetail(Utf8ToAnsi(texts::kRefreshCaption), 0, nullptr, recNo);
}

// The key press event carries a character but no shift state, so Ctrl is remembered here for
// OSKitDWGridKeyPress. Ctrl+A arrives there as character 1.
void TFMain::OSKitDWGridKeyDown(TObject* /*sender*/, std::uint16_t& /*key*/, TShiftState shift) {
  CtrlDown = (shift & ssCtrl) != 0;
}

void TFMain::OSKitDWGridKeyPress(TObject* sender, char& key) {
  // Ctrl+A reloads the current package's lines.
  if (key == 1 && CtrlDown) OSKitDWGridDblClick(sender);
}

void TFMain::OSKitAddActionExecute(TObject* /*sender*/) {
  ExecuteActiveKits(OSKitAddAction->Caption(), -1, -1, "");
}

void TFMain::OSKitDeleteActionExecute(TObject* /*sender*/) {
  // Checked before the question, so the user isn't asked to confirm something that is then
  // refused.
  if (!CheckPackageChangeable(OSKitDeleteAction, Utf8ToAnsi(texts::kCannotDeletePackage))) return;
  if (!AskAction(OSKitDeleteAction)) return;
  ExecuteActiveKits(OSKitDeleteAction->Caption(), 1, static_cast<std::int32_t>(F(dm_->OSKitTable, "ID")->AsInteger()),
                    "");
}

void TFMain::OSKitCommentActionExecute(TObject* /*sender*/) {
  TQXComTable* kits = dm_->OSKitTable;
  if (!kits->Active() || kits->Empty()) return;
  std::string comment = F(kits, "CLI_COM")->AsString();
  // A package keeps as many characters as its comment field holds: a longer
  // text is refused with the limit and offered again for shortening, rather
  // than cut without a word.
  const std::size_t limit = F(kits, "CLI_COM")->MaxLength();
  // Leaves the loop with a text that fits, or returns without a request on cancel. A limit of 0
  // means the field sets none. With a limit of 50, a text of 53 is refused and the prompt opens
  // again with the same text, because comment keeps what was typed.
  for (;;) {
    if (!InputQuery(OSKitCommentAction->Caption(), Utf8ToAnsi(texts::kCommentPrompt), comment)) return;
    if (limit == 0 || comment.size() <= limit) break;
    WarnAction(OSKitCommentAction, Utf8ToAnsi(texts::kCommentTooLongHead) + std::to_string(limit) +
                                       Utf8ToAnsi(texts::kCommentTooLongTail) + std::to_string(comment.size()) +
                                       ".");
  }
  ExecuteActiveKits(OSKitCommentAction->Caption(), 2, static_cast<std::int32_t>(F(kits, "ID")->AsInteger()), comment);
}

void TFMain::OSDetailDeleteActionExecute(TObject* /*sender*/) {
  TQXComTable* lines = dm_->OSDetailTable;
  if (!lines->Active() || lines->Empty()) return;
  if (!CheckPackageChangeable(OSKitDeliveryAction, Utf8ToAnsi(texts::kCannotRemoveFromPackage))) return;
  if (!AskAction(OSDetailDeleteAction)) return;
  // Read before the walk moves the table: this is the line the user was on, and it goes along with
  // the request.
  const std::int32_t recNo = static_cast<std::int32_t>(F(lines, "REC_NO")->AsInteger());
  TQXMemoryBook book;
  {
    // The walk must be over before the request is sent. The answer refills this table, and the
    // bookmark belongs to the rows from before.
    TWalk walk(lines, ProgressBar);
    const std::vector<std::int64_t> rows = SelectedOrCurrent(OSDetailDWGrid, lines);
    ProgressBar->SetMax(static_cast<int>(rows.size()));
    TQXMemorySheet* sheet = book.GetSheet(0);
    std::int32_t row = 0;
    for (std::int64_t rec : rows) {
      lines->GotoRecordNo(rec);
      // rec is a position in the local table, while REC_NO is the line's own number, which is what
      // the request carries. The numbers go into column 1, one row per line.
      sheet->GetCell(row++, 1)->SetAsInteger(static_cast<std::int32_t>(F(lines, "REC_NO")->AsInteger()));
      ProgressBar->StepIt();
    }
  }
  ShowOperation(OSDetailDeleteAction->Caption(), this, "");
  try {
    ExecuteActiveDetail(OSDetailDeleteAction->Caption(), 1, &book, recNo);
  } catch (...) {
    HideOperation();
    throw;
  }
  HideOperation();
  // The selection holds record numbers of the old rows. Left in place after a reload, they would
  // point at other lines.
  OSDetailDWGrid->SelectedRows()->Clear();
}

void TFMain::OSDetailSumActionExecute(TObject* /*sender*/) { SumPackageLines(true); }

// ---------------------------------------------------------------------------
// The basket

void TFMain::AddStockLine(const TChosenPosition& chosen) {
  // A choice without a positive ID adds nothing. If the line is already there, no second one is
  // made: the table stands on the existing line, and the warning comes after the focus has been
  // moved.
  if (chosen.ID <= 0) return;
  TQXComTable* basket = dm_->BasketTable;
  const bool found = FindBasketLine(chosen.ID, 0);
  if (!found) {
    basket->Append(false);
    F(basket, "ID")->SetAsInteger(chosen.ID);
    F(basket, "MAN_ID")->SetAsInteger(chosen.ManID);
    F(basket, "INDEKS")->SetAsString(chosen.Indeks);
    F(basket, "MAN_NAME")->SetAsString(chosen.ManName);
    F(basket, "PRICE_UAH")->SetAsVariant(TVariant::Currency(chosen.KesPrice));
    F(basket, "CLI_PRICE_UAH")->SetAsVariant(TVariant::Currency(chosen.CliPrice));
    // Zero matches the key FindBasketLine is given for stock lines, so a later choice of the same
    // ID finds this one. RETURN at -1 keeps it out of the question about lines that can't be
    // returned.
    F(basket, "PRC_ID")->SetAsInteger(0);
    F(basket, "RETURN")->SetAsInteger(-1);
    basket->Post();
  }
  // NUMB is not filled in when a line is added, so the cursor goes to that column for the user to
  // type the quantity.
  if (controls::TQXGridColumn* numb = BasketDWGrid->ColumnByField(F(basket, "NUMB")))
    BasketDWGrid->FocusColumn(numb);
  if (BasketDWGrid->CanFocus()) BasketDWGrid->SetFocus();
  if (found) WarnAction(BasketAddPresAction, Utf8ToAnsi(texts::kAlreadyInBasket));
}

void TFMain::AddOfferLine(const TChosenOffer& chosen) {
  if (chosen.OfferID == 0) return;
  TQXComTable* basket = dm_->BasketTable;
  const bool found = FindBasketLine(chosen.KesID, chosen.OfferID);
  if (!found) {
    basket->Append(false);
    F(basket, "ID")->SetAsInteger(chosen.KesID);
    F(basket, "INDEKS")->SetAsString(chosen.PosName);
    F(basket, "MAN_NAME")->SetAsString(chosen.ManName);
    F(basket, "PRICE_UAH")->SetAsVariant(TVariant::Currency(chosen.KesPrice));
    F(basket, "CLI_PRICE_UAH")->SetAsVariant(TVariant::Currency(chosen.CliPrice));
    // An offer without a stock ID keeps its own identifier, maker and return terms. One that has a
    // stock ID is stored as a stock line instead: OfferID 77 with KesID 0 gives PRC_ID 77, while
    // with KesID 15 it gives ID 15 and PRC_ID 0.
    if (chosen.KesID <= 0) {
      F(basket, "MAN_ID")->SetAsInteger(chosen.ManID);
      F(basket, "PRC_ID")->SetAsInteger(chosen.OfferID);
      F(basket, "ADD_PRC")->SetAsVariant(TVariant::Double(chosen.AddPrc));
      F(basket, "RETURN")->SetAsInteger(chosen.Return);
    } else {
      F(basket, "MAN_ID")->SetAsInteger(chosen.KesManID);
      F(basket, "PRC_ID")->SetAsInteger(0);
      F(basket, "ADD_PRC")->SetAsVariant(TVariant::Double(0));
      F(basket, "RETURN")->SetAsInteger(-1);
    }
    basket->Post();
  }
  if (controls::TQXGridColumn* numb = BasketDWGrid->ColumnByField(F(basket, "NUMB")))
    BasketDWGrid->FocusColumn(numb);
  if (BasketDWGrid->CanFocus()) BasketDWGrid->SetFocus();
  if (found) WarnAction(BasketAddOrdAction, Utf8ToAnsi(texts::kAlreadyInBasket));
}

void TFMain::BasketDeleteActionExecute(TObject* /*sender*/) {
  TQXComTable* basket = dm_->BasketTable;
  if (basket->Empty()) return;
  if (!AskAction(BasketDeleteAction)) return;
  // A deleted line leaves the selection too: the commands walk the selection.
  const std::int64_t rec = basket->RecordNo();
  // The record number was taken before this call, because afterwards the current record is a
  // different one or there is none.
  basket->Delete();
  controls::TQXGridSelectedRows* selected = BasketDWGrid->SelectedRows();
  if (const int at = selected->IndexOf(rec); at >= 0) selected->Delete(at);
}

void TFMain::BasketSumActionExecute(TObject* /*sender*/) {
  TQXComTable* basket = dm_->BasketTable;
  controls::TQXGridSelectedRows* selected = BasketDWGrid->SelectedRows();
  // No selection means the whole basket here, unlike SelectedOrCurrent, which falls back to the
  // current line. The selection itself is left alone.
  const bool all = selected->Count() == 0;
  std::int64_t count = 0, quantity = 0;
  TCurrencyValue purchase = 0, sale = 0;
  {
    TWalk walk(basket, ProgressBar);
    std::vector<std::int64_t> rows;
    if (all) {
      // Both cases end as a list of record numbers, so a single loop does the adding up for
      // either.
      for (basket->First(); !basket->Eof(); basket->Next()) rows.push_back(basket->RecordNo());
    } else {
      for (int i = 0; i < selected->Count(); ++i) rows.push_back(selected->Items(i));
    }
    ProgressBar->SetMax(static_cast<int>(rows.size()));
    for (std::int64_t rec : rows) {
      basket->GotoRecordNo(rec);
      // The sums count what is available, not what is wanted.
      const std::int64_t amount = F(basket, "AMOUNT")->AsInteger();
      ++count;
      quantity += amount;
      // A line that wants 5 pieces with 3 available at 10.00 adds 30.00, not 50.00.
      purchase += amount * F(basket, "CLI_PRICE_UAH")->AsVariant().ToCurrency();
      sale += amount * F(basket, "AddCliPriceUAH")->AsVariant().ToCurrency();
      ProgressBar->StepIt();
    }
  }
  ShowSums(count, quantity, sale, purchase);
}

void TFMain::BasketQueryActionExecute(TObject* /*sender*/) {
  TQXComTable* basket = dm_->BasketTable;
  if (basket->Empty()) return;
  if (!AskAction(BasketQueryAction)) return;
  TQXMemoryBook book;
  {
    TWalk walk(basket, ProgressBar);
    TQXMemorySheet* sheet = book.GetSheet(0);
    ProgressBar->SetMax(static_cast<int>(basket->RecordCount()));
    // Counts the rows written, not the table's records. Lines without a quantity are skipped, and
    // this keeps the sheet free of gaps.
    std::int32_t row = 0;
    for (basket->First(); !basket->Eof(); basket->Next()) {
      const std::int64_t numb = F(basket, "NUMB")->AsInteger();
      if (numb > 0) {
        sheet->GetCell(row, 0)->SetAsInteger(static_cast<std::int32_t>(F(basket, "ID")->AsInteger()));
        sheet->GetCell(row, 1)->SetAsSmallInt(static_cast<std::int16_t>(numb));
        ++row;
      }
      ProgressBar->StepIt();
    }
  }
  // On failure the basket keeps its earlier amounts and prices. The walk above has already put the
  // user back on the line.
  if (!ExecuteRequest("BasketQuery", {}, &book)) return;
  const TQXMemorySheet* comp = AnswerBook->FindSheetByName("Comp");
  if (!comp) return;
  double rate = 0;
  if (const TParamsList* params = Params()) rate = params->ReadValue("Settings", "Rate").ToDouble();
  {
    TIndexFor index(basket, "ID_PRC");
    for (std::int32_t row = 0; row < comp->GetRowCount(); ++row) {
      // The answer is matched by ID with a price identifier of 0, so it is the stock lines that
      // are updated. A row whose line is not in the basket is passed over.
      if (!FindBasketLine(static_cast<std::int32_t>(AnswerInt(comp, row, 0)), 0)) continue;
      const TQXMemoryCell* price = comp->Entry(row, 2);
      basket->Edit(false);
      F(basket, "AMOUNT")->SetAsInteger(AnswerInt(comp, row, 1));
      // The answer's price is multiplied by the Rate setting: 2.5 at a rate of 40 is stored as
      // 100. A price cell without a value counts as 0.
      F(basket, "CLI_PRICE_UAH")
          ->SetAsVariant(TVariant::Currency(FloatToCurr(
              (price && price->HasValue() ? static_cast<double>(price->ConvertToExtended()) : 0.0) * rate)));
      basket->Post();
    }
  }
  basket->First();
}

void TFMain::BasketBacklogActionExecute(TObject* /*sender*/) {
  // The menu opens at the left edge of the button, just below it.
  for (int i = 0; i < BasketToolBar->ControlCount(); ++i) {
    // The button is found through its action, so it may be moved within the toolbar. Popup takes
    // screen coordinates, hence the conversion: a button at left 120, top 2 and 24 high opens the
    // menu at (120, 26) of the toolbar.
    auto* button = dynamic_cast<TToolButton*>(BasketToolBar->Controls(i));
    if (!button || button->Action() != BasketBacklogAction) continue;
    const TPoint at = BasketToolBar->ClientToScreen(TPoint{button->Left(), button->Top() + button->Height()});
    BasketBacklogPopupActionBar->Popup(at.X, at.Y);
    return;
  }
}

void TFMain::BasketBacklogAllActionExecute(TObject* /*sender*/) {
  TQXComTable* basket = dm_->BasketTable;
  if (basket->Empty()) return;
  controls::TQXGridSelectedRows* selected = BasketDWGrid->SelectedRows();
  // Every line, and only the lines there are now.
  selected->Clear();
  {
    TWalk walk(basket, ProgressBar);
    for (basket->First(); !basket->Eof(); basket->Next()) selected->Add(basket->RecordNo());
  }
  try {
    // "All" is carried out as a complete selection handed to the command for selected lines. That
    // command can return early with the selection untouched, for example when a question is
    // answered with no, so it is cleared here on the normal way and on an exception.
    BasketBacklogSelActionExecute(BasketBacklogAllAction);
  } catch (...) {
    BasketDWGrid->SelectedRows()->Clear();
    BasketDWGrid->Invalidate();
    throw;
  }
  BasketDWGrid->SelectedRows()->Clear();
  BasketDWGrid->Invalidate();
}

// Runs through its checks and questions in order, and each return before the end means no reserve
// is sent: an unfinished reserve, lines that can't be returned, the state of the package, its end
// date, the confirmation, each line's quantity and offer, and the line limit. The request is put
// together only after the user has agreed.
void TFMain::BasketBacklogSelActionExecute(TObject* /*sender*/) {
  using namespace texts;
  TQXComTable* basket = dm_->BasketTable;
  TQXComTable* kits = dm_->OSKitTable;
  // A reserve left unfinished goes first, and alone: its answer changes
  // the basket the user chose from.
  if (ReserveExchange().Pending()) {
    FinishPendingReserve();
    return;
  }
  if (basket->Empty()) return;
  const std::string caption = Utf8ToAnsi(kBacklogCaption);
  // Taken once and used by both walks below, so the lines asked about are the lines sent.
  const std::vector<std::int64_t> rows = SelectedOrCurrent(BasketDWGrid, basket);
  bool stock = false, ordered = false, returnless = false;
  {
    TWalk walk(basket, ProgressBar);
    for (std::int64_t rec : rows) {
      basket->GotoRecordNo(rec);
      // A positive ID makes it a stock line, anything else an ordered one. Both flags may end up
      // true for a mixed choice.
      const std::int64_t id = F(basket, "ID")->AsInteger();
      (id > 0 ? stock : ordered) = true;
      TQXCustomField* ret = F(basket, "RETURN");
      // An empty RETURN says nothing and raises no question; only a stored 0 does.
      if (!ret->IsEmpty() && ret->AsInteger() == 0) returnless = true;
    }
  }
  if (returnless &&
      ShowMessageBox(Utf8ToAnsi(kReturnlessQuestion), caption, MB_YESNO | MB_ICONWARNING) != IDYES)
    return;
  TDateTime date = GetServerDate(), time = GetServerTime();
  // Stock lines need a package that can still be changed and an end date. A choice of ordered
  // lines alone skips all this and carries the server's date and time from above.
  if (stock) {
    if (!CheckPackageChangeable(OSKitDeliveryAction, Utf8ToAnsi(kCannotAddToPackage))) return;
    // Read again because the package check may have taken time. These values stay in force when
    // the package has no end date of its own.
    date = GetServerDate();
    time = GetServerTime();
    TQXCustomField* endDate = F(kits, "OE_DATE");
    TQXCustomField* endTime = F(kits, "OE_TIME");
    // The package's own end date is used when it has one. Otherwise the user is asked, starting
    // from the server's date, and cancelling ends the command.
    if (!endDate->IsEmpty()) {
      date = endDate->AsVariant().ToDouble();
      // An empty time is midnight, the same rule as in IsPackageExpired.
      time = endTime->IsEmpty() ? 0.0 : endTime->AsVariant().ToDouble();
    } else if (!AskOrderEndDate(date)) {
      return;
    }
  }
  if (!AskAction(BasketBacklogAction, kBacklogCaption)) return;
  // The loaded lines are painted as the request ends (its pending paints
  // are processed then), and the whole window again before the reserve's
  // own request: no repaint of its own here.
  if (dm_->OSDetailTable->Empty()) ExecuteActiveDetail(Utf8ToAnsi(kRefreshCaption), 0, nullptr, 0);
  // Starts from the lines already in the package, as the limit is for package and request
  // together. This is why the lines are loaded first if the table is empty.
  std::int64_t count = SumPackageLines(false);

  // The request's lines, in ascending record number.
  TReserveRequest request;
  request.KitId = static_cast<std::int32_t>(F(kits, "ID")->AsInteger());
  request.Date = date;
  request.Time = time;
  request.Stock = stock;
  request.Ordered = ordered;
  {
    TWalk walk(basket, ProgressBar);
    ProgressBar->SetMax(static_cast<int>(rows.size()));
    for (std::int64_t rec : rows) {
      basket->GotoRecordNo(rec);
      const std::int64_t numb = F(basket, "NUMB")->AsInteger();
      const std::int64_t prcId = F(basket, "PRC_ID")->AsInteger();
      std::string refusal;
      // One line without a usable quantity stops the whole request, so nothing is sent in part.
      if (numb <= 0) {
        refusal = Utf8ToAnsi(kBadQuantity);
      } else if (!OfferIdFitsReserve(prcId)) {
        // The offer column of the request is 32 bits wide: a cut identifier
        // would name another offer, or none. Nothing is sent.
        refusal = Utf8ToAnsi(kOfferIdTooLargePrefix) + std::to_string(prcId) + Utf8ToAnsi(kOfferIdTooLargeSuffix);
      }
      if (!refusal.empty()) {
        // That line becomes the current one once the walk has given back
        // the position: the bookmark is set to it.
        basket->SetBookmark();
        WarnCaption(caption, refusal);
        return;
      }
      // AddStockLine doesn't write ADD_PRC, so an empty field is normal here and is sent as 0.
      TQXCustomField* add = F(basket, "ADD_PRC");
      request.Lines.push_back({static_cast<std::int32_t>(F(basket, "ID")->AsInteger()),
                               static_cast<std::int16_t>(numb), prcId,
                               add->IsEmpty() ? 0.0 : add->AsVariant().ToDouble()});
      ++count;
      ProgressBar->StepIt();
    }
  }
  // Stays 0 when the setting is absent or unreadable, and then any line at all brings up the
  // question.
  std::int64_t limit = 0;
  if (const TParamsList* params = Params()) {
    try {
      limit = params->ReadValue("Settings", "DetCntMax").ToInt64();
    } catch (const std::exception&) {
      limit = 0;
    }
  }
  // Exactly at the limit is still accepted in silence. With a limit of 100, 95 lines in the
  // package and 6 chosen make 101 and the user is asked; 5 chosen are not.
  if (limit < count) {
    const std::string question = Utf8ToAnsi(kTooManyLinesPrefix) + std::to_string(limit) +
                                 Utf8ToAnsi(kTooManyLinesMiddle) + Utf8ToAnsi(kTooManyLinesSuffix);
    if (ShowMessageBox(question, caption, MB_YESNO | MB_ICONWARNING) != IDYES) return;
  }

  // Written into the reserve table before it is sent, and sent again by the
  // next start or reserve when this run does not see its answer through.
  const std::optional<TReserveResult> result = ReserveExchange().Reserve(request);
  if (result) ReportReserve(request, *result, false);
}

// Makes a new object for every call. The unfinished request is kept in the reserve table and not
// in this object, so Pending gives the same answer whichever one is asked. The function passed in
// does the actual sending and shows the operation window meanwhile.
TReserveExchange TFMain::ReserveExchange() {
  return TReserveExchange(*dm_, [this](const TQXValues& values, const TQXMemoryBook& lines) -> const TQXMemoryBook* {
    bool ok = false;
    ShowOperation(Utf8ToAnsi(texts::kBacklogCaption), this, "");
    try {
      ok = ExecuteRequest("BasketSave", values, &lines);
    } catch (...) {
      HideOperation();
      throw;
    }
    HideOperation();
    // The pointer belongs to AnswerBook and is good until the next request replaces the answer.
    // Null tells the exchange that no answer came.
    return ok ? AnswerBook.get() : nullptr;
  });
}

// True means that nothing is left over, whether there was no unfinished reserve or it has now been
// answered. False means it was sent without a result and is still to be finished.
bool TFMain::FinishPendingReserve() {
  if (!dm_) return true;
  TReserveExchange exchange = ReserveExchange();
  if (!exchange.Pending()) return true;
  // Taken before sending, because the report afterwards needs to know which package and which
  // kinds of line were asked for.
  const TReserveRequest request = exchange.PendingRequest();
  const std::optional<TReserveResult> result = exchange.SendPending();
  if (!result) return false;
  ReportReserve(request, *result, true);
  return true;
}

void TFMain::ReportReserve(const TReserveRequest& request, const TReserveResult& result, bool resent) {
  using namespace texts;
  const std::string caption = Utf8ToAnsi(kBacklogCaption);
  // A refusal ends the report here: selection, position and package lines stay as they are, so the
  // user can change the choice and try again.
  if (!result.Refusal.empty()) {
    WarnCaption(caption, result.Refusal);
    return;
  }
  TQXComTable* basket = dm_->BasketTable;
  // The unnamed lines by their part numbers, while the basket holds them.
  std::string unnamed;
  // At most ten lines are named, then "..." stands for the rest: 13 unconfirmed lines show ten
  // names and the dots.
  int listed = 0;
  for (const TReserveLine& l : result.Unnamed) {
    if (++listed > 10) {
      unnamed += "\r...";
      break;
    }
    // The plain ID is the fallback for a line the basket no longer holds.
    std::string name = std::to_string(l.Id);
    if (FindBasketLine(l.Id, l.PrcId))
      name = JoinWithDash(F(basket, "INDEKS")->AsString(), F(basket, "MAN_NAME")->AsString());
    unnamed += (unnamed.empty() ? "" : "\r") + name;
  }
  // The selected record numbers date from before the answer, which may have changed the basket's
  // lines.
  BasketDWGrid->SelectedRows()->Clear();
  if (!basket->Empty()) basket->First();
  // The answer's lines are those of the request's package; a request sent
  // again may be of another one than the package shown.
  TQXComTable* kits = dm_->OSKitTable;
  // AnswerBook must still hold the reserve's answer at this point, so no other request may be
  // placed between sending it and this load.
  if (kits->Active() && !kits->Empty() && F(kits, "ID")->AsInteger() == request.KitId)
    LoadAnswerSheet(dm_->OSDetailTable, "Refer", kLineColumns);
  if (result.OverLimit) WarnCaption(caption, Utf8ToAnsi(kOverLimit));
  if (!result.Unnamed.empty())
    WarnCaption(caption, Utf8ToAnsi(kUnconfirmedHead) + unnamed + Utf8ToAnsi(kUnconfirmedTail));
  // The notice is for a reserve that went through completely; after either warning it would
  // contradict what was just said. An ordinary reserve of stock lines alone gets no notice either.
  if (result.OverLimit || !result.Unnamed.empty()) return;
  if (request.Ordered || resent) {
    ShowNotice(Utf8ToAnsi(request.Ordered ? kOrderedAccepted : kUnfinishedReserveDone), kNoticeLime, clBlack);
    // Off and on again restarts the interval, so a new notice gets its full time even if an
    // earlier one was still counting down.
    MsgTimer->SetEnabled(false);
    MsgTimer->SetEnabled(true);
  }
}

// ---------------------------------------------------------------------------
// Row looks

namespace {

// A grid's row object of class Row: made and freed with the row, then
// filled by empty (a row without data) or update (the current record).
template <class Row, class Empty, class Update>
void UpdateRowObject(TObject*& object, controls::TQXControlUpdateObjectMode mode, Empty empty, Update update) {
  // Create frees what was there first, so a repeated call doesn't leak, and destroy sets the
  // pointer to null so that it can't be freed twice. Deleting a null pointer does nothing.
  switch (mode) {
    case controls::qumCreateObject:
      delete object;
      object = new Row;
      break;
    case controls::qumDestroyObject:
      delete object;
      object = nullptr;
      break;
    case controls::qumEmptyValue:
      // The cast gives null for a missing object or one of another class, and the row is then left
      // alone.
      if (auto* row = dynamic_cast<Row*>(object)) empty(*row);
      break;
    case controls::qumUpdateValue:
      if (auto* row = dynamic_cast<Row*>(object)) update(*row);
      break;
  }
}

}  // namespace

void TFMain::BasketDWGridUpdateObject(TObject* /*sender*/, TObject*& object, controls::TQXControlUpdateObjectMode mode) {
  // The looks are worked out when the row is updated and kept with it, so painting a cell needs no
  // table access. The fields read belong to the table's current record.
  UpdateRowObject<TBasketRowObject>(
      object, mode,
      [](TBasketRowObject& row) {
        row.Enough = false;
        row.Return = -1;
      },
      [this](TBasketRowObject& row) {
        TQXComTable* basket = dm_->BasketTable;
        // With 3 available and 5 wanted the line is short and its text is painted in the warning
        // colour. Equal numbers are enough.
        row.Enough = F(basket, "AMOUNT")->AsInteger() >= F(basket, "NUMB")->AsInteger();
        TQXCustomField* ret = F(basket, "RETURN");
        row.Return = ret->IsEmpty() ? -1 : static_cast<std::int32_t>(ret->AsInteger());
      });
}

void TFMain::OSKitDWGridUpdateObject(TObject* /*sender*/, TObject*& object, controls::TQXControlUpdateObjectMode mode) {
  UpdateRowObject<TOSKitDWGridObject>(
      object, mode,
      [](TOSKitDWGridObject& row) {
        row.Warning = true;
        row.OnLine = false;
      },
      [this](TOSKitDWGridObject& row) {
        // A package that can't be changed any more, for either reason, is shown as a warning.
        // These are the same two tests CheckPackageChangeable applies before a command.
        row.Warning = IsPackageLocked() || IsPackageExpired();
        row.OnLine = F(dm_->OSKitTable, "ON_LINE")->AsInteger() == 1;
      });
}

namespace {

// The colour comes from the settings. Red is used when there are none, or when the value is
// missing or unreadable in a way that throws, since an exception here would interrupt painting.
TColor WarningColor() {
  const TParamsList* params = Params();
  if (!params) return clRed;
  try {
    return static_cast<TColor>(params->ReadValue("Settings", "WrnColor").ToInt64());
  } catch (const std::exception&) {
    return clRed;
  }
}

}  // namespace

void TFMain::BasketDWGridDrawColumnCell(TObject* /*sender*/, const TRect& rect, int dataIndex,
                                        controls::TQXGridColumn* /*column*/, TGridDrawState state, TObject* object) {
  TCanvas* canvas = BasketDWGrid->Canvas();
  // The canvas is shared by all cells of the grid. The colours are saved and put back so that one
  // row's warning doesn't run on into the next.
  const TColor font = canvas->Font()->Color(), brush = canvas->Brush()->Color();
  if (auto* row = dynamic_cast<TBasketRowObject*>(object)) {
    if (!row->Enough) canvas->Font()->SetColor(WarningColor());
    // Independent of the text colour: a short line that can't be returned shows warning text on
    // yellow.
    if (row->Return == 0) canvas->Brush()->SetColor(clYellow);
  }
  BasketDWGrid->DefaultDrawColumnCell(rect, dataIndex, state);
  canvas->Font()->SetColor(font);
  canvas->Brush()->SetColor(brush);
}

void TFMain::OSKitDWGridDrawColumnCell(TObject* /*sender*/, const TRect& rect, int dataIndex,
                                       controls::TQXGridColumn* /*column*/, TGridDrawState state, TObject* object) {
  TCanvas* canvas = OSKitDWGrid->Canvas();
  const TColor font = canvas->Font()->Color(), brush = canvas->Brush()->Color();
  if (auto* row = dynamic_cast<TOSKitDWGridObject*>(object)) {
    if (row->Warning) canvas->Font()->SetColor(WarningColor());
    // The background shows ON_LINE and the text colour the warning, so an expired package that is
    // still on line has both.
    if (row->OnLine) canvas->Brush()->SetColor(kMoneyGreen);
  }
  OSKitDWGrid->DefaultDrawColumnCell(rect, dataIndex, state);
  canvas->Font()->SetColor(font);
  canvas->Brush()->SetColor(brush);
}

void TFMain::BasketDWGridColumns0NeedData(TObject* /*sender*/, controls::TQXGridColumn* /*column*/,
                                          std::string& value, TObject* /*object*/) {
  // Marks lines stored with ID 0, which AddOfferLine writes for an offer whose KesID is 0.
  value = F(dm_->BasketTable, "ID")->AsInteger() == 0 ? ")" : "";
}

void TFMain::BasketDWGridColumns1NeedData(TObject* /*sender*/, controls::TQXGridColumn* /*column*/,
                                          std::string& value, TObject* /*object*/) {
  TQXCustomField* ret = F(dm_->BasketTable, "RETURN");
  // The character is given as a single byte of its own and not through Utf8ToAnsi. An empty RETURN
  // leaves the cell blank, as in the row's colouring.
  value = !ret->IsEmpty() && ret->AsInteger() == 0 ? std::string(1, static_cast<char>(0xFB)) : "";
}

void TFMain::OSDetailDWGridColumns0NeedData(TObject* /*sender*/, controls::TQXGridColumn* /*column*/,
                                            std::string& value, TObject* /*object*/) {
  // The same mark as in the basket, here for package lines with a positive ORD_NO.
  value = F(dm_->OSDetailTable, "ORD_NO")->AsInteger() > 0 ? ")" : "";
}

}  // namespace qx::client
