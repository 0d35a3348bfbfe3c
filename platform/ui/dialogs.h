// The common dialogs: the input query, the open and save dialogs and the
// colour dialog, behind one interface with the toolkit's dialogs and a
// scripted one for tests. Message boxes go through the application object
// (platform/application.h); the toolkit's box is installed by
// TApplication::Initialize and shows every text as plain text.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/colors.h"
#include "platform/class_info.h"
#include "platform/components.h"

namespace qx::platform {

// What a file dialog shows and what the user chose. Filter is the
// platform's "Description|*.ext;*.ext2|Description|*.*" list; FilterIndex
// counts its pairs from 1.
struct TFileDialogRequest {
  std::string Title;
  std::string InitialDir;
  std::string FileName;  // in: proposed; out: chosen (ANSI)
  std::string Filter;
  int FilterIndex = 1;   // in and out
  bool Save = false;
};

class IDialogService {
 public:
  virtual ~IDialogService() = default;
  // False when the user cancelled; value is changed only on OK.
  virtual bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) = 0;
  virtual bool ChooseFile(TFileDialogRequest& request) = 0;
  virtual bool ChooseColor(TColor& color) = 0;
};

void SetDialogService(IDialogService* service);
IDialogService& DialogService();

// Installs the toolkit's message boxes in the application object.
void InstallToolkitServices();

// The filter list as (description, patterns) pairs; an odd last part is a
// description without patterns and is dropped.
std::vector<std::pair<std::string, std::string>> ParseDialogFilter(const std::string& filter);

// Answers queued by a test, in order; each call is recorded. An empty queue
// answers Cancel.
class TScriptedDialogs : public IDialogService {
 public:
  struct Answer {
    bool ok = false;
    std::string text;     // the value entered or the file name chosen
    int filterIndex = 0;  // 0: keep the request's
    TColor color = clBlack;
  };
  bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) override;
  bool ChooseFile(TFileDialogRequest& request) override;
  bool ChooseColor(TColor& color) override;

  void Queue(Answer answer) { answers_.push_back(std::move(answer)); }
  void QueueCancel() { answers_.push_back(Answer{}); }
  void QueueText(std::string text) { answers_.push_back(Answer{true, std::move(text), 0, clBlack}); }

  std::vector<TFileDialogRequest> files;       // requests seen
  std::vector<std::string> prompts;            // input-query prompts seen

 private:
  Answer Next();
  std::deque<Answer> answers_;
};

// The platform's input query: caption, prompt and the value to edit.
bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value);

// The file dialogs' options. The toolkit's dialog always sizes, has no
// network button and adds nothing to the desktop's recent files, so
// ofEnableSizing, ofNoNetworkButton and ofDontAddToRecent describe what it
// does anyway; ofShowHelp asks for a help button, which it lacks.
enum : std::uint32_t {
  ofOverwritePrompt = 0x0001,
  ofHideReadOnly = 0x0002,
  ofPathMustExist = 0x0004,
  ofFileMustExist = 0x0008,
  ofNoChangeDir = 0x0010,
  ofShowHelp = 0x0020,
  ofNoNetworkButton = 0x0040,
  ofEnableSizing = 0x0080,
  ofDontAddToRecent = 0x0100,
};

// The one plain extension of a filter entry's pattern ("*.TXT" gives
// "TXT"); empty when the entry has none ("*.*", several patterns) or there
// is no such entry.
std::string FilterExtension(const std::string& filter, int index);

class TOpenDialog : public TComponent {
 public:
  explicit TOpenDialog(TComponent* owner = nullptr) : TComponent(owner) {}
  std::string FileName() const { return fileName_; }
  void SetFileName(const std::string& name) { fileName_ = name; }
  const std::string& Filter() const { return filter_; }
  void SetFilter(const std::string& filter) { filter_ = filter; }
  int FilterIndex() const { return filterIndex_; }
  void SetFilterIndex(int index) { filterIndex_ = index; }
  // Added (without its dot) to a chosen name that has no extension when
  // the chosen filter names no plain extension of its own.
  const std::string& DefaultExt() const { return defaultExt_; }
  void SetDefaultExt(const std::string& ext) { defaultExt_ = ext; }
  const std::string& InitialDir() const { return initialDir_; }
  void SetInitialDir(const std::string& dir) { initialDir_ = dir; }
  const std::string& Title() const { return title_; }
  void SetTitle(const std::string& title) { title_ = title; }
  std::uint32_t Options() const { return options_; }
  void SetOptions(std::uint32_t options) { options_ = options; }

  // Shows the dialog; true with FileName and FilterIndex set when the user
  // chose a file.
  virtual bool Execute();
  QX_PUBLISHED();

 protected:
  virtual bool IsSave() const { return false; }

 private:
  std::string fileName_;
  std::string filter_;
  int filterIndex_ = 1;
  std::string defaultExt_;
  std::string initialDir_;
  std::string title_;
  std::uint32_t options_ = ofHideReadOnly;
};

// The save dialog: with ofOverwritePrompt, choosing an existing file asks
// "<name> уже существует.\nВы хотите заменить его?" and No cancels.
class TSaveDialog : public TOpenDialog {
 public:
  explicit TSaveDialog(TComponent* owner = nullptr) : TOpenDialog(owner) {}
  bool Execute() override;
  QX_PUBLISHED();

 protected:
  bool IsSave() const override { return true; }
};

class TColorDialog : public TComponent {
 public:
  explicit TColorDialog(TComponent* owner = nullptr) : TComponent(owner) {}
  TColor Color() const { return color_; }
  void SetColor(TColor color) { color_ = color; }
  bool Execute();
  QX_PUBLISHED();

 private:
  TColor color_ = clBlack;
};

}  // namespace qx::platform
