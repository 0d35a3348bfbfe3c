/*
 * Builds four windows control by control in their constructors and runs the routines that fill and
 * show them. The waiting notice lives in one file-wide pointer, shared by ShowOperation,
 * HideOperation, OperationWindow and the window's own destructor. ShowInfoText and
 * ShowFormattedMessage instead create a window, fill it, run it modally and free it before they
 * return. The blocks window is filled from outside through AddBlock, which sends every line
 * through ParseLinkLine and remembers the address of each link label for the click handler. Both
 * kinds of clickable label end in OpenWithShell.
 */
#include "client/message_windows.h"

#include "client/open_with_shell.h"
#include "client/params_list.h"
#include "client/window_texts.h"
#include "platform/codepage.h"
#include "platform/ui/services.h"

namespace qx::client {

using namespace platform;

namespace {

// A label that shows its text as it stands.
TLabel* PlainLabel(TComponent* owner, TWinControl* parent, const char* name) {
  auto* label = new TLabel(owner);
  // NewLabel passes nullptr: it makes many labels under one owner, and component names must be
  // unique within an owner.
  if (name) label->SetName(name);
  label->SetParent(parent);
  // Otherwise "A&B" would be drawn as "AB" with the B underlined.
  label->SetShowAccelChar(false);
  return label;
}

// Converts the caption itself, so callers pass the UTF-8 constant as it is. Position, keys and
// modal result are left to each window.
TButton* CloseButtonOn(TForm* form, const char* caption) {
  auto* button = new TButton(form);
  button->SetName("CloseButton");
  button->SetParent(form);
  button->SetCaption(Utf8ToAnsi(caption));
  return button;
}

// Null while there is no operation window. The pointer doesn't own the window: its owner component
// may free it first, and the destructor then clears this.
TFMessage* g_operationWindow = nullptr;

}  // namespace

// ---------------------------------------------------------------------------

TFMessage::TFMessage(TComponent* owner) : TForm(owner) {
  SetName("FMessage");
  SetCaption(Utf8ToAnsi(texts::kOperationCaption));
  SetFormBorderStyle(bsSingle);
  // Without border icons the title bar has no close button; HideOperation takes the window away.
  SetBorderIcons(0);
  SetPosition(poOwnerFormCenter);
  SetClientSize(360, 110);
  Animate = new TAnimate(this);
  Animate->SetName("Animate");
  Animate->SetParent(this);
  Animate->SetAutoSize(true);
  Animate->SetCommonAVI(aviCopyFile);
  Animate->SetStopFrame(31);
  // Needs the width that the auto-sized animation takes from its AVI, so it comes after
  // SetCommonAVI. An animation 272 wide in the 360 wide window would start at 44.
  Animate->SetLeft((ClientWidth() - Animate->Width()) / 2);
  Animate->SetTop(8);
  MessageLabel = PlainLabel(this, this, "MessageLabel");
  MessageLabel->SetAutoSize(false);
  MessageLabel->SetAlignment(taCenter);
  MessageLabel->SetWordWrap(true);
  MessageLabel->SetBounds(8, Animate->Top() + Animate->Height() + 8, ClientWidth() - 16, 32);
  MessageLabel->SetCaption(Utf8ToAnsi(texts::kOperationWait));
}

TFMessage::~TFMessage() {
  // Freed with its owner: the routines forget it.
  if (g_operationWindow == this) g_operationWindow = nullptr;
}

void ShowOperation(const std::string& caption, TComponent* owner, const std::string& text) {
  // owner counts only on the call that creates the window; later calls reuse it and ignore theirs.
  // An empty caption or text then keeps what the previous call set.
  if (!g_operationWindow) g_operationWindow = Construct<TFMessage>(owner);
  TFMessage* window = g_operationWindow;
  if (!caption.empty()) window->SetCaption(caption);
  if (!text.empty()) window->MessageLabel->SetCaption(text);
  window->Show();
  // Paints at once, because a long operation may not return to the message loop for some time.
  window->Repaint();
  window->Animate->SetActive(true);
}

void HideOperation() {
  TFMessage* window = g_operationWindow;
  if (!window) return;
  window->Animate->SetActive(false);
  window->Hide();
  delete window;
  g_operationWindow = nullptr;
}

// The pointer is good only until HideOperation runs or the owner is destroyed, so ask again
// instead of keeping it.
TFMessage* OperationWindow() { return g_operationWindow; }

// ---------------------------------------------------------------------------

TFInfo::TFInfo(TComponent* owner) : TForm(owner) {
  SetName("FInfo");
  SetCaption(Utf8ToAnsi(texts::kInfoTextCaption));
  SetPosition(poOwnerFormCenter);
  Constraints()->SetMinWidth(320);
  Constraints()->SetMinHeight(250);
  SetClientSize(560, 380);
  Memo = new TMemo(this);
  Memo->SetName("Memo");
  Memo->SetParent(this);
  Memo->SetReadOnly(true);
  Memo->SetWordWrap(false);  // long lines scroll sideways
  Memo->SetScrollBars(ssBoth);
  // Read-only: Enter and Esc go to the window (Esc closes it).
  Memo->SetWantReturns(false);
  Memo->Font()->SetName("Courier New");
  // The 49 is 8 above, 8 below and the button's 33. At a height of 380 the memo ends at 339, and
  // the button runs from 347 to 372.
  Memo->SetBounds(8, 8, ClientWidth() - 16, ClientHeight() - 49);
  Memo->SetAnchors(akLeft | akTop | akRight | akBottom);
  CloseButton = CloseButtonOn(this, texts::kCloseButton);
  CloseButton->SetBounds(ClientWidth() - 8 - 90, ClientHeight() - 33, 90, 25);
  CloseButton->SetAnchors(akRight | akBottom);
  CloseButton->SetCancel(true);
  // Cancel only makes Esc press the button; the modal result is what ends ShowModal.
  CloseButton->SetModalResult(mrCancel);
}

void ShowInfoText(const std::string& caption, const std::string& text, TCustomForm* owner) {
  if (text.empty()) return;
  {
    // The inner scope destroys the window before owner is repainted.
    std::unique_ptr<TFInfo> window(Construct<TFInfo>(owner));
    if (!caption.empty()) window->SetCaption(caption);
    window->Memo->SetText(text);
    window->ShowModal();
  }
  if (owner) owner->Repaint();
}

// ---------------------------------------------------------------------------

TFFmtMsg::TFFmtMsg(TComponent* owner) : TForm(owner) {
  SetName("FFmtMsg");
  SetFormBorderStyle(bsDialog);
  SetPosition(poMainFormCenter);
  SetClientSize(440, 200);
  // Created first so that the image and labels are drawn over it. It covers the top 157 of 200
  // pixels, leaving a strip for the link and the button.
  Shape = new TShape(this);
  Shape->SetName("Shape");
  Shape->SetParent(this);
  Shape->SetBounds(0, 0, 440, 157);
  Shape->Brush()->SetColor(clWindow);
  Shape->Pen()->SetStyle(psClear);
  Image = new TImage(this);
  Image->SetName("Image");
  Image->SetParent(this);
  Image->SetBounds(16, 16, 32, 32);
  MessageLabel = PlainLabel(this, this, "MessageLabel");
  MessageLabel->SetAutoSize(false);
  MessageLabel->SetWordWrap(true);
  MessageLabel->SetTransparent(true);
  MessageLabel->SetBounds(64, 16, 360, 125);
  SiteLabel = PlainLabel(this, this, "SiteLabel");
  SiteLabel->SetLeft(16);
  SiteLabel->SetTop(172);
  SiteLabel->Font()->SetColor(clBlue);
  SiteLabel->Font()->SetStyle(fsBold | fsUnderline);
  SiteLabel->SetCursor(crHandPoint);
  SiteLabel->OnClick = TNotifyEvent(this, &TFFmtMsg::SiteLabelClick);
  CloseButton = CloseButtonOn(this, texts::kCloseButtonPlain);
  CloseButton->SetBounds(440 - 16 - 90, 167, 90, 25);
  CloseButton->SetDefault(true);
  CloseButton->SetModalResult(mrOk);
  OnCreate = TNotifyEvent(this, &TFFmtMsg::FormCreate);
}

void TFFmtMsg::FormCreate(TObject*) {
  std::string site;
  if (const TParamsList* params = Params()) site = params->ReadValue("Settings", "Site").ToString();
  SiteLabel->SetCaption("http://" + site);
}

// Opens the caption itself, so the address shown and the address opened can't differ.
void TFFmtMsg::SiteLabelClick(TObject*) { OpenWithShell(SiteLabel->Caption(), Utf8ToAnsi(texts::kNoBrowser)); }

void ShowFormattedMessage(int kind, const std::string& caption, const std::string& text, TComponent* owner,
                          const TImageList* icons) {
  if (!owner) owner = TApplication::Instance().MainForm();
  std::unique_ptr<TFFmtMsg> window(Construct<TFFmtMsg>(owner));
  int index = kind == kMessageInformation ? 1 : kind == kMessageError ? 0 : -1;
  // The count check matters for short lists: with a single picture an error gets image 0, while
  // information, which needs image 1, gets none.
  if (icons && index >= 0 && index < icons->Count()) {
    TBitmap picture;
    icons->GetBitmap(index, picture);
    // Assign copies the bitmap, so the local picture may go out of scope before the window is
    // shown.
    window->Image->Picture()->Assign(picture);
  }
  // Set even when empty, unlike in ShowInfoText.
  window->SetCaption(caption);
  window->MessageLabel->SetCaption(text);
  window->ShowModal();
}

// ---------------------------------------------------------------------------

TFFomattedInfo::TFFomattedInfo(TComponent* owner) : TForm(owner) {
  SetName("FFomattedInfo");
  SetCaption(Utf8ToAnsi(texts::kInfoCaption));
  SetPosition(poOwnerFormCenter);
  SetClientSize(600, 420);
  ScrollBox = new TScrollBox(this);
  ScrollBox->SetName("ScrollBox");
  ScrollBox->SetParent(this);
  ScrollBox->SetColor(clWindow);
  ScrollBox->Font()->SetName("Courier New");
  ScrollBox->SetParentFont(false);
  ScrollBox->SetBounds(8, 8, ClientWidth() - 16, ClientHeight() - 49);
  ScrollBox->SetAnchors(akLeft | akTop | akRight | akBottom);
  ScrollBox->OnMouseWheel = TMouseWheelEvent(this, &TFFomattedInfo::ScrollBoxMouseWheel);
  CloseButton = CloseButtonOn(this, texts::kCloseButton);
  CloseButton->SetBounds(ClientWidth() - 8 - 90, ClientHeight() - 33, 90, 25);
  CloseButton->SetAnchors(akRight | akBottom);
  CloseButton->SetCancel(true);
  CloseButton->SetModalResult(mrCancel);
}

// The caption goes in last, after which the auto-sized label has its final width and height;
// AddBlock reads both to place what follows. The form owns the label, and labels_ only refers to
// it.
TLabel* TFFomattedInfo::NewLabel(int left, int top, const std::string& text) {
  TLabel* label = PlainLabel(this, ScrollBox, nullptr);
  label->SetTransparent(true);
  label->SetLeft(left);
  label->SetTop(top);
  label->SetCaption(text);
  labels_.push_back(label);
  return label;
}

bool ParseLinkLine(const std::string& line, std::string& address, std::string& text) {
  static const std::string open = "<A HREF=\"", close = "</A>", mark = "\">";
  // The length test comes first so that the end comparison can't start before the line does. The
  // shortest match, <A HREF=""></A>, has 9 + 2 + 4 = 15 characters and yields an empty address and
  // text.
  if (line.size() < open.size() + mark.size() + close.size() || line.compare(0, open.size(), open) != 0 ||
      line.compare(line.size() - close.size(), close.size(), close) != 0)
    return false;
  std::size_t end = line.size() - close.size();
  // The first mark ends the address, so the shown text may contain "> but the address can't.
  std::size_t at = line.find(mark, open.size());
  if (at == std::string::npos || at + mark.size() > end) return false;
  // The outputs are written only here, after every test has passed.
  address = line.substr(open.size(), at - open.size());
  text = line.substr(at + mark.size(), end - at - mark.size());
  return true;
}

void TFFomattedInfo::AddBlock(const std::string& title, const std::string& subtitle, const std::string& text) {
  TLabel* first = NewLabel(3, nextTop_, title);
  TLabel* second = NewLabel(first->Left() + first->Width() + 6, nextTop_, "");
  second->SetParentFont(false);
  second->Font()->Assign(*ScrollBox->Font());
  second->Font()->SetStyle(fsBold);
  second->Font()->SetSize(ScrollBox->Font()->Size() + 1);
  // Set after the font, so the height added to nextTop_ below is that of the larger bold type.
  second->SetCaption(subtitle);
  nextTop_ += second->Height() + 3;

  std::vector<std::string> lines;
  // Splits at each "\r\n" and keeps empty lines: "a\r\nb" gives two lines, a text ending in "\r\n"
  // gives a last empty one, and an empty text gives one empty line.
  for (std::size_t at = 0;;) {
    std::size_t end = text.find("\r\n", at);
    lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 2;
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string address, shown;
    TLabel* label = nullptr;
    // A link the shell would refuse (a file, a command) is no link to the
    // user either: it shows its text as a plain line, not blue and
    // underlined, so nothing on the window invites a click that does nothing.
    bool isLink = ParseLinkLine(lines[i], address, shown);
    if (isLink && !platform::IsOpenableAddress(address)) {
      label = NewLabel(3, nextTop_, shown);
    } else if (isLink) {
      label = NewLabel(3, nextTop_, shown);
      label->Font()->SetColor(clBlue);
      label->Font()->SetStyle(label->Font()->Style() | fsUnderline);
      label->SetCursor(crHandPoint);
      label->SetHint(address);
      label->SetShowHint(true);
      label->OnClick = TNotifyEvent(this, &TFFomattedInfo::LinkClick);
      // LinkClick finds the address by the label that was clicked, so a label missing here opens
      // nothing.
      links_[label] = address;
    } else {
      label = NewLabel(3, nextTop_, lines[i]);
    }
    nextTop_ += label->Height() + (i + 1 == lines.size() ? 24 : 1);
  }
  ++blockCount_;
}

std::string TFFomattedInfo::LinkOf(const TLabel* label) const {
  auto it = links_.find(label);
  return it == links_.end() ? std::string() : it->second;
}

// A sender that is no label becomes nullptr, for which LinkOf returns an empty address.
void TFFomattedInfo::LinkClick(TObject* sender) {
  // Only http, https and mailto open; anything else the server wrote there
  // (a file, a command) opens nothing.
  OpenWithShell(LinkOf(dynamic_cast<TLabel*>(sender)), Utf8ToAnsi(texts::kNoBrowser));
}

void TFFomattedInfo::ScrollBoxMouseWheel(TObject*, TShiftState, int wheelDelta, TPoint, bool& handled) {
  TControlScrollBar* bar = ScrollBox->VertScrollBar();
  int position = bar->Position();
  if (wheelDelta < 0) {
    // Each wheel event moves one increment, whatever the size of the delta. With range 100 and
    // increment 8, position 88 moves to 96; from there 104 is not below 100, so nothing moves and
    // handled stays as it came.
    if (position + bar->Increment() < bar->Range()) {
      bar->SetPosition(position + bar->Increment());
      handled = true;
    }
  } else if (wheelDelta > 0 && position > 0) {
    // Up to the top itself: a last step shorter than one increment still
    // reaches position 0.
    bar->SetPosition(std::max(0, position - bar->Increment()));
    handled = true;
  }
}

}  // namespace qx::client
