/*
 * Builds a modal-style window entirely in code and fills it from the program's version block. The
 * constructor creates the controls, hooks up the click handlers and keeps the fallback addresses;
 * FormCreate, hooked to OnCreate, later sets the texts and then calls LayOut. LayOut must come
 * last because the positions follow from the sizes the controls have once their texts are in. The
 * two link labels hold their address as their caption, and the click handlers read it back from
 * there to open it.
 */
#include "client/about_box.h"

#include <utility>

#include "client/common_routines.h"
#include "client/open_with_shell.h"
#include "client/window_texts.h"
#include "platform/codepage.h"
#include "platform/ui/services.h"

namespace qx::client {

using namespace platform;

namespace {

// The form is passed as the label's owner, while parent is the control it is shown in and its
// coordinates are relative to.
TLabel* NewLabel(TFAbout* form, TWinControl* parent, const char* name) {
  auto* label = new TLabel(form);
  label->SetName(name);
  label->SetParent(parent);
  // Texts of the version block are shown as they are: "&" is no
  // accelerator here.
  label->SetShowAccelChar(false);
  label->SetTransparent(true);
  return label;
}

TLabel* LinkLabel(TFAbout* form, TWinControl* parent, const char* name, const char* hint) {
  TLabel* label = NewLabel(form, parent, name);
  label->Font()->SetColor(clBlue);
  label->Font()->SetStyle(fsUnderline);
  label->SetCursor(crHandPoint);
  label->SetHint(Utf8ToAnsi(hint));
  label->SetShowHint(true);
  return label;
}

// A line across the box between its parts.
TBevel* Separator(TFAbout* form, TWinControl* parent, const char* name) {
  auto* bevel = new TBevel(form);
  bevel->SetName(name);
  bevel->SetParent(parent);
  bevel->SetShape(bsTopLine);
  bevel->SetHeight(2);
  return bevel;
}

// The program's picture: a band in the program's colours with its title,
// drawn rather than stored so that the program carries no image file.
void DrawPicture(TBitmap& picture) {
  // All positions here are fixed to the 320 by 96 canvas: the strip covers rows 78 to 85, since a
  // rectangle's bottom edge is not painted.
  picture.SetSize(320, 96);
  TCanvas& c = *picture.Canvas();
  c.Brush()->SetColor(MakeRGB(0x1F, 0x4E, 0x8C));
  c.FillRect(Rect(0, 0, 320, 96));
  c.Brush()->SetColor(MakeRGB(0xF2, 0xA9, 0x00));
  c.FillRect(Rect(0, 78, 320, 86));
  // The brush still holds the strip's colour. The clear style keeps TextOut from painting a box of
  // it behind the letters.
  c.Brush()->SetStyle(bsClear);
  c.Font()->SetName("Arial");
  c.Font()->SetSize(24);
  c.Font()->SetStyle(fsBold);
  c.Font()->SetColor(clWhite);
  std::string title = Utf8ToAnsi("Заказы");
  // The title is centred in the 78 rows above the strip. It is measured with the font set above,
  // so the font must come first: a title 120 wide and 36 high starts at (100, 21).
  c.TextOut((320 - c.TextWidth(title)) / 2, (78 - c.TextHeight(title)) / 2, title);
}

}  // namespace

TFAbout::TFAbout(TComponent* owner, bool restricted, std::string eMail, std::string site)
    : TForm(owner), restricted_(restricted), eMail_(std::move(eMail)), site_(std::move(site)) {
  SetName("FAbout");
  SetCaption(Utf8ToAnsi(texts::kAboutCaption));
  SetFormBorderStyle(bsDialog);
  SetBorderIcons(0);
  SetPosition(poMainFormCenter);
  Font()->SetName("Tahoma");
  Font()->SetHeight(-11);

  Panel = new TPanel(this);
  Panel->SetName("Panel");
  Panel->SetParent(this);
  // Cleared after SetName: a VCL panel takes its new name as caption while the caption is
  // untouched, and would show it.
  Panel->SetCaption("");
  Panel->SetColor(clWhite);
  Panel->SetBevelOuter(bvLowered);

  Image = new TImage(this);
  Image->SetName("Image");
  Image->SetParent(Panel);
  // The image takes the picture's size, so LayOut reads 320 from its width and derives the whole
  // window from that.
  Image->SetAutoSize(true);
  TBitmap picture;
  DrawPicture(picture);
  Image->Picture()->Assign(picture);

  TopBevel = Separator(this, Panel, "TopBevel");
  ProductLabel = NewLabel(this, Panel, "ProductLabel");
  ProductLabel->Font()->SetStyle(fsBold);
  ApplicationLabel = NewLabel(this, Panel, "ApplicationLabel");
  VersionLabel = NewLabel(this, Panel, "VersionLabel");
  BottomBevel = Separator(this, Panel, "BottomBevel");
  CopyrightLabel = NewLabel(this, Panel, "CopyrightLabel");
  CopyrightLabel->SetWordWrap(true);
  CopyrightLabel->SetAlignment(taCenter);
  EMailLabel = NewLabel(this, Panel, "EMailLabel");
  EMailLabel->SetCaption(Utf8ToAnsi(texts::kAboutEMail));
  MailToLabel = LinkLabel(this, Panel, "MailToLabel", texts::kAboutMailHint);
  MailToLabel->OnClick = TNotifyEvent(this, &TFAbout::MailToLabelClick);
  HttpNameLabel = NewLabel(this, Panel, "HttpNameLabel");
  HttpNameLabel->SetCaption(Utf8ToAnsi(texts::kAboutSite));
  HTTPLabel = LinkLabel(this, Panel, "HTTPLabel", texts::kAboutSiteHint);
  HTTPLabel->OnClick = TNotifyEvent(this, &TFAbout::HTTPLabelClick);

  ButtonPanel = new TPanel(this);
  ButtonPanel->SetName("ButtonPanel");
  ButtonPanel->SetParent(Panel);
  ButtonPanel->SetCaption("");
  ButtonPanel->SetBevelOuter(bvNone);
  ButtonPanel->SetColor(clWhite);
  Button = new TButton(this);
  Button->SetName("Button");
  Button->SetParent(ButtonPanel);
  Button->SetBounds(0, 8, 75, 25);
  Button->SetCaption(Utf8ToAnsi(texts::kAboutContinue));
  // Enter and Esc both press this button, and its modal result closes the window. With the border
  // icons off there is no close box in the title bar.
  Button->SetDefault(true);
  Button->SetCancel(true);
  Button->SetModalResult(mrOk);

  OnCreate = TNotifyEvent(this, &TFAbout::FormCreate);
}

void TFAbout::FormCreate(TObject*) {
  const TVersionBlock& version = ProgramVersion();
  ProductLabel->SetCaption(version.Value("ProductName"));
  ProductLabel->SetVisible(!restricted_);
  ApplicationLabel->SetCaption(version.Value("OriginalFilename"));
  VersionLabel->SetCaption(Utf8ToAnsi(texts::kAboutVersion) + version.FileVersion(3, "."));
  CopyrightLabel->SetCaption(version.Value("LegalCopyright"));
  // The version block's own value wins and the deployment's fills in for an empty one. With both
  // empty the link label has no text.
  auto either = [](const std::string& own, const std::string& deployment) { return own.empty() ? deployment : own; };
  MailToLabel->SetCaption(either(version.Value("EMail"), eMail_));
  HTTPLabel->SetCaption(either(version.Value("Site"), site_));
  LayOut();
}

// Works from top to bottom: each control is placed under one that already has its final top and
// height, so the steps can't be reordered freely.
void TFAbout::LayOut() {
  const int imageWidth = Image->Width();
  auto below = [](TControl* control, const TControl* above, int gap) {
    control->SetTop(above->Top() + above->Height() + gap);
  };
  // The 8 is the left margin inside the panel. With a picture 320 wide, a label 100 wide gets left
  // 8 + 220 / 2 = 118.
  auto centre = [&](TControl* control) { control->SetLeft(8 + (imageWidth - control->Width()) / 2); };
  Image->SetLeft(8);
  Image->SetTop(8);
  TopBevel->SetBounds(8, Image->Top() + Image->Height() + 8, imageWidth, TopBevel->Height());
  below(ProductLabel, TopBevel, 8);
  centre(ProductLabel);
  below(ApplicationLabel, ProductLabel, 4);
  centre(ApplicationLabel);
  below(VersionLabel, ApplicationLabel, 4);
  centre(VersionLabel);
  BottomBevel->SetBounds(8, VersionLabel->Top() + VersionLabel->Height() + 8, imageWidth, BottomBevel->Height());
  // Wrapped at the picture's width: the label took its height from the
  // width it had when its text came.
  CopyrightLabel->SetWidth(imageWidth);
  // Auto-sizing comes after the width so that the height fits the wrapped text. Everything below
  // is stacked from that height.
  CopyrightLabel->SetAutoSize(true);
  below(CopyrightLabel, BottomBevel, 8);
  centre(CopyrightLabel);
  // Each name ends 2 pixels left of the picture's centre line, its value
  // starts 2 pixels right of it.
  const int middle = Image->Left() + imageWidth / 2;
  // With a picture 320 wide the middle is 8 + 160 = 168, so the names end at 166 and the values
  // start at 170.
  below(EMailLabel, CopyrightLabel, 4);
  EMailLabel->SetLeft(middle - 2 - EMailLabel->Width());
  MailToLabel->SetBounds(middle + 2, EMailLabel->Top(), MailToLabel->Width(), MailToLabel->Height());
  below(HttpNameLabel, EMailLabel, 4);
  HttpNameLabel->SetLeft(middle - 2 - HttpNameLabel->Width());
  HTTPLabel->SetBounds(middle + 2, HttpNameLabel->Top(), HTTPLabel->Width(), HTTPLabel->Height());
  // The height leaves 8 pixels above and below the button: 25 + 16 = 41.
  ButtonPanel->SetBounds(8, HttpNameLabel->Top() + HttpNameLabel->Height() + 8, imageWidth, Button->Height() + 16);
  Button->SetBounds(imageWidth - 8 - Button->Width(), 8, Button->Width(), Button->Height());
  // The panel, then the window, grow around their content by 8 pixels a side: 320 gives a panel of
  // 336 and a client width of 352.
  Panel->SetBounds(8, 8, imageWidth + 16, ButtonPanel->Top() + ButtonPanel->Height() + 8);
  SetClientSize(Panel->Width() + 16, Panel->Height() + 16);
}

// The scheme is added here, so the Site value and its fallback have to be stored without one.
void TFAbout::HTTPLabelClick(TObject*) { OpenWithShell("http://" + HTTPLabel->Caption(), Utf8ToAnsi(texts::kNoBrowser)); }

void TFAbout::MailToLabelClick(TObject*) {
  OpenWithShell("mailto:" + MailToLabel->Caption(), Utf8ToAnsi(texts::kNoMailClient));
}

}  // namespace qx::client
