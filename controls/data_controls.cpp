/*
 * Moves text between one field of a data source and the control bound to it, and registers the
 * control classes for form streaming. Inward, a source notification enters through LinkNotify,
 * DataSourceNotify chooses a step from its code, and the edit and memo put the text in under the
 * internal flag so that Change does not take it for typing. Outward, a user change marks the
 * control modified and enables its post button; SaveValue then runs StoreText inside
 * PostControlValue and clears the mark after the write has succeeded. SetField has to bind the
 * control before either path works, and BeforeDestruction releases the binding before the base
 * class starts its own teardown.
 */
#include "controls/data_controls.h"

#include <cctype>

#include "components/table.h"
#include "controls/choice_controls.h"
#include "controls/data_grid.h"
#include "controls/lookup_combo.h"
#include "controls/navigator.h"
#include "controls/post_button.h"
#include "foundation/trim.h"
#include "foundation/value_conversions.h"
#include "platform/class_info.h"
#include "platform/ui/types.h"

namespace qx::controls {

using namespace platform;
using components::qncAppended;
using components::qncCancelled;
using components::qncClosed;
using components::qncControlsEnabled;
using components::qncDeleted;
using components::qncKeyPosted;
using components::qncNext;
using components::qncOpened;
using components::qncPrior;
using components::qncRecordChanged;
using components::qncRefreshed;
using components::qncScrolled;

void RaiseControlError(const char* method, const TComponent* control, const std::string& fmt, const TQXArgs& args) {
  // A null control is accepted: the information line is then empty instead of the control's name.
  RaiseQXError(method, control, std::string(), control ? control->Name() : std::string(), fmt, args);
}

void RaiseControlErrorMsg(const char* method, const TComponent* control, const std::string& message) {
  RaiseControlError(method, control, message, {});
}

void CheckPostButton(const TComponent* control, const TQXDWPostButton* button, const TQXComDataSource* source) {
  if (!button) return;
  if (!button->DataSource())
    RaiseControlError("SetPostButton", control, "Undefined Table property with %s", {TQXArg(button->Name())});
  // A null source skips the comparison, so a button that has a data source passes when there is
  // nothing to match it against.
  if (button->DataSource() != source && source)
    RaiseControlError("SetPostButton", control, "Tables does not match with %s and %s",
                      {TQXArg(button->Name()), TQXArg(source->Name())});
}

// The button is stored first and checked afterwards, so the failure path can undo it through this
// same method.
void TQXFieldBinding::SetPostButton(TComponent* owner, TQXDWPostButton* button, bool* autoSave) {
  // Giving the same button again keeps its registration; a different one must first release the
  // old button, or that button would go on notifying a control that no longer refers to it.
  if (postButton_ && postButton_ != button) postButton_->RemoveFreeNotification(owner);
  postButton_ = button;
  if (postButton_) postButton_->FreeNotification(owner);
  // Without a ready field there is no source to compare with, so the button is kept unchecked and
  // AutoSave is left as it was.
  if (!Ready()) return;
  if (autoSave) *autoSave = false;
  try {
    CheckPostButton(owner, button, Source());
  } catch (...) {
    // The nested call passes a null button, which CheckPostButton accepts, so it cannot raise
    // again. AutoSave stays off after the refusal.
    SetPostButton(owner, nullptr, nullptr);
    throw;
  }
}

void TQXFieldBinding::EnablePostButton() const {
  if (postButton_) postButton_->SetEnabled(true);
}

void TQXFieldBinding::FilterChar(char& key) const {
  if (!Ready()) return;
  // Codes below 32, such as Backspace (8) and Return (13), skip the field's test so that editing
  // keys still work. The cast matters where char is signed: a byte like 0xE9 would otherwise
  // compare as negative and escape the test.
  if (key != 0 && static_cast<unsigned char>(key) >= 32 && !field_->IsValidChar(key)) key = 0;
  // Comes after the field's test and has no lower limit, so control characters are swallowed too
  // while the source's controls are disabled.
  if (!ControlsEnabled()) key = 0;
}

bool TQXFieldBinding::KeyDownBlocked(TWinControl* control, std::uint16_t& key, TShiftState shift) const {
  if (ControlsEnabled()) return false;
  // The caller returns without running the inherited KeyDown, so the handler is called from here.
  // The key is zeroed after it, whatever the handler left in it.
  if (control->OnKeyDown) control->OnKeyDown(control, key, shift);
  key = 0;
  return true;
}

void PostControlValue(TQXComDataSource* source, const std::function<void()>& store,
                      const std::function<void()>& onError) {
  try {
    components::ExecuteInTransaction(
        source, true,
        [&] {
          // False when the record was already being edited. The value then joins the pending
          // changes and is not posted here, which leaves the post to whoever began the edit.
          const bool started = components::StartEditing(*source);
          store();
          if (started) source->Post();
        },
        nullptr, nullptr);
  } catch (...) {
    // After the rollback, so that the control shows what the record holds
    // now; with or without a transaction. The write's error is the one
    // that propagates.
    if (onError) {
      // An error from onError is swallowed so that the rethrow below still carries the failure of
      // the write itself.
      try {
        onError();
      } catch (...) {
      }
    }
    throw;
  }
}

// ---------------------------------------------------------------------------
// Display values

namespace {

// 0: empty or a type without a class; 1: zero-like; 2: anything else.
int ValueClass(TQXCustomField* field) {
  // Tested before any conversion, so the typed reads below run on fields that hold a value.
  if (field->IsEmpty()) return 0;
  // The mask drops bit 7 of the type code, so types that differ in that bit alone share a case.
  switch (static_cast<int>(field->FieldType()) & 0x7F) {
    case qftByte:
    case qftWord:
    case qftLongWord:
    case qftUInt64:
    case qftShortInt:
    case qftSmallInt:
    case qftLongInt:
    case qftInt64:
    case qftAutoInc64:
    case qftAutoInc32:
    case qftAutoInc16:
    case qftAutoInc8:
      return field->AsInteger() == 0 ? 1 : 2;
    case qftDate:
    case qftTime:
    case qftSmallTime:
    case qftDateTime:
    case qftSmallDateTime:
    case qftSingle:
    case qftReal48:
    case qftDouble:
    case qftExtended:
    case qftComp:
    case qftCurrency:
      // Dates and times are judged by their number like the reals, so a time of exactly midnight,
      // stored as 0.0, counts as zero-like.
      return field->AsVariant().ToDouble() == 0.0 ? 1 : 2;
    case qftBoolean:
      // False is the zero-like value: with the format "No;Yes" false gives "No" and true gives
      // "Yes".
      return field->AsVariant().ToBoolean() ? 2 : 1;
    case qftLongString:
    case qftWideString:
    case qftLongMemo:
    case qftWideMemo:
      // A text field that is not empty by IsEmpty but holds a zero-length string lands here as
      // zero-like, not as empty.
      return field->AsString().empty() ? 1 : 2;
    case qftGUID:
      return field->AsString() == "{00000000-0000-0000-0000-000000000000}" ? 1 : 2;
    default:
      return 0;
  }
}

// Turns one piece of the format into display text: blanks around it are trimmed, and "#" with a
// number stands for the character of that code. "#65" gives "A", and "#32" gives a blank that
// trimming would otherwise have removed.
std::string Token(const std::string& raw) {
  std::string t = TrimBlanks(raw);
  if (!t.empty() && t[0] == '#') return std::string(1, static_cast<char>(ParseInt64(t.substr(1))));
  return t;
}

}  // namespace

// Splits before decoding, so "#59" can put a semicolon into the output without acting as a
// separator. Starting with one empty token means an empty format still counts as one, and a
// trailing semicolon adds an empty last token. On a false return, text is left untouched.
bool FormatDisplayValues(TQXCustomField* field, const std::string& format, std::string& text) {
  std::vector<std::string> tokens{std::string()};
  for (char c : format) {
    if (c == ';')
      tokens.emplace_back();
    else
      tokens.back() += c;
  }
  if (tokens.size() > 3) return false;
  for (std::string& t : tokens) t = Token(t);
  const int cls = ValueClass(field);
  // The class picks the token. With "none;zero;set" an empty field shows "none", a 0 shows "zero"
  // and a 7 shows "set". With two tokens, empty and zero-like share the first; with one, both show
  // nothing.
  switch (tokens.size()) {
    case 1: text = cls == 2 ? tokens[0] : std::string(); break;
    case 2: text = cls == 2 ? tokens[1] : tokens[0]; break;
    default: text = tokens[static_cast<std::size_t>(cls)]; break;
  }
  return true;
}

// ---------------------------------------------------------------------------
// TQXDWText

TQXDWText::TQXDWText(TComponent* owner) : TCustomLabel(owner) {
  SetAutoSize(false);
  SetBounds(Left(), Top(), Width(), 17);
  SetColor(clWindow);
}

void TQXDWText::BeforeDestruction() {
  // Binding to null takes this control off the field and its source, so neither calls back into an
  // object that is being destroyed.
  binding_.Bind<TQXDWText>(this, nullptr, &TQXDWText::LinkNotify);
  TCustomLabel::BeforeDestruction();
}

// While a form loads nothing is shown yet: Loaded repeats the alignment, and the first Paint
// fetches the value.
void TQXDWText::SetField(TQXCustomField* field) {
  if (field == binding_.Field()) return;
  binding_.Bind(this, field, &TQXDWText::LinkNotify);
  UpdateAlignment();
  if (Designing())
    SetCaption(field ? field->FieldName() : Name());
  else if (!Loading())
    DataSourceNotify(true);
}

void TQXDWText::SetRounded(bool on) {
  rounded_ = on;
  DataSourceNotify(false);
}

void TQXDWText::SetEnabled(bool enabled) {
  // The wanted state is remembered apart from the actual one, so that qncControlsEnabled can put
  // it back.
  binding_.enabledValue = enabled;
  TCustomLabel::SetEnabled(enabled);
}

void TQXDWText::UpdateAlignment() {
  // A field without a source falls back to left alignment, which is why Loaded asks again once the
  // form's references are in place.
  SetAlignment(binding_.Ready() ? binding_.Field()->Alignment() : platform::taLeftJustify);
}

void TQXDWText::Loaded() {
  TCustomLabel::Loaded();
  UpdateAlignment();
}

void TQXDWText::Notification(TComponent* component, TOperation operation) {
  TCustomLabel::Notification(component, operation);
  if (operation == TOperation::opRemove && component == binding_.Field()) SetField(nullptr);
}

void TQXDWText::LinkNotify(TComponent*) {
  // A hidden control ignores the source; VisibleChanged catches up with a forced refresh. Guarded
  // drops a notification that arrives while this control is still handling one.
  if (Visible()) binding_.Guarded([this] { DataSourceNotify(false); });
}

void TQXDWText::ShowValue() {
  TQXCustomField* field = binding_.Field();
  std::string text;
  // The order of the tests matters: FormatDisplayValues reads the field, so it runs only with an
  // open source. Without a format, or with one of too many tokens, the plain field text is shown.
  if (displayValues_.empty() || !binding_.SourceActive() || !FormatDisplayValues(field, displayValues_, text))
    text = components::GetFieldText(field, rounded_);
  SetCaption(text);
}

void TQXDWText::DataSourceNotify(bool force) {
  if (!binding_.Ready() || Designing()) return;
  // A forced refresh ignores the code, which may be left from an event that has nothing to do with
  // this call.
  if (force) return ShowValue();
  switch (binding_.Code()) {
    case qncControlsEnabled:
      // The qualified call applies the remembered state directly and bypasses the override that
      // records it.
      TCustomLabel::SetEnabled(binding_.enabledValue);
      ShowValue();
      break;
    case qncOpened:
    case qncNext:
    case qncPrior:
    case qncRefreshed:
    case qncAppended:
    case qncDeleted:
    case qncKeyPosted:
    case qncRecordChanged:
    case qncScrolled:
      ShowValue();
      break;
    case qncClosed:
      SetCaption(std::string());
      break;
    default:
      break;
  }
}

void TQXDWText::Paint() {
  if (binding_.firstPaint) {
    // Cleared before the refresh, so a repaint set off by the new caption does not start another
    // one.
    binding_.firstPaint = false;
    DataSourceNotify(true);
  }
  TCustomLabel::Paint();
}

void TQXDWText::VisibleChanged() {
  TCustomLabel::VisibleChanged();
  DataSourceNotify(true);
}

// ---------------------------------------------------------------------------
// The edit and the memo share their notification table.

namespace {

// What a notification asks of an edit or memo. Enable restores the enabled state and also shows
// the field's text again.
enum class NotifyStep { Nothing, Text, Clear, Enable };

// Maps the source's code to a step. Cancelling is listed because the field's restored value has to
// replace what was typed; a code not listed leaves the text alone.
NotifyStep EditAction(std::uint8_t code) {
  switch (code) {
    case qncControlsEnabled: return NotifyStep::Enable;
    case qncClosed: return NotifyStep::Clear;
    case qncOpened:
    case qncNext:
    case qncPrior:
    case qncRefreshed:
    case qncAppended:
    case qncDeleted:
    case qncCancelled:
    case qncRecordChanged:
    case qncScrolled:
      return NotifyStep::Text;
    default: return NotifyStep::Nothing;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// TQXDWEdit

TQXDWEdit::TQXDWEdit(TComponent* owner) : TCustomMaskEdit(owner) { SetBounds(Left(), Top(), Width(), 24); }

void TQXDWEdit::BeforeDestruction() {
  binding_.Bind<TQXDWEdit>(this, nullptr, &TQXDWEdit::LinkNotify);
  TCustomMaskEdit::BeforeDestruction();
}

void TQXDWEdit::SetField(TQXCustomField* field) {
  if (field == binding_.Field()) return;
  binding_.Bind(this, field, &TQXDWEdit::LinkNotify);
  // Mask and length limit are set before the text, so the new field's value is shown under them.
  ApplyMask();
  ApplyFieldMaxLength();
  if (Designing())
    ShowText(field ? field->FieldName() : Name());
  else if (!Loading())
    DataSourceNotify(true);
}

void TQXDWEdit::SetMasked(bool on) {
  if (on == masked_) return;
  masked_ = on;
  ApplyMask();
}

// A mask already set on the edit wins: the field's own is taken only when there is none. Turning
// masking off clears the mask wherever it came from.
void TQXDWEdit::ApplyMask() {
  if (!masked_)
    SetEditMask(std::string());
  else if (EditMask().empty() && binding_.Ready())
    SetEditMask(binding_.Field()->Mask());
}

void TQXDWEdit::ApplyFieldMaxLength() { SetMaxLength(MaxLength()); }

// The field caps the edit's limit. A field's 0 means it has no length of
// its own (numbers, dates): it leaves the limit the edit was given rather
// than lifting it, as taking the smaller number would.
void TQXDWEdit::SetMaxLength(int length) {
  if (binding_.Ready() && length > 0) {
    const int fieldLength = binding_.Field()->MaxLength();
    // A limit of 50 with a field of 20 becomes 20; with a field of 80 it stays 50.
    if (fieldLength > 0 && fieldLength < length) length = fieldLength;
  }
  TCustomMaskEdit::SetMaxLength(length);
}

void TQXDWEdit::SetEnabled(bool enabled) {
  binding_.enabledValue = enabled;
  TCustomMaskEdit::SetEnabled(enabled);
}

void TQXDWEdit::Loaded() {
  TCustomMaskEdit::Loaded();
  ApplyMask();
  ApplyFieldMaxLength();
  DataSourceNotify(true);
}

void TQXDWEdit::Notification(TComponent* component, TOperation operation) {
  TCustomMaskEdit::Notification(component, operation);
  if (operation != TOperation::opRemove) return;
  // Two separate tests, since the field and the button go away independently. Either pointer left
  // in place would dangle.
  if (component == binding_.Field()) SetField(nullptr);
  if (component == binding_.PostButton()) SetPostButton(nullptr);
}

void TQXDWEdit::LinkNotify(TComponent*) {
  if (Visible()) binding_.Guarded([this] { DataSourceNotify(false); });
}

void TQXDWEdit::ShowText(const std::string& text) {
  binding_.Internal([&] { SetText(text); });
  // Read back from the control instead of copied from the argument, so that it holds the text as
  // the edit accepted it, mask included.
  lastShownText_ = Text();
}

// Ends by clearing Modified, since the edit is taken to agree with its field again. At design time
// the shown field name is kept and just the flag is cleared.
void TQXDWEdit::DataSourceNotify(bool force) {
  if (!binding_.Ready()) return;
  if (!Designing()) {
    const NotifyStep action = force ? NotifyStep::Text : EditAction(binding_.Code());
    if (action == NotifyStep::Enable) TCustomMaskEdit::SetEnabled(binding_.enabledValue);
    if (action == NotifyStep::Clear) ShowText(std::string());
    // With the source closed there is no record to read, so enabling the controls restores the
    // state without touching the text.
    if ((action == NotifyStep::Text || action == NotifyStep::Enable) && binding_.SourceActive())
      ShowText(components::GetFieldText(binding_.Field(), false));
  }
  SetModified(false);
}

void TQXDWEdit::Change() {
  // Text put in by ShowText passes through here as well; the flag keeps a mere refresh from
  // enabling the post button. The inherited change event runs in both cases.
  if (!binding_.InInternal()) binding_.EnablePostButton();
  TCustomMaskEdit::Change();
}

void TQXDWEdit::StoreText() {
  try {
    components::SetFieldText(binding_.Field(), Text());
  } catch (const TQXSoftException& e) {
    throw TQXControlException(e.what());
  }
}

void TQXDWEdit::SaveValue() {
  if (!Modified() || !binding_.Ready() || ReadOnly() || !binding_.SourceActive()) return;
  PostControlValue(binding_.Source(), [this] { StoreText(); });
  // Reached only when the write succeeded. After an error the typed text stays marked as modified,
  // so a later save tries it again.
  SetModified(false);
}

void TQXDWEdit::KeyPress(char& key) {
  // Filtering comes first, so the inherited handling already sees a refused character as #0.
  binding_.FilterChar(key);
  TCustomMaskEdit::KeyPress(key);
}

void TQXDWEdit::KeyDown(std::uint16_t& key, TShiftState shift) {
  if (!binding_.Ready()) return TCustomMaskEdit::KeyDown(key, shift);
  if (binding_.KeyDownBlocked(this, key, shift)) return;
  // The inherited handling runs first and shares the key by reference: if it sets the key to 0,
  // neither the save nor the undo below takes place.
  TCustomMaskEdit::KeyDown(key, shift);
  if (key == VK_RETURN && autoSave_) SaveValue();
  // Escape goes back to the field's value as last shown, not to the text
  // held when the edit was entered: the source may have moved to another
  // record since, and that record must not get the earlier one's text.
  if (key == VK_ESCAPE && Modified()) {
    ShowText(lastShownText_);
    SetModified(false);
  }
}

void TQXDWEdit::DoExit() {
  // Saved before the inherited exit, so a refused value raises before that step runs. An
  // unmodified edit passes straight through SaveValue.
  if (autoSave_) SaveValue();
  TCustomMaskEdit::DoExit();
}

void TQXDWEdit::VisibleChanged() {
  TCustomMaskEdit::VisibleChanged();
  DataSourceNotify(true);
}

// ---------------------------------------------------------------------------
// TQXBoundLabel and TQXDWLabeledEdit

void TQXBoundLabel::TextChanged() {
  TBoundLabel::TextChanged();
  Place();
}

TQXDWLabeledEdit::TQXDWLabeledEdit(TComponent* owner) : TQXDWEdit(owner), label_(new TQXBoundLabel(this)) {
  label_->FreeNotification(this);
  // Done in the constructor's body, where the position and spacing members, declared after the
  // label, already have their starting values.
  label_->SetPlacement(position_, spacing_);
}

void TQXDWLabeledEdit::BeforeDestruction() {
  if (label_) label_->RemoveFreeNotification(this);
  TQXDWEdit::BeforeDestruction();
}

void TQXDWLabeledEdit::PlaceLabel() {
  if (label_) label_->SetPlacement(position_, spacing_);
}

void TQXDWLabeledEdit::SetLabelPosition(TLabelPosition position) {
  position_ = position;
  PlaceLabel();
}

void TQXDWLabeledEdit::SetLabelSpacing(int spacing) {
  spacing_ = spacing;
  PlaceLabel();
}

void TQXDWLabeledEdit::SetField(TQXCustomField* field) {
  TQXDWEdit::SetField(field);
  if (!field || !label_) return;
  // A caption that is empty or still equals the edit's name counts as unset and takes the field's
  // caption, or the field's name if that is empty. For Edit1, the first field may turn the label
  // to "City"; a second field then leaves "City" alone.
  if (label_->Caption().empty() || label_->Caption() == Name()) {
    const std::string caption = field->Caption();
    label_->SetCaption(caption.empty() ? field->Name() : caption);
  }
}

void TQXDWLabeledEdit::SetName(const std::string& name) {
  // The old name is needed after the rename to tell a caption that merely followed it from one
  // chosen by hand.
  const std::string old = Name();
  TQXDWEdit::SetName(name);
  if (!label_) return;
  if (Designing() && (label_->Caption().empty() || label_->Caption() == old)) label_->SetCaption(name);
  // Appends the label's class name without its first letter: an edit named Edit1 gets a label
  // named Edit1QXBoundLabel.
  label_->SetName(name + std::string(label_->ClassInfo().Name()).substr(1));
}

void TQXDWLabeledEdit::SetBounds(int left, int top, int width, int height) {
  TQXDWEdit::SetBounds(left, top, width, height);
  // The label is a separate control beside the edit, so it has to be placed again after each move
  // or resize.
  PlaceLabel();
}

void TQXDWLabeledEdit::SetParent(TWinControl* parent) {
  TQXDWEdit::SetParent(parent);
  if (label_) {
    // The label must share the edit's parent, because its position is meaningful only in the same
    // coordinates; hence the placement comes last.
    label_->SetParent(parent);
    label_->SetVisible(Visible());
    PlaceLabel();
  }
}

void TQXDWLabeledEdit::VisibleChanged() {
  TQXDWEdit::VisibleChanged();
  if (label_) label_->SetVisible(Visible());
}

void TQXDWLabeledEdit::EnabledChanged() {
  TQXDWEdit::EnabledChanged();
  if (label_) label_->SetEnabled(Enabled());
}

void TQXDWLabeledEdit::Notification(TComponent* component, TOperation operation) {
  TQXDWEdit::Notification(component, operation);
  // The label can be destroyed before the edit. Clearing the pointer is what makes the null checks
  // in the other methods work.
  if (operation == TOperation::opRemove && component == label_) label_ = nullptr;
}

// ---------------------------------------------------------------------------
// TQXDWMemo

TQXDWMemo::TQXDWMemo(TComponent* owner) : TCustomMemo(owner) {}

bool TQXDWMemo::DoMouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos) {
  // The inherited handling goes first, and the key is posted only if it did nothing.
  if (TCustomMemo::DoMouseWheel(shift, wheelDelta, mousePos)) return true;
  if (ScrollBars() == ssVertical || ScrollBars() == ssBoth || wheelDelta == 0) return false;
  // One wheel message gives one key whatever its size: -120 and -240 both move down a single line.
  PostKeyDown(wheelDelta < 0 ? VK_DOWN : VK_UP);
  return true;
}

void TQXDWMemo::BeforeDestruction() {
  binding_.Bind<TQXDWMemo>(this, nullptr, &TQXDWMemo::LinkNotify);
  TCustomMemo::BeforeDestruction();
}

void TQXDWMemo::SetField(TQXCustomField* field) {
  if (field == binding_.Field()) return;
  binding_.Bind(this, field, &TQXDWMemo::LinkNotify);
  // The name shown at design time goes in directly, not through ShowText, so it never becomes the
  // text that Escape restores.
  if (Designing())
    binding_.Internal([&] { SetText(field ? field->FieldName() : Name()); });
  else if (!Loading())
    DataSourceNotify(true);
}

void TQXDWMemo::SetEnabled(bool enabled) {
  binding_.enabledValue = enabled;
  TCustomMemo::SetEnabled(enabled);
}

void TQXDWMemo::Loaded() {
  TCustomMemo::Loaded();
  DataSourceNotify(true);
}

void TQXDWMemo::Notification(TComponent* component, TOperation operation) {
  TCustomMemo::Notification(component, operation);
  if (operation != TOperation::opRemove) return;
  if (component == binding_.Field()) SetField(nullptr);
  if (component == binding_.PostButton()) SetPostButton(nullptr);
}

void TQXDWMemo::LinkNotify(TComponent*) {
  if (Visible()) binding_.Guarded([this] { DataSourceNotify(false); });
}

void TQXDWMemo::ShowText(const std::string& text) {
  binding_.Internal([&] { SetText(text); });
  lastShownText_ = Text();
}

void TQXDWMemo::DataSourceNotify(bool force) {
  if (!binding_.Ready()) return;
  if (!Designing()) {
    const NotifyStep action = force ? NotifyStep::Text : EditAction(binding_.Code());
    if (action == NotifyStep::Enable) TCustomMemo::SetEnabled(binding_.enabledValue);
    if (action == NotifyStep::Clear) ShowText(std::string());
    if (action == NotifyStep::Text || action == NotifyStep::Enable) ShowText(components::GetFieldText(binding_.Field(), false));
  }
  // The memo keeps its own flag, set in Change and cleared here, after a save and on Escape.
  modified_ = false;
}

void TQXDWMemo::Change() {
  if (!binding_.InInternal()) {
    modified_ = true;
    binding_.EnablePostButton();
  }
  TCustomMemo::Change();
}

// Unlike the edit, no exception is translated here, so callers must expect the field's own error
// type.
void TQXDWMemo::StoreText() { components::SetFieldText(binding_.Field(), Text()); }

void TQXDWMemo::SaveValue() {
  if (!modified_ || !binding_.Ready() || ReadOnly() || !binding_.SourceActive()) return;
  PostControlValue(binding_.Source(), [this] { StoreText(); });
  modified_ = false;
}

void TQXDWMemo::KeyPress(char& key) {
  binding_.FilterChar(key);
  TCustomMemo::KeyPress(key);
}

void TQXDWMemo::KeyDown(std::uint16_t& key, TShiftState shift) {
  if (!binding_.Ready()) return TCustomMemo::KeyDown(key, shift);
  if (binding_.KeyDownBlocked(this, key, shift)) return;
  TCustomMemo::KeyDown(key, shift);
  if (key == VK_RETURN && autoSave_) SaveValue();
  if (key == VK_ESCAPE && modified_) {
    // Restores the text without recording it again, since it already is the last one shown. The
    // internal flag stops Change from marking the memo modified while this runs.
    binding_.Internal([&] { SetText(lastShownText_); });
    modified_ = false;
  }
}

void TQXDWMemo::DoExit() {
  if (autoSave_) SaveValue();
  TCustomMemo::DoExit();
}

void TQXDWMemo::VisibleChanged() {
  TCustomMemo::VisibleChanged();
  DataSourceNotify(true);
}

// ---------------------------------------------------------------------------
// Form streaming

const TMetaClass& TQXDWText::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TQXDWText, TCustomLabel>("TQXDWText", [](TClassBuilder<TQXDWText>& b) {
    b.String("DisplayValues", &TQXDWText::DisplayValues, &TQXDWText::SetDisplayValues);
    b.Component("Field", &TQXDWText::Field, &TQXDWText::SetField);
    // The default of 1 corresponds to the member's initial true; the two have to be changed
    // together.
    b.Boolean("Rounded", &TQXDWText::Rounded, &TQXDWText::SetRounded).Default(1);
  });
  return meta;
}

const TMetaClass& TQXDWEdit::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TQXDWEdit, TCustomMaskEdit>("TQXDWEdit", [](TClassBuilder<TQXDWEdit>& b) {
        b.Boolean("AutoSave", &TQXDWEdit::AutoSave, &TQXDWEdit::SetAutoSave).Default(0);
        b.Component("Field", &TQXDWEdit::Field, &TQXDWEdit::SetField);
        b.Boolean("Masked", &TQXDWEdit::Masked, &TQXDWEdit::SetMasked).Default(0);
        b.Component("PostButton", &TQXDWEdit::PostButton, &TQXDWEdit::SetPostButton);
      });
  return meta;
}

const TMetaClass& TQXBoundLabel::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TQXBoundLabel, TBoundLabel>("TQXBoundLabel", [](TClassBuilder<TQXBoundLabel>&) {});
  return meta;
}

const TMetaClass& TQXDWLabeledEdit::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TQXDWLabeledEdit, TQXDWEdit>("TQXDWLabeledEdit", [](TClassBuilder<TQXDWLabeledEdit>& b) {
        // Has no setter: the label belongs to the edit, and a form can reach its properties but
        // not replace it.
        b.Object("EditLabel", &TQXDWLabeledEdit::EditLabel);
        b.Enum("LabelPosition", LabelPositionType(), &TQXDWLabeledEdit::LabelPosition,
               &TQXDWLabeledEdit::SetLabelPosition)
            .Default(lpAbove);
        b.Integer("LabelSpacing", &TQXDWLabeledEdit::LabelSpacing, &TQXDWLabeledEdit::SetLabelSpacing).Default(5);
      });
  return meta;
}

const TMetaClass& TQXDWMemo::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TQXDWMemo, TCustomMemo>("TQXDWMemo", [](TClassBuilder<TQXDWMemo>& b) {
    b.Boolean("AutoSave", &TQXDWMemo::AutoSave, &TQXDWMemo::SetAutoSave).Default(0);
    b.Component("Field", &TQXDWMemo::Field, &TQXDWMemo::SetField);
    b.Component("PostButton", &TQXDWMemo::PostButton, &TQXDWMemo::SetPostButton);
  });
  return meta;
}

namespace {

std::vector<const TMetaClass*> RegisterControlClasses() {
  std::vector<const TMetaClass*> classes{&TQXDWNavigator::StaticClass(),      &TQXDataSourceFirst::StaticClass(),
                                         &TQXDataSourceLast::StaticClass(),   &TQXDWText::StaticClass(),
                                         &TQXDWEdit::StaticClass(),           &TQXBoundLabel::StaticClass(),
                                         &TQXDWLabeledEdit::StaticClass(),    &TQXDWMemo::StaticClass(),
                                         &TQXDWCheckBox::StaticClass(),       &TQXDWDateTimePicker::StaticClass(),
                                         &TQXDWComboBox::StaticClass(),       &TQXDWPostButton::StaticClass(),
                                         &TQXLookupControl::StaticClass(),    &TQXLookupListBox::StaticClass(),
                                         &TQXDWLookupComboBox::StaticClass(), &TQXDWGrid::StaticClass()};
  // Registers in the order of the list, which is also the order RegisteredControlClasses reports.
  for (const TMetaClass* meta : classes) platform::RegisterClass(*meta);
  return classes;
}

// At start-up, as the field classes are.
const std::vector<const TMetaClass*>& ControlClasses() {
  // The local static makes registration happen once, even if another file's start-up code asks for
  // the list before this file's own initialisers have run.
  static const std::vector<const TMetaClass*> classes = RegisterControlClasses();
  return classes;
}
// Its initialiser is what triggers the registration at start-up; the value itself just records
// that the list is not empty.
const bool kControlClassesRegistered = !ControlClasses().empty();

}  // namespace

const std::vector<const TMetaClass*>& RegisteredControlClasses() { return ControlClasses(); }

}  // namespace qx::controls
