/*
 * Turns live user interface elements into keyed state records and puts them back. TKStateList
 * picks a record class from a table of dynamic_cast tests, gives the record its keys through Init,
 * and then lets the record's own Capture or Apply copy the properties. LoadFromText fills only a
 * record whose keys and code already equal those in the line, so the record must be made, by
 * AddState or CaptureItems, before its line is read. A data grid's record calls back into its
 * owning list to treat its columns as further records, so CaptureItems and ApplyItems are
 * re-entered while an outer call is still running.
 */
#include "client/control_state.h"

#include <limits>

#include "foundation/value_conversions.h"
#include "controls/data_grid.h"
#include "platform/codepage.h"
#include "platform/range_error.h"
#include "platform/ui/comctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/stdctrls.h"

namespace qx::client {

using namespace platform;
using controls::TQXDWGrid;
using controls::TQXGridColumn;

namespace {

// The state class table, searched in order; the first class that fits
// wins.
struct TKStateCorrespondence {
  const char* code;
  bool (*fits)(const TPersistent*);
  std::unique_ptr<TKObjectState> (*make)();
};

// The lambdas capture nothing, so they convert to the plain function pointers of the table; the
// two classes reach them as template arguments instead.
template <class Element, class State>
TKStateCorrespondence Correspondence(const char* code) {
  return {code, [](const TPersistent* e) { return dynamic_cast<const Element*>(e) != nullptr; },
          []() -> std::unique_ptr<TKObjectState> { return std::make_unique<State>(); }};
}

// The table is built on the first call and then stays put, so pointers to its rows remain valid.
// Because dynamic_cast also accepts descendants, a class derived from one listed here needs its
// row before its ancestor's. The codes end up in the saved text: changing one makes lines saved
// under the old code fail in LoadFromText.
const std::vector<TKStateCorrespondence>& StateClasses() {
  static const std::vector<TKStateCorrespondence> table = {
      Correspondence<TPanel, TKPanelState>("0"),
      Correspondence<TScrollBox, TKScrollBoxState>("1"),
      Correspondence<TForm, TKFormState>("2"),
      Correspondence<TQXGridColumn, TKDWGridColumnState>("3"),
      Correspondence<TQXDWGrid, TKDWGridState>("4"),
      Correspondence<TFrame, TKFrameState>("5"),
  };
  return table;
}

const TKStateCorrespondence* CorrespondenceOf(const TPersistent* element) {
  if (!element) return nullptr;
  for (const TKStateCorrespondence& c : StateClasses())
    if (c.fits(element)) return &c;
  return nullptr;
}

}  // namespace

// A null element fails both casts and ends with the empty key, which is how an absent container is
// written as "N.".
std::string ElementKey(const TPersistent* element) {
  if (auto* column = dynamic_cast<const TQXGridColumn*>(element)) return std::to_string(column->UI());
  auto* component = dynamic_cast<const TComponent*>(element);
  return component ? AnsiUpperCase(component->Name()) : std::string();
}

std::string ClassCodeOf(const TPersistent* element) {
  const TKStateCorrespondence* c = CorrespondenceOf(element);
  return c ? c->code : std::string();
}

// ---------------------------------------------------------------------------

void TKObjectState::Init(TPersistent*, TPersistent*, TPersistent* element) {
  SetIdentity("", "", "", ClassCodeOf(element));
}

// The derived Init methods pass the state's own ClassCode as classCode; the last assignment is
// then a self-assignment, which std::string allows.
void TKObjectState::SetIdentity(const std::string& formKey, const std::string& containerKey,
                                const std::string& objectKey, const std::string& classCode) {
  FormKey = formKey;
  ContainerKey = containerKey;
  ObjectKey = objectKey;
  ClassCode = classCode;
}

void TKObjectState::Capture(TPersistent*, TPersistent*) {}
void TKObjectState::Apply(TPersistent*, TPersistent*) {}

bool TKObjectState::Matches(TPersistent*, TPersistent*, TPersistent* element) const {
  return ClassCode == ClassCodeOf(element);
}

// Not virtual: FindState compares all four values for every class, even where Matches is looser,
// as it is for grid columns.
bool TKObjectState::SameIdentity(TPersistent* root, TPersistent* container, TPersistent* element) const {
  return FormKey == ElementKey(root) && ContainerKey == ElementKey(container) && ObjectKey == ElementKey(element) &&
         ClassCode == ClassCodeOf(element);
}

void TKObjectState::WriteValues(std::vector<Entry>&) const {}
void TKObjectState::ReadValues(const std::vector<Entry>&) {}

// The identity entries come first and WriteValues appends the class's own. Nothing is escaped, so
// a key must hold neither "," nor ".", the two separators LoadFromText splits on.
std::string TKObjectState::SaveToText() const {
  std::vector<Entry> entries = {{'F', FormKey}, {'C', ClassCode}, {'N', ContainerKey}, {'O', ObjectKey}};
  WriteValues(entries);
  std::string line;
  for (const Entry& e : entries) {
    if (!line.empty()) line += ',';
    line += e.letter;
    line += '.';
    line += e.value;
  }
  return line;
}

bool TKObjectState::LoadFromText(const std::string& line) {
  std::vector<Entry> entries;
  // The bound is inclusive so that the end of the line closes the last item: at then becomes size
  // + 1 and the loop stops. An empty line or a trailing comma gives one empty item, which the dot
  // test drops.
  for (std::size_t at = 0; at <= line.size();) {
    std::size_t end = line.find(',', at);
    if (end == std::string::npos) end = line.size();
    std::string item = line.substr(at, end - at);
    // The letter is what stands before the first ".", the value what
    // follows it up to the next one.
    std::size_t dot = item.find('.');
    // Exactly one character must stand before the dot; "AB.5", ".5" and an item without a dot are
    // passed over silently.
    if (dot == 1) {
      std::size_t next = item.find('.', dot + 1);
      // For "W.80.5" dot is 1 and next is 4, so 4 - 1 - 1 = 2 characters are taken and the value
      // is "80".
      entries.push_back({item[0], item.substr(dot + 1, next == std::string::npos ? std::string::npos : next - dot - 1)});
    }
    at = end + 1;
  }
  // Any entry of the letter may match, not just the first. An empty key still needs its entry: a
  // line without "N." does not fit a state that has no container.
  auto holds = [&](char letter, const std::string& value) {
    for (const Entry& e : entries)
      if (e.letter == letter && e.value == value) return true;
    return false;
  };
  if (!holds('F', FormKey) || !holds('C', ClassCode) || !holds('N', ContainerKey) || !holds('O', ObjectKey))
    return false;
  ReadValues(entries);
  return true;
}

// Only the first entry of the letter counts: if it is empty, the search ends with false and out
// keeps its value. The number is read as 64 bits and checked before narrowing, so 3000000000
// raises ERangeError instead of wrapping to -1294967296.
bool TKObjectState::ReadInt(const std::vector<Entry>& entries, char letter, int& out) {
  for (const Entry& e : entries) {
    if (e.letter != letter) continue;
    if (e.value.empty()) return false;
    std::int64_t v = ParseInt64(e.value);
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) throw ERangeError();
    out = static_cast<int>(v);
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------

void TKComponentState::Init(TPersistent* root, TPersistent* container, TPersistent* element) {
  // The base Init must run first: it works out ClassCode and empties the keys, which SetIdentity
  // then fills.
  TKObjectState::Init(root, container, element);
  SetIdentity(ElementKey(root), ElementKey(container), ElementKey(element), ClassCode);
}

bool TKComponentState::Matches(TPersistent* root, TPersistent* container, TPersistent* element) const {
  return TKObjectState::Matches(root, container, element) && FormKey == ElementKey(root) &&
         ContainerKey == ElementKey(container) && ObjectKey == ElementKey(element);
}

// ---------------------------------------------------------------------------

void TKControlState::Capture(TPersistent*, TPersistent* element) {
  if (auto* control = dynamic_cast<TControl*>(element)) {
    Left = control->Left();
    Top = control->Top();
    Width = control->Width();
    Height = control->Height();
  }
}

void TKControlState::Apply(TPersistent*, TPersistent* element) {
  if (auto* control = dynamic_cast<TControl*>(element)) control->SetBounds(Left, Top, Width, Height);
}

// With Top at -20 and a 1024 by 768 screen, an 800 by 600 control is put back and one 1280 wide is
// not. A refusal makes ApplyItems skip the whole state, so a form's window state or a grid's
// columns are left alone too.
bool TKControlState::CanApply() const {
  if (Top >= 0) return true;
  const TScreen& screen = TScreen::Instance();
  return Width <= screen.Width() && Height <= screen.Height();
}

void TKControlState::WriteValues(std::vector<Entry>& out) const {
  out.push_back({'L', std::to_string(Left)});
  out.push_back({'T', std::to_string(Top)});
  out.push_back({'W', std::to_string(Width)});
  out.push_back({'H', std::to_string(Height)});
}

void TKControlState::ReadValues(const std::vector<Entry>& entries) {
  // ReadInt's result is ignored on purpose of the format: a letter missing from the line leaves
  // that member as it was.
  ReadInt(entries, 'L', Left);
  ReadInt(entries, 'T', Top);
  ReadInt(entries, 'W', Width);
  ReadInt(entries, 'H', Height);
}

// ---------------------------------------------------------------------------

void TKFormState::Capture(TPersistent* root, TPersistent* element) {
  auto* form = dynamic_cast<TCustomForm*>(element);
  if (!form) return;
  WindowState = form->WindowState();
  if (WindowState == wsNormal) TKControlState::Capture(root, element);
}

void TKFormState::Apply(TPersistent* root, TPersistent* element) {
  auto* form = dynamic_cast<TCustomForm*>(element);
  if (!form) return;
  TKControlState::Apply(root, element);
  // The number may come from text, so it is checked against the enumeration before the cast; a
  // value outside it leaves the window state alone, though the bounds are already set.
  if (WindowState >= wsNormal && WindowState <= wsMaximized) form->SetWindowState(static_cast<TWindowState>(WindowState));
}

void TKFormState::WriteValues(std::vector<Entry>& out) const {
  TKControlState::WriteValues(out);
  out.push_back({'S', std::to_string(WindowState)});
}

void TKFormState::ReadValues(const std::vector<Entry>& entries) {
  TKControlState::ReadValues(entries);
  ReadInt(entries, 'S', WindowState);
}

// ---------------------------------------------------------------------------

void TKDWGridColumnState::Init(TPersistent* root, TPersistent* container, TPersistent* element) {
  // This class derives from TKObjectState directly, so it sets the keys itself while its Matches
  // compares the class code alone.
  TKObjectState::Init(root, container, element);
  SetIdentity(ElementKey(root), ElementKey(container), ElementKey(element), ClassCode);
}

void TKDWGridColumnState::Capture(TPersistent*, TPersistent* element) {
  if (auto* column = dynamic_cast<TQXGridColumn*>(element)) {
    ColumnWidth = column->Width();
    ColumnIndex = column->Index();
  }
}

void TKDWGridColumnState::Apply(TPersistent*, TPersistent* element) {
  auto* column = dynamic_cast<TQXGridColumn*>(element);
  if (!column) return;
  column->SetWidth(ColumnWidth);
  // The collection keeps a position past either end at that end.
  column->SetIndex(ColumnIndex);
}

// "W" is also a control's width letter. The two cannot be confused, because LoadFromText checks
// the class code before any value is read.
void TKDWGridColumnState::WriteValues(std::vector<Entry>& out) const {
  out.push_back({'W', std::to_string(ColumnWidth)});
  out.push_back({'I', std::to_string(ColumnIndex)});
}

void TKDWGridColumnState::ReadValues(const std::vector<Entry>& entries) {
  ReadInt(entries, 'W', ColumnWidth);
  ReadInt(entries, 'I', ColumnIndex);
}

namespace {

// A copy of the column pointers, because applying a state moves columns inside the collection.
// Walking A, B, C by index and moving A to the end would give B, C, A, and index 1 would then skip
// B.
std::vector<TPersistent*> ColumnsOf(TQXDWGrid* grid) {
  std::vector<TPersistent*> columns;
  for (int i = 0; i < grid->Columns()->Count(); ++i) columns.push_back(grid->Columns()->Items(i));
  return columns;
}

}  // namespace

void TKDWGridState::Capture(TPersistent* root, TPersistent* element) {
  TKControlState::Capture(root, element);
  auto* grid = dynamic_cast<TQXDWGrid*>(element);
  // The grid is the container of its columns, so its key becomes their N entry. A state not made
  // by a list has no owner and handles the bounds only.
  if (grid && Owner()) Owner()->CaptureItems(root, grid, ColumnsOf(grid));
}

void TKDWGridState::Apply(TPersistent* root, TPersistent* element) {
  TKControlState::Apply(root, element);
  auto* grid = dynamic_cast<TQXDWGrid*>(element);
  if (grid && Owner()) Owner()->ApplyItems(root, grid, ColumnsOf(grid));
}

// ---------------------------------------------------------------------------

TKObjectState* TKStateList::FindState(TPersistent* root, TPersistent* container, TPersistent* element) const {
  for (const auto& state : states_)
    if (state->SameIdentity(root, container, element)) return state.get();
  return nullptr;
}

TKObjectState* TKStateList::AddState(TPersistent* root, TPersistent* container, TPersistent* element) {
  const TKStateCorrespondence* c = CorrespondenceOf(element);
  if (!c) return nullptr;
  std::unique_ptr<TKObjectState> state = c->make();
  // The owner must be set before Capture or Apply, since a grid's state reaches its columns
  // through it. It is a raw pointer, so the list has to stay at its address while its states live.
  state->owner_ = this;
  state->Init(root, container, element);
  states_.push_back(std::move(state));
  return states_.back().get();
}

// Capturing a grid re-enters this method and may grow states_. The outer loop walks items and
// holds a pointer to the state object itself, which does not move when the vector reallocates.
void TKStateList::CaptureItems(TPersistent* root, TPersistent* container, const std::vector<TPersistent*>& items) {
  for (TPersistent* item : items) {
    TKObjectState* state = FindState(root, container, item);
    if (!state) state = AddState(root, container, item);
    // An element of a class without a code gets no state from AddState and is skipped here.
    if (!state || !state->Matches(root, container, item)) continue;
    state->Init(root, container, item);
    if (state->CanCapture()) state->Capture(root, item);
  }
}

// Unlike CaptureItems this adds nothing: an element without a state keeps its present look.
void TKStateList::ApplyItems(TPersistent* root, TPersistent* container, const std::vector<TPersistent*>& items) {
  for (TPersistent* item : items) {
    TKObjectState* state = FindState(root, container, item);
    if (state && state->Matches(root, container, item) && state->CanApply()) state->Apply(root, item);
  }
}

}  // namespace qx::client
