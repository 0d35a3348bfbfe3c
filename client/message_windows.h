// The windows that show the texts the server or a long operation gives the
// client: the operation window (a waiting notice that does not block), the
// plain text window, the message box with an icon and a link to the site,
// and the information blocks window for the notices the server sends once
// per run. Each is driven by one routine here.
//
// Text from the server is shown as plain text: labels draw it as it stands
// ("&" is no accelerator, tags are no markup), and the only thing that
// becomes a link is a line of the exact link form, which opens only
// through OpenWithShell (http, https and mailto).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/ui/comctrls.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/stdctrls.h"

namespace qx::client {

// The waiting notice during long basket and package operations.
class TFMessage : public platform::TForm {
 public:
  explicit TFMessage(platform::TComponent* owner);
  ~TFMessage() override;
  platform::TLabel* MessageLabel = nullptr;
  platform::TAnimate* Animate = nullptr;
};

// Creates the operation window on first use (owned by owner), sets its
// caption (when caption is not empty) and its text (when text is not
// empty), shows it without blocking, repaints it and starts the animation.
void ShowOperation(const std::string& caption, platform::TComponent* owner, const std::string& text);
// Stops, hides and frees the operation window, when there is one.
void HideOperation();
// The operation window now, or nullptr.
TFMessage* OperationWindow();

// A read-only text in a fixed-pitch font.
class TFInfo : public platform::TForm {
 public:
  explicit TFInfo(platform::TComponent* owner);
  platform::TMemo* Memo = nullptr;
  platform::TButton* CloseButton = nullptr;
};

// Shows text modally in a TFInfo owned by owner (caption when not empty),
// frees it and repaints owner; an empty text shows nothing.
void ShowInfoText(const std::string& caption, const std::string& text, platform::TCustomForm* owner);

// A message with an icon and the link to the distributor's site.
class TFFmtMsg : public platform::TForm {
 public:
  explicit TFFmtMsg(platform::TComponent* owner);
  platform::TShape* Shape = nullptr;
  platform::TImage* Image = nullptr;
  platform::TLabel* MessageLabel = nullptr;
  platform::TLabel* SiteLabel = nullptr;
  platform::TButton* CloseButton = nullptr;

  void FormCreate(platform::TObject* sender);
  void SiteLabelClick(platform::TObject* sender);
};

enum : int { kMessageInformation = 0, kMessageError = 1 };

// Shows a TFFmtMsg owned by owner (the main window when nullptr) modally
// and frees it: kind 0 takes image 1 of icons, kind 1 image 0, other kinds
// (or no icons) no image.
void ShowFormattedMessage(int kind, const std::string& caption, const std::string& text,
                          platform::TComponent* owner = nullptr, const platform::TImageList* icons = nullptr);

// The information blocks of an answer: each a title, a subtitle and lines
// of text, stacked in a scroll box.
class TFFomattedInfo : public platform::TForm {
 public:
  explicit TFFomattedInfo(platform::TComponent* owner);

  platform::TScrollBox* ScrollBox = nullptr;
  platform::TButton* CloseButton = nullptr;

  // Title and subtitle on one line, then one label per line of text (lines
  // end at "\r\n"); a line of the form <A HREF="address">text</A> shows
  // text as a link to address.
  void AddBlock(const std::string& title, const std::string& subtitle, const std::string& text);
  int BlockCount() const { return blockCount_; }
  // Where the next label goes.
  int NextTop() const { return nextTop_; }
  // The labels made so far, in order.
  const std::vector<platform::TLabel*>& Labels() const { return labels_; }
  // The address a link label opens; empty for any other label.
  std::string LinkOf(const platform::TLabel* label) const;

  void ScrollBoxMouseWheel(platform::TObject* sender, platform::TShiftState shift, int wheelDelta,
                           platform::TPoint mousePos, bool& handled);
  void LinkClick(platform::TObject* sender);

 private:
  platform::TLabel* NewLabel(int left, int top, const std::string& text);
  int blockCount_ = 0;
  int nextTop_ = 3;
  std::vector<platform::TLabel*> labels_;
  std::map<const platform::TLabel*, std::string> links_;
};

// Splits a line of the exact link form <A HREF="address">text</A> (tag
// letters in upper case, nothing after the closing tag); false for any
// other line.
bool ParseLinkLine(const std::string& line, std::string& address, std::string& text);

}  // namespace qx::client
