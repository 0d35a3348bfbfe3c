// Small routines shared by the client's windows and its settings store:
// colour arithmetic, fixed texts, the lenient conversions of settings text,
// a time-text normaliser, rounding through decimal text, string routines,
// and the system routines (counting running copies of the program, deleting
// files by mask, the program's version block). None keeps state of its own.
//
// Texts are ANSI bytes (Windows-1251); the locale is the platform's one
// settings object (platform/locale_settings.h), read at each call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/colors.h"
#include "platform/datetime.h"
#include "platform/number_text.h"
#include "platform/object.h"
#include "platform/ui/grids.h"

namespace qx::components {
class TQXCustomField;
}  // namespace qx::components
namespace qx::controls {
class TQXCustomGrid;
class TQXGridColumns;
}  // namespace qx::controls
namespace qx::platform {
class TComponent;
class TControl;
class TCustomForm;
class TCustomComboBox;
class TDBGrid;
class TDBGridColumns;
class TField;
}  // namespace qx::platform

namespace qx::client {

using platform::TColor;

// --- Colours (00BBGGRR; system colours are resolved first) ---

void SplitRGB(TColor color, std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue);
TColor MakeRGB(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
// Mode 0 blue, 1 green, 2 red, 3 all three. A step darker is limited by the
// darkest channel and a step lighter by the lightest, whatever the mode, so
// every channel stays in 0..255 and a shade keeps its hue.
TColor ShiftColor(TColor color, int mode, std::int32_t amount);
// Flags 1 blue, 2 green, 4 red, 8 all three; each channel wraps modulo 256
// (255 + 1 gives 0) and a negative one becomes 0.
TColor ShiftColorChannels(TColor color, int flags, std::int32_t amount);
// ShiftColor of all three channels by 18, lighter or darker.
TColor LightenColor(TColor color, bool lighten);
// The text colour of a position kind (1 to 3), else clWindowText.
TColor KindColor(std::int32_t kind);

// Recolouring a window with the settings' colour and character set: a
// component takes the colour when force is set or when its colour is the
// reference control's as it was when the recolouring began (so colours a
// designer chose on purpose stay, and a reference that takes the colour
// itself does not hide what matched it). Panels, status bars, tool bars,
// control bars, action bars, frames and action bar colour maps: Color;
// string and DB grids: FixedColor; data grids: FixedColor and, unless kept,
// the area below their rows; shapes: their brush; then every component the
// component owns, recursively.
void RecolorForm(platform::TCustomForm* form, TColor color, std::uint8_t charset, bool force);
void RecolorControl(platform::TControl* reference, platform::TControl* control, TColor color, bool keepGridBackground,
                    bool force, std::uint8_t charset);
void RecolorComponents(platform::TControl* reference, platform::TComponent* component, bool keepGridBackground,
                       bool force, TColor color);

// The per-row display object of the search and offer grids: text colour,
// bold, highlighted background. A new one is black, plain, not highlighted.
// The grid holds it as its row object (TQXCustomGrid::OnUpdateObject).
class TDWGridObject : public platform::TObject {
 public:
  TColor Colour = 0;
  bool Bold = false;
  bool Highlight = false;
};
// Mode 0 makes a new object (freeing one held), 1 frees it, 2 a row
// without data, 3 a row with data (bold when text is not empty, the colour
// of kind, the highlight flag); modes 2 and 3 need an object. The modes are
// the grid's update modes (qumCreateObject .. qumUpdateValue), so a grid's
// OnUpdateObject handler passes its row object and mode straight on; a row
// object of another class is left alone by modes 2 and 3.
void UpdateDWGridObject(TDWGridObject*& object, int mode, std::string_view text, bool highlight, std::int32_t kind);
void UpdateDWGridObject(platform::TObject*& object, int mode, std::string_view text, bool highlight,
                        std::int32_t kind);
// The background of a highlighted row.
inline constexpr TColor kHighlightBrush = 0xE0FFFF;

// Paints a data grid cell from an OnDrawColumnCell handler (dataIndex and
// state as the event gives them): the row object's colour (unless it is
// clWindowText) and bold, and the highlight background on a cell neither
// selected nor focused, then the grid's default drawing. The canvas font
// colour, font style and brush colour are put back however painting ends.
// Without a TDWGridObject the cell gets the default drawing alone.
void DrawDWGridCell(controls::TQXCustomGrid* grid, const platform::TRect& rect, platform::TObject* object,
                    platform::TGridDrawState state, int dataIndex);

// Shows or hides the first column bound to field; nothing without one.
void SetGridColumnVisible(controls::TQXCustomGrid* grid, components::TQXCustomField* field, bool visible);
// Whether the first column bound to field is shown; false without one.
bool GetGridColumnVisible(controls::TQXCustomGrid* grid, components::TQXCustomField* field);
// The index of the first column bound to the field object, else of the
// first whose field has the same name (exactly); -1 for none or no field.
int FindDBGridColumn(const controls::TQXGridColumns* columns, const components::TQXCustomField* field);
// The same over a platform data-aware grid's columns, by the column's
// FieldName; and over the grid's own columns.
int FindDBGridColumn(const platform::TDBGridColumns* columns, const platform::TField* field);
int FindDBGridColumn(const platform::TDBGrid* grid, const platform::TField* field);

// Most-recently-used lists of the search combo boxes: at most
// kMRUComboItems entries, newest first, without duplicates (compared
// without regard to case, as the box compares its items).
inline constexpr int kMRUComboItems = 20;
// Adds the list's strings to the box's items, selects the first when the
// list was not empty, and answers the box's text.
std::string FillMRUCombo(platform::TCustomComboBox* box, const std::vector<std::string>& list);
// The list becomes the box's items.
void StoreMRUCombo(platform::TCustomComboBox* box, std::vector<std::string>& list);
// Puts the box's text at the top of its items.
void AddToMRUCombo(platform::TCustomComboBox* box);

// --- Texts ---

// The characters the client strips from part numbers and from the keys of
// its stripping index tags: the numero sign, # " [ ] { } ( ) ~ ^ & * - = / \ | : ; , . blank and '.
const std::string& ClientKeyStripText();
// Replaces the table engine's key-stripping set by the client's (once, at
// start-up, before any table definition is built).
void SetClientKeyStripChars();
// Upper case (by the ANSI code page), then without ClientKeyStripText's
// characters: "ab-12.3 /x" gives "AB123X".
std::string NormalizePartNumber(std::string_view text);
std::string JoinWithDash(std::string_view a, std::string_view b);
// The text, the distributor's site (the settings store's Settings Site),
// two line breaks and the telephone note.
std::string MakeUpdateMessage(std::string_view text);
// 1 special price, 2 sale, 3 quantity discount; short forms "С", "Р", "К".
std::string DiscountKindText(std::int32_t kind, bool longText);
// With merge a sale reads as a special price.
std::string DiscountKindTextEx(std::int32_t kind, bool longText, bool merge);
// Empty for 0, ">10" for 10, else the amount read as a signed byte.
std::string AmountText(std::uint8_t amount);

// --- Lenient conversions of settings and edit texts ---
//
// Each reads the run of number characters at the start of the text (after
// blanks and thousand separators are removed) and converts it with the
// platform's strict parser; a text without such a run reads as 0. A run the
// parser refuses (such as "1-2") raises EConvertError: the caller decides
// what a value that is no number means.

std::int64_t LenientToInt64(std::string_view text);
// "." and "," both read as the decimal separator.
double LenientToFloat(std::string_view text);
// "T", "TRUE", "F", "FALSE" in any case, or a number; anything else False.
bool LenientToBoolean(std::string_view text);
// The date (and time) run at the start; 1 January of year 1 when there is
// none or it does not convert.
platform::TDateTime LenientToDateTime(std::string_view text);
inline constexpr platform::TDateTime kLenientNoDate = -693593;

// "9:5" gives "09:5:00", "12:30:" gives "12:30:00"; a text that is no time
// gives an empty text.
std::string NormaliseTimeText(std::string_view text);
// Rounds half away from zero to `decimals` places through the value's
// decimal text, so 2.345 (held as 2.34499...) rounds to 2.35.
platform::TExtended RoundThroughText(std::int32_t decimals, platform::TExtended value);

// --- String routines ---

// Field n (from 1) between separators; the last field when there are fewer
// (also for n of 0 or less).
std::string NthField(std::string_view text, char separator, int n);
// Non-overlapping occurrences from the left; 0 for an empty pattern.
int CountSubStr(std::string_view pattern, std::string_view text);
std::string RemoveChars(std::string_view characters, std::string_view text);
// 1-based position of the last occurrence, 0 when absent.
int LastCharPos(char character, std::string_view text);
// Text without the bytes up to blank (0x20) at either end.
std::string TrimText(std::string_view text);

// --- System ---

// Running processes of the current user whose executable's file name
// (without folder) equals name without regard to case; the caller's own
// process counts. Another user's processes are never counted, so one user's
// running client never stops another user's on the same machine.
int CountProcessesByExeName(std::string_view name);
// Deletes the files of folder matching mask ("*" and "?", without regard to
// case); nothing for an empty folder; failures are ignored.
void DeleteFilesByMask(const std::string& folder, const std::string& mask);

// File versions. Linux executables carry no version resource: the version
// of a file is the version block compiled into this program
// (platform::ProgramVersion), and only the running program's own executable
// has one. Any other file answers empty texts.
// The first parts numbers (major, minor, release, build) joined by
// separator; empty for parts of 0 or less.
std::string FileVersionText(const std::string& fileName, int parts, std::string_view separator);
// A string value of the version block ("ProductName", "Site", ...).
std::string FileVersionValue(const std::string& fileName, const std::string& key);

}  // namespace qx::client
