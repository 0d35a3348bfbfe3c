// Control-state records: the position, size and window state of forms,
// panels, scroll boxes and frames, written as one line of text and read
// back. A record knows its element by keys (the upper-cased names of the
// form, the container and the element) and a class code, so a line finds
// its element again in another run whatever the order of the lines.
//
// Text form: entries "letter.value" joined by ",": F (form key), C (class
// code), N (container key), O (element key), then L, T, W, H (bounds) for
// controls and S (window state) for forms, for example
// F.FMAIN,C.2,N.,O.FMAIN,L.10,T.20,W.800,H.600,S.0.
//
// A data grid (code 4) keeps its bounds and, in states of its own, each of
// its columns (code 3): F, C, N (the grid), O (the column's UI number), W
// (width) and I (position). A column is keyed by its UI number, not by its
// position, so its state follows it when the columns are moved.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/components.h"

namespace qx::client {

using platform::TPersistent;

class TKStateList;

// The key of an element: its upper-cased Name for a component, the decimal
// UI number for a data grid's column, empty for anything else (and for
// none).
std::string ElementKey(const TPersistent* element);
// The class code of an element: "0" panel, "1" scroll box, "2" form, "3"
// data grid column, "4" data grid, "5" frame; empty for any other class.
std::string ClassCodeOf(const TPersistent* element);

class TKObjectState {
 public:
  virtual ~TKObjectState() = default;
  TKStateList* Owner() const { return owner_; }

  std::string ClassCode;
  std::string FormKey;
  std::string ContainerKey;
  std::string ObjectKey;

  // ClassCode := the element's code, the keys empty.
  virtual void Init(TPersistent* root, TPersistent* container, TPersistent* element);
  void SetIdentity(const std::string& formKey, const std::string& containerKey, const std::string& objectKey,
                   const std::string& classCode);
  virtual void Capture(TPersistent* root, TPersistent* element);
  virtual void Apply(TPersistent* root, TPersistent* element);
  // The element's class code is the state's.
  virtual bool Matches(TPersistent* root, TPersistent* container, TPersistent* element) const;
  virtual bool CanCapture() const { return true; }
  virtual bool CanApply() const { return true; }
  std::string SaveToText() const;
  // False (nothing changed) unless the line holds F, C, N and O entries
  // with this state's keys and code; otherwise the state takes its values
  // from the line.
  bool LoadFromText(const std::string& line);

  // Keys and code equal to those of root, container and element.
  bool SameIdentity(TPersistent* root, TPersistent* container, TPersistent* element) const;

 protected:
  struct Entry {
    char letter;
    std::string value;
  };
  // The entries after F, C, N and O, in order.
  virtual void WriteValues(std::vector<Entry>& out) const;
  // Takes the values of the entries (the first of each letter).
  virtual void ReadValues(const std::vector<Entry>& entries);
  // The first non-empty entry of letter, through the lenient integer
  // reader; false when there is none. A value outside 32 bits raises
  // platform::ERangeError.
  static bool ReadInt(const std::vector<Entry>& entries, char letter, int& out);

 private:
  friend class TKStateList;
  TKStateList* owner_ = nullptr;
};

class TKComponentState : public TKObjectState {
 public:
  // Also the keys of root, container and element.
  void Init(TPersistent* root, TPersistent* container, TPersistent* element) override;
  // Also the three keys.
  bool Matches(TPersistent* root, TPersistent* container, TPersistent* element) const override;
};

class TKControlState : public TKComponentState {
 public:
  int Left = 0, Top = 0, Width = 0, Height = 0;
  void Capture(TPersistent* root, TPersistent* element) override;
  void Apply(TPersistent* root, TPersistent* element) override;
  // A control above the top of the screen is put back only when it fits
  // the desktop.
  bool CanApply() const override;

 protected:
  void WriteValues(std::vector<Entry>& out) const override;
  void ReadValues(const std::vector<Entry>& entries) override;
};

class TKPanelState : public TKControlState {};
class TKScrollBoxState : public TKControlState {};
class TKFrameState : public TKControlState {};

class TKFormState : public TKControlState {
 public:
  int WindowState = 0;
  // The window state, and the bounds only while the form is normal (a
  // maximised form keeps the bounds it had before).
  void Capture(TPersistent* root, TPersistent* element) override;
  // The bounds, then the window state.
  void Apply(TPersistent* root, TPersistent* element) override;

 protected:
  void WriteValues(std::vector<Entry>& out) const override;
  void ReadValues(const std::vector<Entry>& entries) override;
};

// A data grid column's width and position in its grid.
class TKDWGridColumnState : public TKObjectState {
 public:
  int ColumnWidth = 0;
  int ColumnIndex = 0;
  // Also the keys of root and container (the grid), and the column's UI
  // number as its own key.
  void Init(TPersistent* root, TPersistent* container, TPersistent* element) override;
  void Capture(TPersistent* root, TPersistent* element) override;
  // The width, then the position.
  void Apply(TPersistent* root, TPersistent* element) override;

 protected:
  void WriteValues(std::vector<Entry>& out) const override;
  void ReadValues(const std::vector<Entry>& entries) override;
};

// A data grid's bounds; its columns are states of their own in the same
// list, captured and applied with the grid.
class TKDWGridState : public TKControlState {
 public:
  void Capture(TPersistent* root, TPersistent* element) override;
  void Apply(TPersistent* root, TPersistent* element) override;
};

// The states made for one root; it owns them.
class TKStateList {
 public:
  TKObjectState* FindState(TPersistent* root, TPersistent* container, TPersistent* element) const;
  // A new state of the element's class (none for a class without a code).
  TKObjectState* AddState(TPersistent* root, TPersistent* container, TPersistent* element);
  void CaptureItems(TPersistent* root, TPersistent* container, const std::vector<TPersistent*>& items);
  void ApplyItems(TPersistent* root, TPersistent* container, const std::vector<TPersistent*>& items);
  int Count() const { return static_cast<int>(states_.size()); }
  TKObjectState* State(int index) const { return states_.at(static_cast<std::size_t>(index)).get(); }

 private:
  std::vector<std::unique_ptr<TKObjectState>> states_;
};

}  // namespace qx::client
