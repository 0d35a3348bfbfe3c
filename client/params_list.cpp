/*
 * Keeps named, typed settings in sections, reads and writes them as an INI file, and applies the
 * stored colours, button sizes and placements to forms. Each file key carries its value's kind as
 * a prefix, such as "i:ButtonSize" or "s:Title". Integer ranges must be set before Load, which
 * checks lines against them; defaults may come before or after it, because Load overwrites and
 * SetDefault does not. The "Current" calls use one shared current section, which SectionScope
 * switches and restores. Save merges the held values into a fresh read of the file and refuses to
 * run after a failed Load.
 */
#include "client/params_list.h"

#include <cstdio>

#include "client/common_routines.h"
#include "controls/navigator.h"
#include "platform/codepage.h"
#include "platform/colors.h"
#include "platform/conversion_error.h"
#include "platform/datetime.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/number_text.h"
#include "platform/ui/comctrls.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/graphics.h"

namespace qx::client {

using platform::TVariant;

namespace {

// Null until SetParams is called. Nothing here frees it, so its lifetime is the business of
// whoever sets it.
TParamsList* g_params = nullptr;

// The integer kinds: the ordinal ones but Boolean.
bool IsIntegerKind(platform::TVarType type) {
  // Boolean is shut out because it has a file prefix of its own, "b:", and would otherwise be
  // saved as a number.
  return type != platform::varBoolean && TVariant::OfType(type).IsOrdinal();
}

constexpr std::string_view kApplication = "Application";
constexpr std::string_view kWindows = "Windows";

// The key prefix of a value kind; empty for kinds the file does not hold.
std::string_view PrefixOf(platform::TVarType type) {
  using namespace platform;
  // Tested ahead of the switch so that integers of every width share one prefix. A Byte 24 is
  // saved under "i:" and comes back from Load as Int64 24, which is why readers test the kind and
  // not the exact type.
  if (IsIntegerKind(type)) return "i:";
  switch (type) {
    case varSingle:
    case varDouble:
    case varCurrency:
      return "f:";
    case varDate:
      return "t:";
    case varOleStr:
    case varStrArg:
    case varString:
      return "s:";
    case varBoolean:
      return "b:";
    default:
      return {};
  }
}

// The kind must have a prefix: for one without, the index [0] would read past an empty view. Save
// checks this before it calls.
std::string FileText(const TVariant& v) {
  switch (PrefixOf(v.VarType())[0]) {
    case 'i':
      // Every integer kind is written in full: a 64-bit value the store
      // holds comes back as it was.
      return std::to_string(v.ToInt64());
    case 'f':
      // Fifteen significant digits keep decimal fractions short: 0.1 is written as 0.1 and not as
      // 0.10000000000000001.
      return platform::FloatToStrGeneral(v.ToDouble(), 15);
    case 't':
      return platform::DateTimeToStr(v.ToDate());
    case 'b':
      return v.ToBoolean() ? "1" : "0";
    default:
      return v.ToString();
  }
}

// Cuts control characters as well as spaces from both ends. The cast to unsigned char matters:
// where char is signed, national letters above 127 would be negative and be cut too. The result is
// a view into the caller's text and must not outlive it.
std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

// The value of a file line by its key's prefix; raises the platform's
// conversion error for an "i:" or "f:" value that is no number.
TVariant ConvertByPrefix(std::string_view prefix, const std::string& text) {
  if (prefix == "i:") return TVariant::Int64(LenientToInt64(text));
  if (prefix == "f:") return TVariant::Double(LenientToFloat(text));
  if (prefix == "t:") {
    // Save writes the date and the time; the lenient reader alone would
    // keep only the date, so a whole date-time text is read as such first.
    platform::TDateTime whole;
    if (platform::TryStrToDateTime(Trimmed(text), whole)) return TVariant::Date(whole);
    return TVariant::Date(LenientToDateTime(text));
  }
  if (prefix == "b:") return TVariant::Boolean(LenientToBoolean(text));
  // Any other prefix, or a key with none, gives a string, so a line typed by hand as "Title=Shop"
  // is still read.
  return TVariant::String(text);
}

// Remembers the current section and switches back on leaving the scope.
class SectionScope {
 public:
  SectionScope(TParamsList& params, std::string_view section)
      : params_(params), saved_(params.SwitchSection(section)) {}
  // Runs on early returns and exceptions too, so a caller's current section survives whatever
  // happens in the scope, including further SwitchSection calls.
  ~SectionScope() { params_.SwitchSection(saved_); }
  SectionScope(const SectionScope&) = delete;
  SectionScope& operator=(const SectionScope&) = delete;

 private:
  TParamsList& params_;
  std::string saved_;
};

}  // namespace

TParamsList* Params() { return g_params; }
void SetParams(TParamsList* params) { g_params = params; }

// --- TVarStorage ---

int TVarStorage::IndexOf(std::string_view name) const {
  // Names are compared exactly, letter case included, whereas section names are compared without
  // regard to case.
  for (std::size_t i = 0; i < vars_.size(); ++i)
    if (vars_[i].Name == name) return static_cast<int>(i);
  return -1;
}

void TVarStorage::SetValue(std::string_view name, const TVariant& value) {
  if (const int i = IndexOf(name); i >= 0) {
    vars_[static_cast<std::size_t>(i)].Value = value;
  } else {
    vars_.push_back({std::string(name), value});
  }
}

TVariant TVarStorage::GetValue(std::string_view name) const {
  const int i = IndexOf(name);
  // A missing name and a name holding an empty value look the same here; Exists tells them apart.
  return i < 0 ? TVariant() : vars_[static_cast<std::size_t>(i)].Value;
}

void TVarStorage::Declare(std::string_view name) {
  // Reserves the name with an empty value and leaves a value already there alone. An empty value
  // has no file prefix, so Save passes over it.
  if (!Exists(name)) vars_.push_back({std::string(name), TVariant()});
}

void TVarStorage::Delete(std::string_view name) {
  if (const int i = IndexOf(name); i >= 0) vars_.erase(vars_.begin() + i);
}

// --- TParamsList: values ---

TParamsList::TParamsList(std::string fileName, std::string layoutFolder)
    : fileName_(std::move(fileName)), layoutFolder_(std::move(layoutFolder)) {}

TParamsList::~TParamsList() = default;

std::string TParamsList::KeyOf(std::string_view section, std::string_view name) {
  // Joins both parts into one key for the ranges and the keep-in-file set. Only the section is
  // upper-cased, matching how sections and names are looked up: "Windows" and "FOrder.Left" give
  // "WINDOWS", a line feed, "FOrder.Left". The line feed keeps the two parts from running
  // together.
  return platform::AnsiUpperCase(section) + '\n' + std::string(name);
}

int TParamsList::IndexOfSection(std::string_view name) const {
  const std::string wanted = platform::AnsiUpperCase(name);
  for (std::size_t i = 0; i < sections_.size(); ++i)
    if (platform::AnsiUpperCase(sections_[i].Name) == wanted) return static_cast<int>(i);
  return -1;
}

int TParamsList::AddSection(std::string_view name) {
  // A section already present under another letter case is reused and keeps its first spelling,
  // which is the one Save writes.
  if (const int i = IndexOfSection(name); i >= 0) return i;
  sections_.push_back({std::string(name), {}});
  return static_cast<int>(sections_.size()) - 1;
}

TVarStorage* TParamsList::FindStorage(std::string_view section) {
  const int i = IndexOfSection(section);
  return i < 0 ? nullptr : &sections_[static_cast<std::size_t>(i)].Storage;
}

const TVarStorage* TParamsList::FindStorage(std::string_view section) const {
  const int i = IndexOfSection(section);
  return i < 0 ? nullptr : &sections_[static_cast<std::size_t>(i)].Storage;
}

TVarStorage& TParamsList::StorageOf(std::string_view section) {
  return sections_[static_cast<std::size_t>(AddSection(section))].Storage;
}

void TParamsList::SetDefault(std::string_view section, std::string_view name, const TVariant& value) {
  TVarStorage& s = StorageOf(section);
  // Goes to the storage directly and not through WriteValue, so the mark that protects an
  // unreadable file line stays: a default fills the gap in memory without replacing what the user
  // has in the file.
  if (!s.Exists(name)) s.SetValue(name, value);
}

void TParamsList::SetCurrentDefault(std::string_view name, const TVariant& value) {
  SetDefault(currentSection_, name, value);
}

void TParamsList::SetApplicationDefaults(const std::string& title) {
  SetDefault(kApplication, "CharSet", TVariant::Byte(204));
  SetDefault(kApplication, "Title", TVariant::String(title));
  SetDefault(kApplication, "IconFile", TVariant::String(""));
  SetDefault(kApplication, "Color", TVariant::Integer(static_cast<std::int32_t>(platform::clBtnFace)));
  SetDefault(kApplication, "ButtonSize", TVariant::Byte(24));
  SetDefault(kApplication, "Indent", TVariant::Byte(3));
}

TVariant TParamsList::ReadValue(std::string_view section, std::string_view name) const {
  const TVarStorage* s = FindStorage(section);
  return s ? s->GetValue(name) : TVariant();
}

void TParamsList::WriteValue(std::string_view section, std::string_view name, const TVariant& value) {
  StorageOf(section).SetValue(name, value);
  // The program has set it: the file gets the program's value.
  keepInFile_.erase(KeyOf(section, name));
}

TVariant TParamsList::ReadCurrent(std::string_view name) const { return ReadValue(currentSection_, name); }

void TParamsList::WriteCurrent(std::string_view name, const TVariant& value) {
  WriteValue(currentSection_, name, value);
}

bool TParamsList::ValueExists(std::string_view section, std::string_view name) const {
  const TVarStorage* s = FindStorage(section);
  return s && s->Exists(name);
}

std::string TParamsList::SwitchSection(std::string_view section) {
  std::string previous = std::move(currentSection_);
  // Only the name changes. The section itself is created by the first write to it, so switching to
  // an unknown one and reading gives empty values.
  currentSection_ = std::string(section);
  return previous;
}

void TParamsList::DeleteValue(std::string_view section, std::string_view name) {
  TVarStorage* s = FindStorage(section);
  // A value that is not held is not recorded either, so its line in the file, if there is one,
  // stays.
  if (!s || !s->Exists(name)) return;
  // The kind is noted before the value goes, because the file key contains it: for an integer
  // "ButtonSize" the key to remove is "i:ButtonSize".
  deleted_.push_back({std::string(section), std::string(name), s->GetValue(name).VarType()});
  s->Delete(name);
}

void TParamsList::DeleteCurrent(std::string_view name) { DeleteValue(currentSection_, name); }

void TParamsList::SetIntegerRange(std::string_view section, std::string_view name, std::int64_t low,
                                  std::int64_t high) {
  ranges_.emplace_back(KeyOf(section, name), Range{low, high});
}

std::int64_t TParamsList::ReadCheckedInteger(std::string_view section, std::string_view name,
                                             std::int64_t fallback) const {
  // Falls back when the value is missing, is not an integer or lies outside a range set for it.
  // With a range of 16 to 48 and a fallback of 24, a stored 100 gives 24 and a stored 32 gives 32.
  // The fallback itself is not checked.
  const TVariant v = ReadValue(section, name);
  if (!IsIntegerKind(v.VarType())) return fallback;
  const std::int64_t n = v.ToInt64();
  const std::string key = KeyOf(section, name);
  for (const auto& [k, range] : ranges_)
    if (k == key && (n < range.low || n > range.high)) return fallback;
  return n;
}

// --- Load and Save ---

bool TParamsList::Load() {
  loadFailed_ = false;
  loadError_.clear();
  skipped_.clear();
  keepInFile_.clear();
  platform::TIniFile ini(fileName_);
  try {
    ini.Load();
  } catch (const platform::EIniFileError& e) {
    // Remembered so that Save refuses until a later Load succeeds; otherwise the values in memory
    // would be written over a file nobody could read. The values held before the call stay as they
    // were.
    loadFailed_ = true;
    loadError_ = e.Message();
    if (OnLoadReport) OnLoadReport(loadError_);
    return false;
  }
  SectionScope scope(*this, currentSection_);
  for (const std::string& section : ini.Sections()) {
    SwitchSection(section);
    for (const auto& [key, text] : ini.ReadSection(section)) {
      const std::string_view k = Trimmed(key);
      const std::size_t colon = k.find(':');
      // Without a colon, substr takes the whole key, so "Title" gives the prefix "title:", which
      // matches no kind and is read as a string. Lower-casing lets "I:Left" count as an integer.
      std::string prefix = platform::AnsiLowerCase(Trimmed(k.substr(0, colon))) + ":";
      std::string_view name = k;
      if (colon != std::string_view::npos) {
        name = k.substr(colon + 1);
        // The name ends at a second colon, if there is one: "i: Left : old" gives "Left".
        name = Trimmed(name.substr(0, name.find(':')));
      }
      bool ok = true;
      TVariant value;
      try {
        value = ConvertByPrefix(prefix, text);
      } catch (const platform::EConvertError&) {
        ok = false;
      }
      if (ok) {
        const std::string rangeKey = KeyOf(section, name);
        for (const auto& [rk, range] : ranges_) {
          if (rk != rangeKey) continue;
          // A ranged name must hold an integer: "s:ButtonSize=24" is skipped just as an
          // out-of-range number is.
          ok = IsIntegerKind(value.VarType()) && value.ToInt64() >= range.low &&
               value.ToInt64() <= range.high;
        }
      }
      if (!ok) {
        skipped_.push_back(section + "/" + std::string(k));
        // Save will leave this line alone until the program sets the value. With
        // "i:ButtonSize=abc" a default of 24 may serve in memory while the file keeps "abc".
        keepInFile_.insert(KeyOf(section, name));
        continue;
      }
      // Overwrites a default or an earlier value of the same name. Values the file does not
      // mention are kept.
      WriteCurrent(name, value);
    }
  }
  if (!skipped_.empty() && OnLoadReport) {
    std::string report = "Settings file \"" + fileName_ + "\": these values could not be read and were skipped:";
    for (const std::string& s : skipped_) report += "\r" + s;
    OnLoadReport(report);
  }
  // Skipped lines do not make the load fail; they are only reported, and Save stays allowed.
  return true;
}

bool TParamsList::Save() {
  if (loadFailed_) return false;
  platform::TIniFile ini(fileName_);
  try {
    // Read again so that the values are merged into the file as it is now: keys the program does
    // not hold, and lines Load skipped, are carried over.
    ini.Load();
  } catch (const platform::EIniFileError&) {
    // The file changed since the load and cannot be read now: leave it.
    return false;
  }
  for (const TSectStorage& section : sections_) {
    // A section whose name cannot stand in an INI header is passed over whole, and the other
    // sections are still saved.
    if (!platform::TIniFile::IsValidSectionName(section.Name)) continue;
    for (int i = 0; i < section.Storage.GetCount(); ++i) {
      const TVariable& var = section.Storage.GetVariable(i);
      const std::string_view prefix = PrefixOf(var.Value.VarType());
      if (prefix.empty() || keepInFile_.count(KeyOf(section.Name, var.Name))) continue;
      const std::string key = std::string(prefix) + var.Name;
      const std::string text = FileText(var.Value);
      // A name or text that no INI line can hold is not written.
      if (!platform::TIniFile::IsValidKey(key) || !platform::TIniFile::IsValidValue(text)) continue;
      ini.WriteString(section.Name, key, text);
    }
  }
  for (const TParDeleted& d : deleted_) {
    const std::string_view prefix = PrefixOf(d.VarType);
    if (!prefix.empty()) ini.DeleteKey(d.Section, std::string(prefix) + d.Name);
  }
  // A save killed before its rename left its temporary file beside.
  platform::RemoveLeftBeside(fileName_);
  return ini.Save();
}

// --- Windows ---

std::string TParamsList::ColorToSettingText(platform::TColor color) {
  char buf[16];
  // Eight hexadecimal digits after the dollar sign, so a colour of 255 becomes "$000000FF". The
  // cast to unsigned prints negative system colours as their 32-bit pattern.
  std::snprintf(buf, sizeof buf, "$%08X", static_cast<unsigned>(color));
  return buf;
}

// Starts from the control's own colour and charset and replaces each only when the store has a
// usable value, so both results are always set.
void TParamsList::StoredColors(platform::TControl* control, platform::TColor& color, std::uint8_t& charset) const {
  color = control->Color();
  if (const TVariant c = ReadValue(kApplication, "Color"); !c.IsEmpty()) {
    std::int64_t n;
    // Read through text because the colour may be stored as an integer or as "$" and hexadecimal
    // digits. The range admits the signed and the unsigned spelling of the same 32 bits: -16777201
    // and 4278190095 give the same colour.
    if (platform::TryStrToInt64(c.ToString(), n) && n >= INT32_MIN && n <= UINT32_MAX)
      color = static_cast<platform::TColor>(n);
  }
  charset = control->Font()->Charset();
  if (const TVariant cs = ReadValue(kApplication, "CharSet");
      IsIntegerKind(cs.VarType()) && cs.ToInt64() >= 0 && cs.ToInt64() <= 255)
    charset = static_cast<std::uint8_t>(cs.ToInt64());
}

void TParamsList::ApplyControlColors(platform::TCustomForm* form, platform::TControl* control, bool force) {
  if (!form || !control) return;
  platform::TColor color;
  std::uint8_t charset;
  StoredColors(control, color, charset);
  control->SetColor(color);
  control->Font()->SetCharset(charset);
  RecolorControl(form, control, color, false, force, charset);
  if (ValueExists(kApplication, "ButtonSize")) {
    // The present size is the fallback, so a bad stored value changes nothing. The indent is not
    // read again here: the toolbars get the one last taken by LoadFormSettings.
    buttonSize_ = static_cast<int>(ReadCheckedInteger(kApplication, "ButtonSize", buttonSize_));
    ApplyButtonSizes(control);
  }
}

void TParamsList::LoadFormSettings(platform::TCustomForm* form, unsigned flags, bool force) {
  if (!form) return;
  {
    SectionScope scope(*this, kApplication);
    platform::TColor color;
    std::uint8_t charset;
    StoredColors(form, color, charset);
    // Recoloured while the form still has its own colour, which tells the
    // components that followed it from those coloured on purpose; the form
    // takes the stored colour whatever it had.
    RecolorForm(form, color, charset, force);
    form->SetColor(color);
    form->Font()->SetCharset(charset);
    if (flags & kPlaceAll) {
      SwitchSection(kWindows);
      const std::string n = form->Name();
      // Reads one stored number into out and answers whether it was usable. On a missing,
      // non-integer or out-of-range value out stays untouched, so the form's present bound,
      // already in it, is kept.
      auto placement = [&](const char* field, int low, int& out) {
        const TVariant v = ReadCurrent(n + "." + field);
        if (!IsIntegerKind(v.VarType())) return false;
        const std::int64_t x = v.ToInt64();
        if (x < low || x > kMaxPlacement) return false;
        out = static_cast<int>(x);
        return true;
      };
      int left = form->Left(), top = form->Top(), width = form->Width(), height = form->Height();
      // A stored position puts the window where the user left it; without
      // one the window keeps its own rule (centred on its owner or the
      // screen), never the designer's corner.
      if (flags & kPlacePosition) {
        const bool hasLeft = placement("Left", -kMaxPlacement, left);
        // Top is read first in the condition so that it is fetched even when Left is missing. Only
        // with both does the window give up its own placement rule.
        if (placement("Top", -kMaxPlacement, top) && hasLeft) form->SetPosition(platform::poDesigned);
      }
      if (flags & kPlaceSize) {
        // The lower limit of 1 keeps a stored zero or negative size from making a window that
        // cannot be seen.
        placement("Width", 1, width);
        placement("Height", 1, height);
      }
      form->SetBounds(left, top, width, height);
      if (flags & kPlaceState) {
        // Stays at -1 when nothing usable is stored, which fails the test below and leaves the
        // window's state alone.
        int state = -1;
        placement("State", 0, state);
        if (state >= platform::wsNormal && state <= platform::wsMaximized)
          form->SetWindowState(static_cast<platform::TWindowState>(state));
      }
    }
  }
  indent_ = static_cast<int>(ReadCheckedInteger(kApplication, "Indent", 3));
  if (ValueExists(kApplication, "ButtonSize")) {
    buttonSize_ = static_cast<int>(ReadCheckedInteger(kApplication, "ButtonSize", buttonSize_));
    ApplyButtonSizes(form);
  }
}

void TParamsList::StoreFormPlacement(platform::TCustomForm* form, unsigned flags) {
  if (!form) return;
  SectionScope scope(*this, kWindows);
  const std::string n = form->Name();
  const platform::TWindowState state = form->WindowState();
  if (flags & kPlaceState) WriteCurrent(n + ".State", TVariant::Byte(static_cast<std::uint8_t>(state)));
  // The bounds of a maximized or minimized window are not stored, so the last normal ones remain
  // for when it is restored.
  if (state != platform::wsNormal) return;
  if (flags & kPlacePosition) {
    WriteCurrent(n + ".Left", TVariant::Integer(form->Left()));
    WriteCurrent(n + ".Top", TVariant::Integer(form->Top()));
  }
  if (flags & kPlaceSize) {
    WriteCurrent(n + ".Width", TVariant::Integer(form->Width()));
    WriteCurrent(n + ".Height", TVariant::Integer(form->Height()));
  }
}

void TParamsList::ForgetPlacement(std::string_view formName) {
  SectionScope scope(*this, kWindows);
  const std::string n(formName);
  // These suffixes must match the ones StoreFormPlacement writes, or a forgotten window would keep
  // part of its old placement.
  for (const char* field : {".State", ".Left", ".Top", ".Width", ".Height"}) DeleteCurrent(n + field);
}

void TParamsList::ForgetFormPlacement(platform::TCustomForm* form) {
  if (form) ForgetPlacement(form->Name());
}

void TParamsList::ForgetClassPlacement(std::string_view className) {
  // Takes the form's name to be the class name without its first letter: "TFOrderState" forgets
  // the values of "FOrderState". An empty class name is ignored, since substr(1) would throw on
  // it.
  if (!className.empty()) ForgetPlacement(className.substr(1));
}

void TParamsList::LoadApplication(platform::TApplication& application) {
  if (ValueExists(kApplication, "Title")) application.SetTitle(ReadValue(kApplication, "Title").ToString());
  if (ValueExists(kApplication, "IconFile")) {
    const std::string icon = ReadValue(kApplication, "IconFile").ToString();
    // A file that is no picture leaves the icon as it was.
    if (!icon.empty() && platform::FileExistsName(icon)) {
      platform::TBitmap picture;
      if (picture.LoadFromFile(icon)) application.Icon()->Assign(picture);
    }
  }
}

void TParamsList::StoreApplication(platform::TApplication& application) {
  // Only fills what is missing: a title or colour that was loaded or set earlier is not replaced
  // by the running application's.
  SetDefault(kApplication, "Title", TVariant::String(application.Title()));
  SetDefault(kApplication, "IconFile", TVariant::String(""));
  if (platform::TCustomForm* main = application.MainForm()) {
    SetDefault(kApplication, "Color", TVariant::String(ColorToSettingText(main->Color())));
    SetDefault(kApplication, "CharSet", TVariant::Byte(main->Font()->Charset()));
  } else {
    SetDefault(kApplication, "Color", TVariant::Integer(static_cast<std::int32_t>(platform::clBtnFace)));
    SetDefault(kApplication, "CharSet", TVariant::Byte(1));
  }
}

void TParamsList::ApplyButtonSizes(platform::TControl* control) {
  if (!control) return;
  if (auto* bar = dynamic_cast<platform::TToolBar*>(control)) {
    bar->SetIndent(indent_);
    // The height leaves the indent above and below the buttons: a size of 24 with an indent of 3
    // gives 24 + 2 * 3 = 30.
    bar->SetHeight(buttonSize_ + 2 * indent_);
    bar->SetButtonWidth(buttonSize_);
    bar->SetButtonHeight(buttonSize_);
  } else if (auto* navigator = dynamic_cast<controls::TQXDWNavigator*>(control)) {
    // The navigator lays its own buttons out: they are sized through it,
    // or its next layout would undo a size given to them one by one.
    navigator->SetButtonWidth(buttonSize_);
    navigator->SetButtonHeight(buttonSize_);
    // Returns before the loop over owned components, so the navigator's buttons are not sized a
    // second time one by one.
    return;
  } else if (auto* button = dynamic_cast<platform::TSpeedButton*>(control)) {
    // A button that shows a caption and no picture was made as wide as its
    // text: a square one would cut the text to a few middle letters.
    if (button->Glyph()->Empty() && !button->Caption().empty()) {
      button->SetHeight(buttonSize_);
    } else {
      button->SetWidth(buttonSize_);
      button->SetHeight(buttonSize_);
    }
  }
  // Walks the components the control owns, not those placed on it, so for a form this reaches the
  // controls created with the form as owner, however deeply they are nested on panels.
  for (platform::TComponent* owned : control->Components())
    if (auto* c = dynamic_cast<platform::TControl*>(owned)) ApplyButtonSizes(c);
}

}  // namespace qx::client
