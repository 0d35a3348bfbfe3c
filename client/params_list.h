// The client's settings store: named sections of typed values, loaded from
// the settings file at start-up and written back at shutdown; window
// placements (section Windows); the colour, character set and button sizes
// of section Application; and each list window's layout file.
//
// The settings file is an INI file in the ANSI code page. A key carries
// its value's kind as a prefix ("i:" integer, "f:" number, "t:" date and
// time, "s:" text, "b:" Boolean); a key without a known prefix reads as
// text. Saving updates the file the user has, through TIniFile: keys the
// store does not hold stay as they are, in their order.
//
// Values the user's file holds but that do not convert (an "i:" value such
// as 1-2, a checked value outside its range) are skipped, and all of them
// are reported together once the load is over; the rest of the file still
// loads, and the skipped keys keep their text in the file at the next save
// unless the program sets them again, so a typing error is never replaced
// by a default behind the user's back. A file that cannot be read at all
// (unreadable, malformed) fails the load, and after a failed load Save
// writes nothing: the defaults never overwrite the user's file.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/colors.h"
#include "platform/variant.h"

namespace qx::platform {
class TApplication;
class TControl;
class TCustomForm;
}  // namespace qx::platform

namespace qx::client {

using platform::TVariant;

struct TVariable {
  std::string Name;
  TVariant Value;
};

// The variables of one section in insertion order; names compare exactly.
class TVarStorage {
 public:
  int IndexOf(std::string_view name) const;
  bool Exists(std::string_view name) const { return IndexOf(name) >= 0; }
  int GetCount() const { return static_cast<int>(vars_.size()); }
  // Overwrites an existing variable's value, else appends one.
  void SetValue(std::string_view name, const TVariant& value);
  // Empty when absent.
  TVariant GetValue(std::string_view name) const;
  // Appends a variable with an empty value when absent.
  void Declare(std::string_view name);
  const TVariable& GetVariable(int index) const { return vars_.at(static_cast<std::size_t>(index)); }
  void Delete(std::string_view name);
  void Clear() { vars_.clear(); }

 private:
  std::vector<TVariable> vars_;
};

struct TSectStorage {
  std::string Name;
  TVarStorage Storage;
};

// A deletion to apply to the file at the next Save.
struct TParDeleted {
  std::string Section;
  std::string Name;
  platform::TVarType VarType = platform::varEmpty;
};

// Placement flags of LoadFormSettings and StoreFormPlacement.
enum : unsigned { kPlacePosition = 1, kPlaceSize = 2, kPlaceState = 4, kPlaceAll = 7 };

class TParamsList {
 public:
  // layoutFolder holds the windows' layout files (the program folder).
  TParamsList(std::string fileName, std::string layoutFolder);
  virtual ~TParamsList();
  TParamsList(const TParamsList&) = delete;
  TParamsList& operator=(const TParamsList&) = delete;

  const std::string& FileName() const { return fileName_; }
  const std::string& LayoutFolder() const { return layoutFolder_; }
  const std::string& CurrentSection() const { return currentSection_; }
  const std::vector<TSectStorage>& Sections() const { return sections_; }
  const std::vector<TParDeleted>& Deleted() const { return deleted_; }
  int Indent() const { return indent_; }
  int ButtonSize() const { return buttonSize_; }

  // Sections are found without regard to case; a new one is appended.
  int IndexOfSection(std::string_view name) const;
  int AddSection(std::string_view name);

  // Sets the value only when the name is absent (a missing section is made).
  virtual void SetDefault(std::string_view section, std::string_view name, const TVariant& value);
  virtual void SetCurrentDefault(std::string_view name, const TVariant& value);
  // Section Application, each where absent: CharSet 204, Title, IconFile
  // empty, Color the button face, ButtonSize 24, Indent 3.
  virtual void SetApplicationDefaults(const std::string& title);
  // Empty when the section or the name is missing.
  virtual TVariant ReadValue(std::string_view section, std::string_view name) const;
  virtual void WriteValue(std::string_view section, std::string_view name, const TVariant& value);
  virtual TVariant ReadCurrent(std::string_view name) const;
  virtual void WriteCurrent(std::string_view name, const TVariant& value);
  virtual bool ValueExists(std::string_view section, std::string_view name) const;
  // Answers the previous current section.
  virtual std::string SwitchSection(std::string_view section);
  // Removes the value and remembers the key for Save to delete.
  virtual void DeleteValue(std::string_view section, std::string_view name);
  virtual void DeleteCurrent(std::string_view name);

  // Checked values: Load skips (and reports) a value of that section and
  // name that is not an integer from low to high.
  void SetIntegerRange(std::string_view section, std::string_view name, std::int64_t low, std::int64_t high);
  // The value as an integer when it is one within its range (or within
  // low..high when no range was set), else fallback.
  std::int64_t ReadCheckedInteger(std::string_view section, std::string_view name, std::int64_t fallback) const;

  // Reads the settings file (see the top of this file). False when the
  // file could not be read at all (LoadError says why); a missing file is
  // no failure.
  bool Load();
  bool LoadFailed() const { return loadFailed_; }
  const std::string& LoadError() const { return loadError_; }
  // "Section/key" of every value Load skipped, in file order.
  const std::vector<std::string>& SkippedValues() const { return skipped_; }
  // One report of a load's problems (a failure or the skipped values);
  // called once at the end of Load when there is something to say. Values
  // themselves are never in the report, only their keys.
  std::function<void(const std::string& report)> OnLoadReport;
  // Updates the settings file in place. False when it was not written:
  // after a failed load, when the file on disk has become unreadable, or
  // when the system refused the write.
  bool Save();

  // The application's title from Application Title and its icon from the
  // picture file IconFile names (when both are there).
  virtual void LoadApplication(platform::TApplication& application);
  // Section Application, each key only where missing: Title, IconFile, the
  // main window's colour ("$" and eight hexadecimal digits) and character
  // set (the button face and 1 without a main window).
  virtual void StoreApplication(platform::TApplication& application);

  // Windows: placement and colours. LoadFormSettings takes the stored
  // colour and character set of section Application, then, by the flags,
  // position, size and state from section Windows; placements outside
  // kMaxPlacement are ignored. StoreFormPlacement stores them (position and
  // size only for a window in the normal state).
  virtual void LoadFormSettings(platform::TCustomForm* form, unsigned flags, bool force);
  virtual void StoreFormPlacement(platform::TCustomForm* form, unsigned flags);
  // The stored colour and character set for one control of a form, as
  // LoadFormSettings gives them to a form, then the button sizes.
  virtual void ApplyControlColors(platform::TCustomForm* form, platform::TControl* control, bool force);
  void ForgetPlacement(std::string_view formName);
  virtual void ForgetFormPlacement(platform::TCustomForm* form);
  // The class name without its first letter (TFSearch gives FSearch).
  virtual void ForgetClassPlacement(std::string_view className);
  static constexpr int kMaxPlacement = 32000;
  // Tool bars, speed buttons and what control owns, recursively, take
  // ButtonSize and Indent.
  virtual void ApplyButtonSizes(platform::TControl* control);
  // "$" and eight upper-case hexadecimal digits.
  static std::string ColorToSettingText(platform::TColor color);

  // Layout files: see client/layout_file.h.
  std::string GetLayoutFileName(const platform::TCustomForm* form) const;
  bool SaveFormLayout(platform::TCustomForm* form, const std::vector<platform::TControl*>& controls);
  bool LoadFormLayout(platform::TCustomForm* form, const std::vector<platform::TControl*>& controls);
  bool SaveLayoutFile(const std::string& fileName, const std::vector<platform::TControl*>& controls);
  bool LoadLayoutFile(const std::string& fileName, const std::vector<platform::TControl*>& controls);
  // Deletes every layout file of the layout folder and writes none for the
  // rest of the run.
  void ResetLayouts();
  bool LayoutsOff() const { return layoutsOff_; }
  // Called after a form's layout file was loaded or saved.
  std::function<void(platform::TCustomForm*)> AfterLoadLayout;
  std::function<void(platform::TCustomForm*)> AfterSaveLayout;

 private:
  TVarStorage* FindStorage(std::string_view section);
  const TVarStorage* FindStorage(std::string_view section) const;
  TVarStorage& StorageOf(std::string_view section);
  // Key of a (section, name) pair in the sets below.
  static std::string KeyOf(std::string_view section, std::string_view name);
  // Section Application's colour and character set, or the control's own.
  void StoredColors(platform::TControl* control, platform::TColor& color, std::uint8_t& charset) const;

  std::string fileName_;
  std::string layoutFolder_;
  std::string currentSection_ = "Application";
  std::vector<TSectStorage> sections_;
  bool layoutsOff_ = false;
  int indent_ = 3;
  int buttonSize_ = 24;
  std::vector<TParDeleted> deleted_;

  bool loadFailed_ = false;
  std::string loadError_;
  std::vector<std::string> skipped_;
  // Keys skipped by Load that Save leaves as the file has them.
  std::set<std::string> keepInFile_;
  struct Range {
    std::int64_t low, high;
  };
  std::vector<std::pair<std::string, Range>> ranges_;
};

// The process's settings store (none before the main routine makes it).
TParamsList* Params();
void SetParams(TParamsList* params);

}  // namespace qx::client
