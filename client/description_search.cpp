/*
 * Builds and runs the window that searches descriptions through the main window's request
 * executor. A find or a page command sends the text and page size, and the answer's "Desc" sheet
 * is loaded into the data module's SDescTable, which the grid shows directly. Paging is by key:
 * the ID of the edge row tells the server where the next block starts. Enter or a double click in
 * the grid passes the current row's ID to the owning part search window. FormDestroy and
 * FormCreate carry the text and the page commands' states from one window to the next.
 */
#include "client/description_search.h"

#include <algorithm>
#include <functional>
#include <memory>

#include "client/data_module.h"
#include "client/form_parts.h"
#include "client/main_window.h"
#include "client/params_list.h"
#include "client/part_search.h"
#include "foundation/scope_guards.h"
#include "client/search_texts.h"
#include "foundation/memory_book.h"
#include "foundation/memory_sheet.h"
#include "platform/abort_error.h"
#include "platform/codepage.h"
#include "client/ansi_literal.h"

namespace qx::client {

using namespace platform;
using components::TQXComTable;
using components::TQXCustomField;
using controls::TQXDWGrid;
using controls::TQXGridColumn;

namespace {

// What the window leaves behind for the next one in this process.
std::string g_descSearchText;
// Written by FormDestroy and read by FormCreate. The rows in SDescTable outlive the window, so the
// page commands that belong to them must too.
bool g_descPriorEnabled = false;
bool g_descNextEnabled = false;

// Both the find and the paging load these fields in this order. ID has no grid column, but paging
// and go-to depend on it.
const std::vector<const char*> kDescColumns = {"ID", "MAN_NAME", "NAZWA", "INDEKS"};

}  // namespace

TFSearchDesc::TFSearchDesc(TComponent* owner, TFDM* dm) : TForm(owner), dm_(SearchDataModule(dm)) {
  SetName("FSearchDesc");
  BuildComponents();
}

TFSearchDesc::~TFSearchDesc() = default;

// The state is saved here, while the edit, the actions and the grid can still be read.
void TFSearchDesc::BeforeDestruction() {
  FormDestroy(this);
  TForm::BeforeDestruction();
}

void TFSearchDesc::BuildComponents() {
  SetCaption(A(texts::kDescSearchCaption));
  SetClientSize(760, 420);
  Font()->SetName("Tahoma");
  Font()->SetHeight(-11);
  // Lets the form see Escape before the edit or the grid that has the focus.
  SetKeyPreview(true);
  SetPosition(poOwnerFormCenter);
  OnCreate = TNotifyEvent(this, &TFSearchDesc::FormCreate);
  OnKeyDown = TKeyEvent(this, &TFSearchDesc::FormKeyDown);

  ActionList = new TActionList(this);
  ActionList->SetName("ActionList");
  auto action = [&](const char* name, const char* caption, const char* hint, TShortCut shortCut,
                    void (TFSearchDesc::*handler)(TObject*)) {
    auto* a = new TAction(this);
    a->SetName(name);
    a->SetActionList(ActionList);
    a->SetCaption(A(caption));
    a->SetHint(A(hint));
    a->SetShortCut(shortCut);
    a->OnExecute = TNotifyEvent(this, handler);
    return a;
  };
  FindAction = action("FindAction", texts::kDescFindButton, texts::kDescFindHint, ShortCut('F', ssCtrl),
                      &TFSearchDesc::FindActionExecute);
  GotoAction = action("GotoAction", texts::kGotoButton, texts::kGotoHint, ShortCut('G', ssCtrl),
                      &TFSearchDesc::GotoActionExecute);
  // The commands start disabled; FormCreate enables this one by the owner's type and the page
  // commands by the saved states.
  GotoAction->SetEnabled(false);
  FindPriorAction = action("FindPriorAction", texts::kPriorPageButton, texts::kPriorPageHint, 0,
                           &TFSearchDesc::FindPriorActionExecute);
  FindPriorAction->SetEnabled(false);
  FindNextAction = action("FindNextAction", texts::kNextPageButton, texts::kNextPageHint, 0,
                          &TFSearchDesc::FindNextActionExecute);
  FindNextAction->SetEnabled(false);

  ToolBar = new TToolBar(this);
  ToolBar->SetName("ToolBar");
  ToolBar->SetParent(this);
  ToolBar->SetAlign(alTop);
  ToolBar->SetFlat(true);
  ToolBar->SetShowCaptions(true);
  ToolBar->SetList(true);
  ToolBar->SetWrapable(false);
  ToolBar->SetButtonHeight(24);
  ToolBar->SetHeight(26);
  auto button = [&](const char* name, TAction* a) {
    auto* b = new TToolButton(this);
    b->SetName(name);
    b->SetParent(ToolBar);
    b->SetAction(a);
    b->SetShowHint(true);
    return b;
  };
  PriorPageToolButton = button("PriorPageToolButton", FindPriorAction);
  NextPageToolButton = button("NextPageToolButton", FindNextAction);
  EditPanel = new TPanel(this);
  EditPanel->SetName("EditPanel");
  EditPanel->SetParent(ToolBar);
  EditPanel->SetCaption("");
  EditPanel->SetBevelOuter(bvNone);
  EditPanel->SetBounds(0, 0, 260, 26);
  Edit = new TEdit(this);
  Edit->SetName("Edit");
  Edit->SetParent(EditPanel);
  Edit->SetWidth(260);
  Edit->OnKeyDown = TKeyEvent(this, &TFSearchDesc::EditKeyDown);
  FindToolButton = button("FindToolButton", FindAction);
  GotoToolButton = button("GotoToolButton", GotoAction);

  DWGrid = new TQXDWGrid(this);
  DWGrid->SetName("DWGrid");
  DWGrid->SetParent(this);
  DWGrid->SetAlign(alClient);
  AddGridColumn(DWGrid, dm_->Field(dm_->SDescTable, "MAN_NAME"), texts::kDescColMaker, 150);
  AddGridColumn(DWGrid, dm_->Field(dm_->SDescTable, "INDEKS"), texts::kDescColIndeks, 188);
  AddGridColumn(DWGrid, dm_->Field(dm_->SDescTable, "NAZWA"), texts::kDescColNazwa, 600);
  DWGrid->SetDataSource(dm_->SDescTable);
  DWGrid->OnKeyDown = TKeyEvent(this, &TFSearchDesc::DWGridKeyDown);
  DWGrid->OnDblClick = TNotifyEvent(this, &TFSearchDesc::DWGridDblClick);
  DWGrid->OnOutOfFrame = controls::TQXGridOutOfFrameEvent(this, &TFSearchDesc::DWGridOutOfFrame);
}

void TFSearchDesc::FormCreate(TObject* /*sender*/) {
  if (TParamsList* params = Params()) {
    params->LoadFormSettings(this, kPlaceAll, false);
    params->LoadFormLayout(this, {DWGrid});
    const TVariant selColor = params->ReadValue("Settings", "SelColor");
    if (!selColor.IsEmptyOrNull()) DWGrid->SetSelectedColor(static_cast<TColor>(selColor.ToInt64()));
  }
  EditPanel->SetHeight(ToolBar->Height());
  Edit->SetLeft(0);
  // Centres the edit in the panel: with heights 26 and 21 the top is 5 >> 1 = 2.
  Edit->SetTop((EditPanel->Height() - Edit->Height()) >> 1);
  EditPanel->SetWidth(Edit->Width());
  Edit->SetText(g_descSearchText);
  GotoAction->SetEnabled(dynamic_cast<TFSearch*>(Owner()) != nullptr);
  // Page does nothing while LastDescText is empty, so without this the rows left from the last
  // window could not be paged.
  LastDescText = Edit->Text();
  FindPriorAction->SetEnabled(g_descPriorEnabled);
  FindNextAction->SetEnabled(g_descNextEnabled);
}

void TFSearchDesc::FormDestroy(TObject* /*sender*/) {
  g_descPriorEnabled = FindPriorAction->Enabled();
  g_descNextEnabled = FindNextAction->Enabled();
  g_descSearchText = Edit->Text();
  if (TParamsList* params = Params()) {
    params->SaveFormLayout(this, {DWGrid});
    params->StoreFormPlacement(this, kPlaceAll);
  }
}

// A missing main window raises to the caller, since the check stands outside the try. An abort
// gives false silently; its handler must stay first, or the general one could show it as an error.
bool TFSearchDesc::Request(const std::string& name, const std::vector<TVariant>& values) {
  TFMain* main = FMain();
  if (!main) throw EComponentError("The search windows need the main window");
  try {
    return main->ExecuteRequest(name, values);
  } catch (const EAbort&) {
    return false;
  } catch (const std::exception&) {
    // No connection, a refused login or version: told as any failure.
    TApplication::Instance().HandleException(this, std::current_exception());
    return false;
  }
}

// One less than the grid's row count but at least 1, so a tiny grid still asks for a row: 20 gives
// 19, 1 gives 1.
int TFSearchDesc::PageSize() const { return std::max(1, DWGrid->GetPageRowCount() - 1); }

// A full page is taken as a sign that more may follow: with a page size of 19, 19 rows give true
// and 18 give false. A last page that is exactly full also gives true; Page then gets an empty
// answer and disables the command. The ID is read from the current row, so callers position the
// table first.
bool TFSearchDesc::MoreAfterPage() {
  TQXComTable* desc = dm_->SDescTable;
  if (!desc->Active() || desc->Empty()) return false;
  TQXCustomField* id = dm_->Field(desc, "ID");
  return !id->IsEmpty() && id->AsInteger() >= 1 && desc->RecordCount() >= PageSize();
}

void TFSearchDesc::FindActionExecute(TObject* /*sender*/) {
  TFMain* main = FMain();
  if (!main) throw EComponentError("The search windows need the main window");
  // An empty text is sent too: the server decides what it finds.
  LastDescText = Edit->Text();
  // A failed request leaves here before the table and the page commands are touched.
  if (!Request("FindDesc", {TVariant(LastDescText), TVariant::Int64(PageSize())})) return;
  std::vector<TQXCustomField*> fields;
  for (const char* column : kDescColumns) fields.push_back(dm_->Field(dm_->SDescTable, column));
  dm_->SDescTable->ReadDump(main->AnswerBook->FindSheetByName("Desc"), fields, true, 0);
  dm_->SDescTable->First();
  FindPriorAction->SetEnabled(false);
  FindNextAction->SetEnabled(MoreAfterPage());
}

void TFSearchDesc::FindNextActionExecute(TObject* /*sender*/) { Page(true); }
void TFSearchDesc::FindPriorActionExecute(TObject* /*sender*/) { Page(false); }

void TFSearchDesc::Page(bool forward) {
  TQXComTable* desc = dm_->SDescTable;
  TFMain* main = FMain();
  if (!main || !desc->Active() || desc->Empty() || LastDescText.empty()) return;
  // The boundary row is looked at with the grid silent, and the current row
  // comes back at once: a page that fails to load changes nothing shown.
  std::int64_t boundary = 0;
  {
    const std::int64_t current = desc->RecordNo();
    const std::int32_t level = desc->DisableControls(false);
    // Runs at the end of this block, also on an exception, so the table is back in place before
    // the request goes out. The row is restored before the controls are enabled, or the grid would
    // show the jump.
    TQXScopeExit back([&] {
      desc->GotoRecordNo(current);
      desc->EnableControls(level);
    });
    if (forward)
      desc->Last();
    else
      desc->First();
    TQXCustomField* id = dm_->Field(desc, "ID");
    boundary = id->IsEmpty() ? 0 : id->AsInteger();
  }
  if (!Request("GetFindDescBlock", {TVariant(LastDescText), TVariant::Int64(PageSize()), TVariant(forward),
                                    TVariant::Int64(boundary)}))
    return;
  TQXMemorySheet* sheet = main->AnswerBook->FindSheetByName("Desc");
  // No rows that way: the page on show stays, and only the command for this direction goes off.
  if (!sheet || sheet->GetRowCount() == 0) {
    (forward ? FindNextAction : FindPriorAction)->SetEnabled(false);
    return;
  }
  std::vector<TQXCustomField*> fields;
  for (const char* column : kDescColumns) fields.push_back(dm_->Field(desc, column));
  desc->ReadDump(sheet, fields, true, 0);
  // The current row lands on the edge next to the page just left, so moving through the rows
  // carries on in the same direction.
  if (forward)
    desc->First();
  else
    desc->Last();
  // The way back is known to have rows, as the old page came from there; only the way ahead
  // depends on how full the new page is. With a page size of 19, paging forward to 7 rows leaves
  // prior on and next off.
  if (forward) {
    FindPriorAction->SetEnabled(true);
    FindNextAction->SetEnabled(MoreAfterPage());
  } else {
    FindPriorAction->SetEnabled(MoreAfterPage());
    FindNextAction->SetEnabled(true);
  }
}

void TFSearchDesc::GotoActionExecute(TObject* /*sender*/) {
  auto* search = dynamic_cast<TFSearch*>(Owner());
  TQXComTable* desc = dm_->SDescTable;
  // The table may be closed or empty when no search has filled it.
  if (!search || !desc->Active() || desc->Empty()) return;
  TQXCustomField* id = dm_->Field(desc, "ID");
  if (!id->IsEmpty()) search->FindPosition(static_cast<std::int32_t>(id->AsInteger()));
}

void TFSearchDesc::FormKeyDown(TObject* /*sender*/, std::uint16_t& key, TShiftState shift) {
  if (key == VK_ESCAPE && (shift & (ssShift | ssCtrl | ssAlt)) == 0) {
    key = 0;
    Close();
  }
}

void TFSearchDesc::EditKeyDown(TObject* /*sender*/, std::uint16_t& key, TShiftState shift) {
  if (key == VK_RETURN && (shift & (ssShift | ssCtrl | ssAlt)) == 0) {
    key = 0;
    FindAction->Execute();
  }
}

void TFSearchDesc::DWGridKeyDown(TObject* /*sender*/, std::uint16_t& key, TShiftState shift) {
  if (key == VK_RETURN && (shift & (ssShift | ssCtrl | ssAlt)) == 0) {
    key = 0;
    GotoAction->Execute();  // nothing while the action is disabled
    return;
  }
  // Noted before the grid acts on the key, for DWGridOutOfFrame to compare with.
  keyArmed_ = true;
  recordAtKey_ = dm_->SDescTable->RecordNo();
}

void TFSearchDesc::DWGridDblClick(TObject* /*sender*/) { GotoAction->Execute(); }

// On row 18 of 19, a Page Down that moves to 19 finds the record changed and does not page; the
// next one finds it still on 19 and does. The flag is cleared each time, so one key press pages at
// most once and a call without a key press does nothing.
void TFSearchDesc::DWGridOutOfFrame(TObject* /*sender*/, controls::TQXGridNavigation navigation) {
  const bool stayed = keyArmed_ && dm_->SDescTable->RecordNo() == recordAtKey_;
  keyArmed_ = false;
  if (!stayed) return;
  const bool forward = navigation == controls::qgnDown || navigation == controls::qgnNext;
  TAction* action = forward ? FindNextAction : FindPriorAction;
  if (action->Enabled()) action->Execute();
}

TModalResult ShowDescriptionSearch(TFSearch* owner, TFDM* dm) {
  // The pointer frees the form also when ShowModal throws.
  std::unique_ptr<TFSearchDesc> form(Construct<TFSearchDesc>(owner, dm));
  return form->ShowModal();
}

}  // namespace qx::client
