/*
 * Gives a sheet report its looks: regions of cells with borders, alignment, colours and fonts,
 * merged areas and column widths, all held by the report. The looks leave as style classes and
 * cell attributes in HTML, as font and format lists in a workbook, or as a binary tail behind the
 * base report's image. Reading a workbook turns its formats back into regions. Region lookups run
 * from the newest entry back, so list order decides which look a cell gets. Each binary writer has
 * a reader that must take the same fields in the same order.
 */
#include "documents/sheet_report_formatted.h"

#include <algorithm>
#include <cstring>

#include "documents/document_messages.h"
#include "foundation/byte_order.h"
#include "foundation/memory_book.h"
#include "foundation/memory_cell.h"
#include "foundation/string_converters.h"
#include "platform/codepage.h"

namespace qx {

namespace {

// Indexed by Border.Style, so the order has to follow the border style codes. GetCSS uses entry 0
// for a code above qbtDouble.
const char* const kStyleWords[] = {"none", "solid", "dashed", "dotted", "double"};
// The letters name the sides a class variant may draw: left, top, right, bottom. The index is the
// variant number shared by the region's GetCSS and by GetCellId, so variant 1 lacks the left edge,
// 2 the top and 3 both.
const char* const kSuffixes[] = {"ltrb", "trb", "lrb", "rb"};

// WriteStrBuffer fills raw memory, so the buffer is first given the exact size for this string
// width and only then appended.
void PutStr(std::string& out, int width, const std::string& s) {
  std::string buf(static_cast<std::size_t>(GetStrBufferSize(width, s)), '\0');
  WriteStrBuffer(width, buf.data(), s);
  out += buf;
}
// A look can exist without an owning sheet; its strings are then stored with width 0.
int WidthOf(const TQXMemorySheet* sheet) { return sheet ? sheet->StringKind : 0; }

}  // namespace

std::string ColorToHtml(TQXColor color) {
  std::uint8_t r, g, b;
  SplitColorRGB(color, r, g, b);
  // Holds '#', six hex digits and the closing zero, which is exactly 8 characters.
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", r, g, b);
  return buf;
}

// The leading blank lets results be joined directly, as in " color: #FF0000;". An empty value
// drops the whole property, so callers need no test of their own.
std::string CssProperty(const std::string& name, const std::string& value) {
  if (value.empty()) return "";
  return " " + name + ": " + value + ";";
}

// ---------------------------------------------------------------- looks

void TQXSheetReportRegionBorder::Assign(const TQXSheetReportRegionBorder& s) {
  Sides = s.Sides;
  Width = s.Width;
  Color = s.Color;
  Style = s.Style;
}

// The layout is sides (1 byte), width (2), colour (4) and style (1). ReadFromBuffer depends on
// this order, and stored images do too.
void TQXSheetReportRegionBorder::WriteToBuffer(std::string& out) const {
  out.push_back(static_cast<char>(Sides));
  AppendLE16(out, Width);
  AppendLE32(out, Color);
  out.push_back(static_cast<char>(Style));
}

void TQXSheetReportRegionBorder::ReadFromBuffer(TQXByteReader& in) {
  Sides = in.U8(nullptr);
  Width = in.U16(nullptr);
  Color = in.U32(nullptr);
  Style = in.U8(nullptr);
}

// Builds the rule body for one of the four variants of a region class. Vertical alignment is not
// part of it; DataCellTag writes that as a cell attribute.
std::string TQXSheetReportRegionProperty::GetCSS(int variant) const {
  static const char* const horz[] = {"", "left", "center", "right", "justify"};
  std::string css = CssProperty("background", ColorToHtml(Background));
  // Alignment can come from a stored byte of any value, so the range test guards the table index.
  // Code 0 means no alignment was set and writes nothing.
  if (HorzAlign >= 1 && HorzAlign <= 4) css += CssProperty("text-align", horz[HorzAlign]);
  static const struct {
    std::uint8_t side;
    const char* name;
  } sides[] = {{qbsLeft, "left"}, {qbsTop, "top"}, {qbsRight, "right"}, {qbsBottom, "bottom"}};
  for (const auto& s : sides) {
    if (!(Border.Sides & s.side)) continue;
    // The left edge is kept in variants 0 and 2 and the top edge, tested next, in 0 and 1. Right
    // and bottom appear in each variant, because a cell leaves out only edges its left or upper
    // neighbour has drawn.
    if (s.side == qbsLeft && variant != 0 && variant != 2) continue;
    if (s.side == qbsTop && variant != 0 && variant != 1) continue;
    std::string prefix = std::string("border-") + s.name;
    css += CssProperty(prefix + "-width", std::to_string(Border.Width));
    css += CssProperty(prefix + "-color", ColorToHtml(Border.Color));
    css += CssProperty(prefix + "-style", kStyleWords[Border.Style <= qbtDouble ? Border.Style : 0]);
  }
  return css;
}

void TQXSheetReportRegionProperty::Assign(const TQXSheetReportRegionProperty& s) {
  Border.Assign(s.Border);
  HorzAlign = s.HorzAlign;
  VertAlign = s.VertAlign;
  Background = s.Background;
}

void TQXSheetReportRegionProperty::WriteToBuffer(std::string& out) const {
  out.push_back(static_cast<char>(HorzAlign));
  out.push_back(static_cast<char>(VertAlign));
  AppendLE32(out, Background);
  Border.WriteToBuffer(out);
}

void TQXSheetReportRegionProperty::ReadFromBuffer(TQXByteReader& in) {
  HorzAlign = in.U8(nullptr);
  VertAlign = in.U8(nullptr);
  Background = in.U32(nullptr);
  Border.ReadFromBuffer(in);
}

// The 7 fixed bytes are size (2), style (1) and colour (4) as WriteToBuffer puts them; the name
// adds its own encoded length. A new field has to be counted here as well.
std::int64_t TQXSheetReportFontProperty::GetStreamSize() const { return 7 + GetStrBufferSize(WidthOf(Owner), Name); }

// An empty name stands for no font at all, so size, style and colour are left out with it.
std::string TQXSheetReportFontProperty::GetCSS() const {
  if (Name.empty()) return "";
  // The name goes into a style sheet inside the page: characters that could
  // end the rule or the STYLE element are left out.
  std::string family;
  for (char c : Name)
    if (std::strchr("<>{};\"", c) == nullptr) family.push_back(c);
  std::string css = CssProperty("font-family", family) + CssProperty("font-size", std::to_string(Size) + "pt");
  if (Style & fsBold) css += CssProperty("font-weight", "bold");
  if (Style & fsItalic) css += CssProperty("font-style", "italic");
  if (Style & fsUnderline) css += CssProperty("text-decoration", "underline");
  if (Style & fsStrikeOut) css += CssProperty("text-decoration", "line-through");
  return css + CssProperty("color", ColorToHtml(Color));
}

// Owner is not copied: the target keeps its own sheet, whose StringKind decides how the name is
// stored.
void TQXSheetReportFontProperty::Assign(const TQXSheetReportFontProperty& s) {
  Name = s.Name;
  Size = s.Size;
  Color = s.Color;
  Style = s.Style;
}

void TQXSheetReportFontProperty::WriteToBuffer(std::string& out) const {
  AppendLE16(out, Size);
  out.push_back(static_cast<char>(Style));
  AppendLE32(out, Color);
  PutStr(out, WidthOf(Owner), Name);
}

void TQXSheetReportFontProperty::ReadFromBuffer(TQXByteReader& in) {
  Size = in.U16(nullptr);
  Style = in.U8(nullptr);
  Color = in.U32(nullptr);
  // The name is read with the owner's string width, so the owner must have the same StringKind as
  // the sheet that wrote the image.
  Name = ReadImageString(in, WidthOf(Owner));
}

void TQXSheetReportFontProperty::AssignFromFont(const TQXFont& font) {
  Name = font.Name();
  Color = font.Color();
  // Size is a 16-bit field in the image, so a negative font size becomes 0 and a larger one stops
  // at 65535 instead of wrapping.
  Size = static_cast<std::uint16_t>(std::clamp(font.Size(), 0, 0xFFFF));
  Style = font.Style();
}

void TQXSheetReportFontProperty::AssignToFont(TQXFont& font) const {
  font.SetName(Name);
  font.SetColor(Color);
  font.SetSize(Size);
  font.SetStyle(Style);
}

// Region and Font are created here and owned by this object. Assign copies their contents, so two
// cell properties do not share a look.
TQXSheetReportCellProperty::TQXSheetReportCellProperty(const TQXMemorySheet* owner)
    : Region(std::make_unique<TQXSheetReportRegionProperty>()),
      Font(std::make_unique<TQXSheetReportFontProperty>(owner)) {}

void TQXSheetReportCellProperty::Assign(const TQXSheetReportCellProperty& s) {
  Region->Assign(*s.Region);
  Font->Assign(*s.Font);
}

void TQXSheetReportCellProperty::WriteToBuffer(std::string& out) const {
  Region->WriteToBuffer(out);
  Font->WriteToBuffer(out);
}

void TQXSheetReportCellProperty::ReadFromBuffer(TQXByteReader& in) {
  Region->ReadFromBuffer(in);
  Font->ReadFromBuffer(in);
}

// ---------------------------------------------------------------- regions

bool TQXSheetReportCellsProperty::Contains(std::int32_t row, std::int32_t col) const {
  return (FirstRow < 0 || row >= FirstRow) && (LastRow < 0 || row <= LastRow) && (FirstCol < 0 || col >= FirstCol) &&
         (LastCol < 0 || col <= LastCol);
}

void TQXSheetReportCellsProperty::WriteToBuffer(std::string& out) const {
  AppendLE32(out, static_cast<std::uint32_t>(FirstRow));
  AppendLE32(out, static_cast<std::uint32_t>(FirstCol));
  AppendLE32(out, static_cast<std::uint32_t>(LastRow));
  AppendLE32(out, static_cast<std::uint32_t>(LastCol));
  CellProperty.WriteToBuffer(out);
}

void TQXSheetReportCellsProperty::ReadFromBuffer(TQXByteReader& in) {
  FirstRow = in.I32(nullptr);
  FirstCol = in.I32(nullptr);
  LastRow = in.I32(nullptr);
  LastCol = in.I32(nullptr);
  CellProperty.ReadFromBuffer(in);
}

std::int64_t TQXSheetReportCellsProperties::GetStreamSize() const {
  // Starts with the 2 bytes of the region count that WriteToBuffer puts in front.
  std::int64_t n = 2;
  for (const auto& r : items_) n += r->GetStreamSize();
  return n;
}

void TQXSheetReportCellsProperties::WriteToBuffer(std::string& out) const {
  // The count has 16 bits. Add keeps the list within kMaxReportRegions, and FormattedImage checks
  // the limit again before it calls this.
  AppendLE16(out, static_cast<std::uint16_t>(items_.size()));
  for (const auto& r : items_) r->WriteToBuffer(out);
}

void TQXSheetReportCellsProperties::ReadFromBuffer(TQXByteReader& in) {
  std::uint16_t n = in.U16(nullptr);
  if (n > kMaxReportRegions) RaiseQXError("ReadFromBuffer", Report, "", "", kMsgRangeCheck);
  // Regions are collected in a local list and moved in at the end, so an image that fails halfway
  // leaves the present regions as they were.
  std::vector<std::unique_ptr<TQXSheetReportCellsProperty>> read;
  for (std::uint16_t i = 0; i < n; ++i) {
    read.push_back(std::make_unique<TQXSheetReportCellsProperty>(Report));
    read.back()->ReadFromBuffer(in);
  }
  items_ = std::move(read);
}

// Appends a copy of the look, so the caller keeps its own object. As the newest entry, the region
// takes precedence over older ones it overlaps. The returned reference stays good while the list
// grows, because each item is held by its own pointer.
TQXSheetReportCellsProperty& TQXSheetReportCellsProperties::Add(const TQXSheetReportCellProperty& property,
                                                               std::int32_t firstRow, std::int32_t firstCol,
                                                               std::int32_t lastRow, std::int32_t lastCol) {
  if (items_.size() >= static_cast<std::size_t>(kMaxReportRegions))
    RaiseQXError("Add", Report, "", "", kMsgRangeCheck);
  auto item = std::make_unique<TQXSheetReportCellsProperty>(Report);
  item->CellProperty.Assign(property);
  item->FirstRow = firstRow;
  item->FirstCol = firstCol;
  item->LastRow = lastRow;
  item->LastCol = lastCol;
  items_.push_back(std::move(item));
  return *items_.back();
}

// Searches from the end, so where regions overlap the last one added wins. Returns -1 for a cell
// in no region. The index also names the CSS class, so it changes meaning if the list is
// reordered.
int TQXSheetReportCellsProperties::FindIndex(std::int32_t row, std::int32_t col) const {
  for (int i = Count() - 1; i >= 0; --i)
    if (items_[static_cast<std::size_t>(i)]->Contains(row, col)) return i;
  return -1;
}

// Grows an existing region by one cell instead of adding a new one. Only regions one column wide
// with an equal look qualify, and the cell must touch the upper or lower end. A region over rows 2
// to 4 of column 1 takes row 5 by moving LastRow, or row 1 by moving FirstRow. The caller must
// know that no region holds the cell yet, since that is not tested here.
bool TQXSheetReportCellsProperties::TryExtend(const TQXSheetReportCellProperty& property, std::int32_t row,
                                             std::int32_t col) {
  for (int i = Count() - 1; i >= 0; --i) {
    TQXSheetReportCellsProperty& r = *items_[static_cast<std::size_t>(i)];
    if (r.FirstCol != col || r.LastCol != col || !(r.CellProperty == property)) continue;
    if (r.LastRow + 1 == row) {
      r.LastRow = row;
      return true;
    }
    if (r.FirstRow == row + 1) {
      r.FirstRow = row;
      return true;
    }
  }
  return false;
}

// Writes four classes per region, from .CSID0ltrb to .CSID0rb for the first. GetCellId builds the
// same names from index and suffix, so the two have to change together.
std::string TQXSheetReportCellsProperties::GetCSS() const {
  const std::string lb = Report && Report->HTMLLineBreaks ? "\r\n" : "";
  std::string css;
  for (int i = 0; i < Count(); ++i) {
    if (i > 0) css += lb;
    for (int v = 0; v < 4; ++v) {
      if (v > 0) css += lb;
      css += ".CSID" + std::to_string(i) + kSuffixes[v] + " {" + Item(i).CellProperty.GetCSS(v) + "}";
    }
  }
  return css;
}

// Asks only the region that wins for the cell. A cell without a region has no sides.
bool TQXSheetReportCellsProperties::HasSide(std::int32_t row, std::int32_t col, std::uint8_t side) const {
  int i = FindIndex(row, col);
  return i >= 0 && (Item(i).CellProperty.Region->Border.Sides & side);
}

// Picks the region's class and the variant that leaves out edges already drawn. If the cell to the
// left has a right border and the one above has no bottom border, region 2 gives CSID2trb. An
// empty result means the cell is in no region.
std::string TQXSheetReportCellsProperties::GetCellId(std::int32_t row, std::int32_t col) const {
  int index = FindIndex(row, col);
  if (index < 0) return "";
  // An edge a neighbour already draws is not drawn again.
  int variant;
  // Cells in row 0 or column 0 are handled apart because they have no neighbour above or to the
  // left; only the neighbour that exists is asked.
  if (row == 0 && col == 0) {
    variant = 0;
  } else if (row == 0) {
    variant = HasSide(0, col - 1, qbsRight) ? 1 : 0;
  } else if (col == 0) {
    variant = HasSide(row - 1, 0, qbsBottom) ? 2 : 0;
  } else if (HasSide(row - 1, col, qbsBottom)) {
    variant = HasSide(row, col - 1, qbsRight) ? 3 : 2;
  } else {
    variant = HasSide(row, col - 1, qbsRight) ? 1 : 0;
  }
  // A class, not an id: many cells share a rule, and an id names one element.
  return HtmlAttribute("class", "CSID" + std::to_string(index) + kSuffixes[variant]);
}

// ---------------------------------------------------------------- merged cells and widths

void TQXSheetReportMergedCells::WriteToBuffer(std::string& out) const {
  AppendLE16(out, static_cast<std::uint16_t>(Items.size()));
  for (const auto& r : Items) {
    AppendLE32(out, static_cast<std::uint32_t>(r.FirstRow));
    AppendLE32(out, static_cast<std::uint32_t>(r.FirstCol));
    AppendLE32(out, static_cast<std::uint32_t>(r.LastRow));
    AppendLE32(out, static_cast<std::uint32_t>(r.LastCol));
  }
}

void TQXSheetReportMergedCells::ReadFromBuffer(TQXByteReader& in) {
  std::uint16_t n = in.U16(nullptr);
  if (n > kMaxReportRegions) RaiseQXError("ReadFromBuffer", this, "", "", kMsgRangeCheck);
  // Each area takes four 32-bit bounds, 16 bytes. Asking for the total first means a false count
  // is caught before the list is sized and filled.
  in.Need(16 * static_cast<std::size_t>(n), nullptr);
  std::vector<TQXReportRect> read(n);
  for (auto& r : read) {
    r.FirstRow = in.I32(nullptr);
    r.FirstCol = in.I32(nullptr);
    r.LastRow = in.I32(nullptr);
    r.LastCol = in.I32(nullptr);
  }
  Items = std::move(read);
}

// Bounds work as in regions, negative meaning open, but the search runs forward: where merged
// areas overlap, the first one added counts.
int TQXSheetReportMergedCells::Find(std::int32_t row, std::int32_t col) const {
  for (std::size_t i = 0; i < Items.size(); ++i) {
    const auto& r = Items[i];
    if ((r.FirstRow < 0 || row >= r.FirstRow) && (r.LastRow < 0 || row <= r.LastRow) &&
        (r.FirstCol < 0 || col >= r.FirstCol) && (r.LastCol < 0 || col <= r.LastCol))
      return static_cast<int>(i);
  }
  return -1;
}

// Gives the area whose top left cell this is, the one that carries the spans, and -1 for other
// cells. An area with an open first row is anchored in row 0 and one with an open first column in
// column 0, as no cell has a negative position.
int TQXSheetReportMergedCells::AnchorIndex(std::int32_t row, std::int32_t col) const {
  int i = Find(row, col);
  if (i < 0) return -1;
  const auto& r = Items[static_cast<std::size_t>(i)];
  if (row == r.FirstRow && col == r.FirstCol) return i;
  if (row == 0 && r.FirstRow < 0 && col == r.FirstCol) return i;
  if (col == 0 && r.FirstCol < 0 && row == r.FirstRow) return i;
  return -1;
}

// True for cells inside a merged area other than its top left one. An open start counts as 0 here,
// so for rows 1 to 2 and columns 1 to 3, cell (1,1) is not covered and (2,3) is.
bool TQXSheetReportMergedCells::IsCovered(std::int32_t row, std::int32_t col) const {
  int i = Find(row, col);
  if (i < 0) return false;
  const auto& r = Items[static_cast<std::size_t>(i)];
  return !(row == std::max(r.FirstRow, 0) && col == std::max(r.FirstCol, 0));
}

void TQXReportWidths::WriteToBuffer(std::string& out) const {
  AppendLE16(out, static_cast<std::uint16_t>(Items.size()));
  // Widths are signed, with -1 for a column without one. The casts here and in ReadFromBuffer keep
  // the bit pattern, so -1 travels as 0xFFFF and comes back as -1.
  for (std::int16_t w : Items) AppendLE16(out, static_cast<std::uint16_t>(w));
}

void TQXReportWidths::ReadFromBuffer(TQXByteReader& in) {
  std::uint16_t n = in.U16(nullptr);
  in.Need(2 * static_cast<std::size_t>(n), nullptr);
  std::vector<std::int16_t> read(n);
  for (auto& w : read) w = static_cast<std::int16_t>(in.U16(nullptr));
  Items = std::move(read);
}

// ---------------------------------------------------------------- HTML

TQXFormattedSheetReport& TQXFormattedSheetReportHTMLReadWriter::Formatted() const {
  // The static cast relies on this writer being created for a formatted report only, as
  // CreateReadWriter does.
  return static_cast<TQXFormattedSheetReport&>(*Report);
}

void TQXFormattedSheetReportHTMLReadWriter::HeadContent(std::string& text) {
  TQXFormattedSheetReport& r = Formatted();
  const std::string lb = LineBreaks ? "\r\n" : "";
  text += lb;
  // Without a charset of its own the page still says what it is written in.
  const std::string charset = Charset.empty() ? OutputCharset() : Charset;
  text += "<META http-equiv=\"Content-Type\" content=\"text/html; charset=" + HtmlEscape(charset) + "\">";
  if (!r.HTMLTitle.empty()) text += Tag(qhtTITLE, false) + HtmlEscape(r.HTMLTitle) + Tag(qhtTITLE, true);
  else text += lb;
  // The default look is written for BODY and for TABLE, and the region classes follow. Variant 0
  // is used so that no border side is left out.
  std::string body = r.DefaultCellProperty->GetCSS(0);
  text += Tag(qhtSTYLE, false, HtmlAttribute("type", "text/css"));
  // The rules stand inside an HTML comment, which keeps browsers that do not know STYLE from
  // showing them as text; others still apply them.
  text += lb + "<!--" + lb + "BODY {" + body + "}" + lb + "TABLE {" + body + "}" + lb;
  std::string regions = r.CellsProperties.GetCSS();
  if (!regions.empty()) text += regions + lb;
  text += "-->" + Tag(qhtSTYLE, true);
}

void TQXFormattedSheetReportHTMLReadWriter::WriteLeadingRows(TQXReportFile* file, std::string& text) {
  TQXFormattedSheetReport& r = Formatted();
  const std::int32_t cols = r.GetColCount();
  bool any = false;
  // The width row is needed only if some column has a positive width; with none, nothing is
  // written.
  for (std::int32_t c = 0; c < cols && !any; ++c) any = r.GetColumnWidth(c) > 0;
  if (!any) return;
  std::string line = Tag(qhtTR, false);
  for (std::int32_t c = 0; c < cols; ++c) {
    std::int16_t w = r.GetColumnWidth(c);
    // A row of empty cells sets the column widths, as percentages, before the data rows. A column
    // at -1 gets a cell without the attribute, so that later cells still line up with their
    // columns.
    line += Tag(qhtTD, false, w >= 0 ? HtmlAttribute("width", std::to_string(w) + "%") : std::string()) +
            Tag(qhtTD, true);
  }
  line += Tag(qhtTR, true);
  // With a file the row is written at once; without one it is added to the caller's text.
  if (file) WriteText(file, line, -1);
  else text += line;
}

std::string TQXFormattedSheetReportHTMLReadWriter::DataCell(std::int32_t row, std::int32_t col,
                                                            const std::string& text) {
  // A covered cell writes nothing, because the anchor's colspan and rowspan already fill its
  // place. An empty cell here would push the rest of the row to the right.
  if (Formatted().MergedCells.IsCovered(row, col)) return "";
  return TQXSheetReportHTMLReadWriter::DataCell(row, col, text);
}

std::string TQXFormattedSheetReportHTMLReadWriter::DataCellTag(std::int32_t row, std::int32_t col) {
  TQXFormattedSheetReport& r = Formatted();
  std::vector<std::string> parts;
  auto add = [&](std::string piece) {
    // Pieces may begin with a blank. One is taken off here and one put back between pieces at the
    // end, so empty pieces leave no gap.
    if (!piece.empty() && piece[0] == ' ') piece.erase(0, 1);
    if (!piece.empty()) parts.push_back(std::move(piece));
  };
  int region = r.CellsProperties.FindIndex(row, col);
  const TQXSheetReportRegionProperty* look =
      region >= 0 ? r.CellsProperties.Item(region).CellProperty.Region.get() : nullptr;
  if (look && look->HorzAlign != 0) {
    add(HtmlAlign(look->HorzAlign));
  } else {
    // Without an alignment from a region, numbers get code 3, the one GetCSS writes as right. A
    // region's own alignment always goes first.
    TQXMemoryCell* cell = r.Entry(row, col);
    if (cell && cell->HasValue() && cell->IsNumeric()) add(HtmlAlign(3));
  }
  if (look && look->VertAlign != 0) add(HtmlVAlign(look->VertAlign));
  add(r.CellsProperties.GetCellId(row, col));
  int anchor = r.MergedCells.AnchorIndex(row, col);
  if (anchor >= 0) {
    const TQXReportRect& m = r.MergedCells.Items[static_cast<std::size_t>(anchor)];
    add(HtmlAttribute("colspan", std::to_string(static_cast<long long>(m.LastCol) - m.FirstCol + 1)));
    add(HtmlAttribute("rowspan", std::to_string(static_cast<long long>(m.LastRow) - m.FirstRow + 1)));
  }
  std::string attrs;
  for (const auto& p : parts) attrs += (attrs.empty() ? "" : " ") + p;
  return Tag(qhtTD, false, attrs);
}

// ---------------------------------------------------------------- XLS

TQXFormattedSheetReport* TQXXLSInternalFormatted::FormattedAt(int sheet) const {
  return dynamic_cast<TQXFormattedSheetReport*>(SheetAt(sheet));
}

// Used on the import side, where the sheet being filled is in Sheet. It gives null while cells are
// skipped or when the sheet is not a formatted report, and the import methods then do nothing.
TQXFormattedSheetReport* TQXXLSInternalFormatted::CurrentFormatted() const {
  if (SkipCells || !Sheet) return nullptr;
  return dynamic_cast<TQXFormattedSheetReport*>(Sheet);
}

void TQXXLSInternalFormatted::EndWrite() {
  fonts_.clear();
  formats_.clear();
}

// Collects the distinct region fonts of all formatted sheets before NextFont hands them out. It
// must run first, as it also sets the cursor back.
void TQXXLSInternalFormatted::BeginFonts() {
  fonts_.clear();
  for (int s = 0; s < SheetCount(); ++s) {
    TQXFormattedSheetReport* r = FormattedAt(s);
    if (!r) continue;
    for (int i = 0; i < r->CellsProperties.Count(); ++i) {
      // Every listed font carries the default font's character set, so the
      // library's font comparison decides on name, size, colour and style.
      TQXFont font = DefaultFont;
      r->CellsProperties.Item(i).CellProperty.Font->AssignToFont(font);
      if (std::none_of(fonts_.begin(), fonts_.end(), [&](const TQXFont& known) { return SameFont(&known, &font); }))
        fonts_.push_back(font);
    }
  }
  fontCursor_ = 0;
}

// Hands out one font per call. With two fonts the first call gives valid and more, the second
// valid only, and a third leaves the font untouched with both flags false.
void TQXXLSInternalFormatted::NextFont(TQXFont& font, bool& valid, bool& more) {
  valid = fontCursor_ < fonts_.size();
  more = false;
  if (!valid) return;
  const TQXFont& f = fonts_[fontCursor_++];
  font.SetName(f.Name());
  font.SetColor(f.Color());
  font.SetSize(f.Size());
  font.SetStyle(f.Style());
  more = fontCursor_ < fonts_.size();
}

// Turns a cell and its region's look into a workbook format. It returns false, with the format
// reset, for a cell without data. BeginCellFormats and GetCellFormat both use it, so a format
// asked for later compares equal to one in the list.
bool TQXXLSInternalFormatted::BuildCellFormat(const TQXMemoryCell* cell, const TQXSheetReportCellProperty& property,
                                              bool inMergedArea, TQXCellFormat& format) const {
  ResetCellFormat(format);
  TQXXLSDataKind kind = CellDataKind(cell);
  if (kind == qxdkNone) return false;
  property.Font->AssignToFont(format.Font);
  format.Kind = kind;
  // These tables map the report's codes to the workbook's, and ApplyCellFormat holds the reverse.
  // Horizontally only justify changes, from 4 to 5. Vertically 1, 2 and 3 become 0, 1 and 2, and
  // unset 0 also becomes 2, so it is read back as 3.
  static const std::uint8_t horz[] = {0, 1, 2, 3, 5};
  static const std::uint8_t vert[] = {2, 0, 1, 2};
  const TQXSheetReportRegionProperty& look = *property.Region;
  format.HAlignment = look.HorzAlign <= 4 ? horz[look.HorzAlign] : 0;
  format.VAlignment = look.VertAlign <= 3 ? vert[look.VertAlign] : 2;
  format.FillColor = look.Background;
  std::uint8_t line = 0;
  switch (look.Border.Style) {
    case qbtNone:
      line = 0;
      break;
    case qbtDashed:
      line = look.Border.Width == 1 ? 3 : 8;
      break;
    case qbtDotted:
      line = 4;
      break;
    case qbtDouble:
      line = 6;
      break;
    default:
      // The workbook has one line code for style and width together: solid 1, 2 and 3 become codes
      // 1, 2 and 5, and another solid width gives no line. The switch in ApplyCellFormat reads
      // these codes back and must be kept in step.
      line = look.Border.Width == 1 ? 1 : look.Border.Width == 2 ? 2 : look.Border.Width == 3 ? 5 : 0;
  }
  const std::uint8_t sides = look.Border.Sides;
  if (sides & qbsLeft) {
    format.Border.Lines.Left = line;
    format.Border.Colors.Left = look.Border.Color;
  }
  if (sides & qbsTop) {
    format.Border.Lines.Top = line;
    format.Border.Colors.Top = look.Border.Color;
  }
  if (sides & qbsRight) {
    format.Border.Lines.Right = line;
    format.Border.Colors.Right = look.Border.Color;
  }
  if (sides & qbsBottom) {
    format.Border.Lines.Bottom = line;
    format.Border.Colors.Bottom = look.Border.Color;
  }
  format.Merged = inMergedArea;
  return true;
}

void TQXXLSInternalFormatted::BeginCellFormats() {
  formats_.clear();
  for (int s = 0; s < SheetCount(); ++s) {
    TQXFormattedSheetReport* r = FormattedAt(s);
    if (!r) continue;
    for (int i = 0; i < r->CellsProperties.Count(); ++i) {
      const TQXSheetReportCellsProperty& region = r->CellsProperties.Item(i);
      // Open bounds cover the used part of the sheet; no negative row or
      // column is ever walked.
      std::int32_t r0 = std::max(region.FirstRow, 0), c0 = std::max(region.FirstCol, 0);
      // Closed bounds are cut to the used rows and columns too, so a region reaching far past the
      // data costs no extra steps.
      std::int32_t r1 = region.LastRow < 0 ? r->GetRowCount() - 1 : std::min(region.LastRow, r->GetRowCount() - 1);
      std::int32_t c1 = region.LastCol < 0 ? r->GetColCount() - 1 : std::min(region.LastCol, r->GetColCount() - 1);
      for (std::int32_t row = r0; row <= r1; ++row)
        for (std::int32_t col = c0; col <= c1; ++col) {
          TQXCellFormat work;
          // Cells without data add no format. The merged flag is part of the format, so one region
          // can yield several entries.
          if (!BuildCellFormat(r->Entry(row, col), region.CellProperty, r->MergedCells.Find(row, col) >= 0, work))
            continue;
          bool listed = false;
          // Each cell is compared with the whole list, so the time grows with cells times distinct
          // formats.
          for (const TQXCellFormat& f : formats_) listed = listed || SameCellFormat(&f, &work);
          if (!listed) formats_.push_back(work);
        }
    }
  }
  formatCursor_ = 0;
}

void TQXXLSInternalFormatted::NextCellFormat(TQXCellFormat& format, bool& valid, bool& more) {
  valid = formatCursor_ < formats_.size();
  more = false;
  if (!valid) return;
  format = formats_[formatCursor_++];
  more = formatCursor_ < formats_.size();
}

void TQXXLSInternalFormatted::GetCellFormat(std::uint16_t sheet, std::uint32_t row, bool& valid,
                                            TQXCellFormat& format, std::uint16_t col) {
  valid = false;
  TQXFormattedSheetReport* r = FormattedAt(sheet);
  if (!r) return;
  // A header takes workbook row 0, so data rows are shifted by one: with a header, workbook row 5
  // is sheet row 4. Row 0 then gives -1 and returns without a format.
  std::int32_t sheetRow = static_cast<std::int32_t>(row) - (HasHeader(r) ? 1 : 0);
  if (sheetRow < 0) return;
  int i = r->CellsProperties.FindIndex(sheetRow, col);
  if (i < 0) return;
  valid = BuildCellFormat(r->Entry(sheetRow, col), r->CellsProperties.Item(i).CellProperty,
                          r->MergedCells.Find(sheetRow, col) >= 0, format);
}

void TQXXLSInternalFormatted::GetCellKind(std::uint16_t sheet, std::uint32_t row, bool& plain, TQXXLSDataKind& kind,
                                          std::uint16_t col) {
  // The base call fills the kind and a first value for plain. Only plain is then replaced: it is
  // true exactly when no region holds the cell.
  TQXXLSInternal::GetCellKind(sheet, row, plain, kind, col);
  TQXFormattedSheetReport* r = FormattedAt(sheet);
  if (!r) return;
  std::int32_t sheetRow = static_cast<std::int32_t>(row) - (HasHeader(r) ? 1 : 0);
  if (sheetRow < 0) return;
  plain = r->CellsProperties.FindIndex(sheetRow, col) < 0;
}

void TQXXLSInternalFormatted::GetMergedCells(std::uint16_t sheet, TQXXLSMergedCells& cells) {
  TQXFormattedSheetReport* r = FormattedAt(sheet);
  if (!r) return;
  const std::int32_t shift = HasHeader(r) ? 1 : 0;
  for (const TQXReportRect& m : r->MergedCells.Items) {
    // The shift is added in 64 bits, because a 32-bit row at its maximum would overflow. Rows and
    // columns must then fit the 16-bit fields of the range; one that does not raises an error
    // instead of being cut.
    std::int64_t fr = static_cast<std::int64_t>(m.FirstRow) + shift, lr = static_cast<std::int64_t>(m.LastRow) + shift;
    if (fr < 0 || lr < 0 || fr > 0xFFFF || lr > 0xFFFF || m.FirstCol < 0 || m.LastCol < 0 || m.FirstCol > 0xFFFF ||
        m.LastCol > 0xFFFF)
      RaiseQXError("GetMergedCells", report_, "", "", kMsgRangeCheck);
    cells.push_back(TQXXLSMergedRange{static_cast<std::uint16_t>(fr), static_cast<std::uint16_t>(lr),
                                      static_cast<std::uint16_t>(m.FirstCol), static_cast<std::uint16_t>(m.LastCol)});
  }
}

// NextColumnInfo goes on from this cursor, so it has to return to 0 for each sheet.
void TQXXLSInternalFormatted::BeginSheetWrite(std::uint16_t) { columnCursor_ = 0; }

// Handles one column per call. For a column without a width valid stays false while more can still
// be true, so the caller has to go on until more is false and not stop at the first invalid
// answer.
void TQXXLSInternalFormatted::NextColumnInfo(std::uint16_t sheet, std::uint16_t& first, bool& more, bool& valid,
                                             std::uint16_t& width, std::uint16_t& last) {
  valid = more = false;
  TQXFormattedSheetReport* r = FormattedAt(sheet);
  if (!r) return;
  const std::int32_t cols = r->GetColCount();
  bool any = false;
  for (std::int32_t c = 0; c < cols && !any; ++c) any = r->GetColumnWidth(c) >= 0;
  if (!any || columnCursor_ >= cols) return;
  std::int16_t w = r->GetColumnWidth(columnCursor_);
  if (w >= 0) {
    valid = true;
    first = last = static_cast<std::uint16_t>(columnCursor_);
    // Widths are in characters; the workbook counts 1/256 of the zero's width.
    width = static_cast<std::uint16_t>(std::min<std::int32_t>(w * 128, 0xFFFF));
  }
  ++columnCursor_;
  more = cols - 1 >= columnCursor_;
}

void TQXXLSInternalFormatted::ApplyCellFormat(std::uint32_t row, std::uint16_t col, const TQXCellFormat& format) {
  TQXFormattedSheetReport* r = CurrentFormatted();
  if (!r) return;
  std::int32_t sheetRow = static_cast<std::int32_t>(row) - (HasHeader(r) ? 1 : 0);
  // A cell that already lies in a region keeps that look, so a second format for the same cell
  // changes nothing. The test also gives TryExtend the free cell it relies on.
  if (sheetRow < 0 || r->CellsProperties.FindIndex(sheetRow, col) >= 0) return;
  auto look = r->CreateCellProperty();
  look->Font->AssignFromFont(format.Font);
  TQXSheetReportRegionProperty& region = *look->Region;
  switch (format.HAlignment) {
    case 1:
    case 2:
    case 3:
      region.HorzAlign = format.HAlignment;
      break;
    case 5:
      region.HorzAlign = 4;
      break;
    default:
      region.HorzAlign = 0;
  }
  region.VertAlign = format.VAlignment <= 2 ? static_cast<std::uint8_t>(format.VAlignment + 1) : 0;
  region.Background = format.FillColor;
  const struct {
    std::uint8_t line;
    TQXColor color;
    std::uint8_t side;
  } sides[] = {{format.Border.Lines.Left, format.Border.Colors.Left, qbsLeft},
               {format.Border.Lines.Top, format.Border.Colors.Top, qbsTop},
               {format.Border.Lines.Right, format.Border.Colors.Right, qbsRight},
               {format.Border.Lines.Bottom, format.Border.Colors.Bottom, qbsBottom}};
  // The region has one style, width and colour for all its sides. When the sides differ, the last
  // one with a known line sets them, in the order left, top, right, bottom, while Sides collects
  // each one drawn.
  for (const auto& s : sides) {
    std::uint8_t style = qbtNone;
    std::uint16_t width = 0;
    switch (s.line & 0x7F) {
      case 1:
        style = qbtSolid, width = 1;
        break;
      case 2:
        style = qbtSolid, width = 2;
        break;
      case 3:
        style = qbtDashed, width = 1;
        break;
      case 4:
        style = qbtDotted, width = 1;
        break;
      case 5:
        style = qbtSolid, width = 3;
        break;
      case 6:
        style = qbtDouble, width = 1;
        break;
      case 8:
        style = qbtDashed, width = 2;
        break;
      default:
        // Goes on with the next side of the loop, so a side with no line or an unlisted code is
        // not marked as drawn.
        continue;
    }
    region.Border.Sides |= s.side;
    region.Border.Style = style;
    region.Border.Width = width;
    region.Border.Color = s.color;
  }
  // Extending first keeps the list short: ten equal cells down a column become one region instead
  // of ten. Add raises an error once kMaxReportRegions is reached.
  if (!r->CellsProperties.TryExtend(*look, sheetRow, col)) r->CellsProperties.Add(*look, sheetRow, col, sheetRow, col);
}

void TQXXLSInternalFormatted::SetColumnInfo(std::uint16_t first, std::uint16_t last, std::uint16_t width) {
  TQXFormattedSheetReport* r = CurrentFormatted();
  if (!r || last < first) return;
  // A range reaching the last column of the format is capped at the columns
  // a sheet can have.
  const std::uint32_t end = std::min<std::uint32_t>(last, kXLSMaxCols - 1);
  for (std::uint32_t c = first; c <= end; ++c)
    r->SetColumnWidth(static_cast<std::int32_t>(c), static_cast<std::int16_t>((width >> 7) & 0x1FF));
}

void TQXXLSInternalFormatted::SetMergedCells(const TQXXLSMergedCells& cells) {
  TQXFormattedSheetReport* r = CurrentFormatted();
  if (!r) return;
  const std::int32_t shift = HasHeader(r) ? 1 : 0;
  for (const TQXXLSMergedRange& m : cells) {
    TQXReportRect rect{m.FirstRow - shift, m.FirstCol, m.LastRow - shift, m.LastCol};
    // The stream hands over every range read so far; each is kept once.
    if (std::find(r->MergedCells.Items.begin(), r->MergedCells.Items.end(), rect) != r->MergedCells.Items.end())
      continue;
    // Rows were moved back by the header row above. MergeCells ignores an area of a single cell.
    r->MergeCells(rect.FirstRow, rect.FirstCol, rect.LastRow, rect.LastCol);
  }
}

// ---------------------------------------------------------------- the report

TQXFormattedSheetReport::TQXFormattedSheetReport(std::int32_t rowCount, std::int32_t colCount, std::int32_t rowDelta,
                                                 std::int32_t colDelta)
    : TQXSheetReport(rowCount, colCount, rowDelta, colDelta),
      CellsProperties(this),
      DefaultCellProperty(CreateCellProperty()) {
  // The sheet's constructor sized its grid before the widths existed.
  ColumnWidths.Items.assign(static_cast<std::size_t>(std::max(MaxCol + 1, 0)), -1);
}

TQXFormattedSheetReport::~TQXFormattedSheetReport() = default;

std::unique_ptr<TQXSheetReportCellProperty> TQXFormattedSheetReport::CreateCellProperty() const {
  return std::make_unique<TQXSheetReportCellProperty>(this);
}

// A column beyond the grid makes the sheet grow to hold it. Negative columns are ignored.
void TQXFormattedSheetReport::SetColumnWidth(std::int32_t col, std::int16_t width) {
  if (col < 0) return;
  if (col > MaxCol) EnsureCapacity(std::max(MaxRow, 0), col);
  if (static_cast<std::size_t>(col) < ColumnWidths.Items.size())
    ColumnWidths.Items[static_cast<std::size_t>(col)] = width;
}

// Not const, because asking for a column past MaxCol enlarges the sheet as well. The answer is -1
// when no width is set.
std::int16_t TQXFormattedSheetReport::GetColumnWidth(std::int32_t col) {
  if (col < 0) return -1;
  if (col > MaxCol) EnsureCapacity(std::max(MaxRow, 0), col);
  return static_cast<std::size_t>(col) < ColumnWidths.Items.size() ? ColumnWidths.Items[static_cast<std::size_t>(col)]
                                                                    : -1;
}

void TQXFormattedSheetReport::MergeCells(std::int32_t firstRow, std::int32_t firstCol, std::int32_t lastRow,
                                         std::int32_t lastCol) {
  // A single cell needs no merging and would only use up one of the limited entries.
  if (firstRow == lastRow && firstCol == lastCol) return;
  if (MergedCells.Items.size() >= static_cast<std::size_t>(kMaxReportRegions))
    RaiseQXError("MergeCells", this, "", "", kMsgRangeCheck);
  MergedCells.Items.push_back({firstRow, firstCol, lastRow, lastCol});
}

// The base call goes first, as the list is sized from the MaxCol it leaves behind. All widths
// return to -1.
void TQXFormattedSheetReport::InitCells(bool clearName) {
  TQXSheetReport::InitCells(clearName);
  ColumnWidths.Items.assign(static_cast<std::size_t>(std::max(MaxCol + 1, 0)), -1);
}

void TQXFormattedSheetReport::FreeCells() {
  TQXSheetReport::FreeCells();
  ColumnWidths.Items.clear();
}

void TQXFormattedSheetReport::EnsureCapacity(std::int32_t row, std::int32_t col) {
  TQXSheetReport::EnsureCapacity(row, col);
  // The list only grows here. Existing widths stay, and new columns start at -1.
  if (static_cast<std::size_t>(std::max(MaxCol + 1, 0)) > ColumnWidths.Items.size())
    ColumnWidths.Items.resize(static_cast<std::size_t>(MaxCol + 1), -1);
}

// Widths move with their columns. Regions and merged areas are bound to positions and stay where
// they are.
void TQXFormattedSheetReport::ExchangeColumns(std::int32_t c1, std::int32_t c2) {
  TQXSheetReport::ExchangeColumns(c1, c2);
  auto& w = ColumnWidths.Items;
  if (c1 >= 0 && c2 >= 0 && static_cast<std::size_t>(c1) < w.size() && static_cast<std::size_t>(c2) < w.size())
    std::swap(w[static_cast<std::size_t>(c1)], w[static_cast<std::size_t>(c2)]);
}

std::string TQXFormattedSheetReport::FormattedImage() const {
  // The three counts are stored in 16 bits, so the limits are checked before the first byte is
  // written; a larger list would otherwise be stored with a wrong count.
  if (ColumnWidths.Items.size() > 0xFFFF || CellsProperties.Count() > kMaxReportRegions ||
      MergedCells.Items.size() > static_cast<std::size_t>(kMaxReportRegions))
    RaiseQXError("WriteToBuffer", this, "", "", kMsgRangeCheck);
  // The order is charset, title, widths, regions, default look, merged areas. ReadFromBuffer takes
  // them in the same order, and the image has no tags that would let a reader find its place
  // again.
  std::string out;
  PutStr(out, StringKind, HTMLCharset);
  PutStr(out, StringKind, HTMLTitle);
  ColumnWidths.WriteToBuffer(out);
  CellsProperties.WriteToBuffer(out);
  DefaultCellProperty->WriteToBuffer(out);
  MergedCells.WriteToBuffer(out);
  return out;
}

std::int64_t TQXFormattedSheetReport::GetStreamSize() const {
  // Measures the tail by building it, so the size always agrees with WriteToBuffer. Each call
  // therefore costs a full encoding of the looks.
  return TQXSheetReport::GetStreamSize() + static_cast<std::int64_t>(FormattedImage().size());
}

// The caller must provide at least GetStreamSize() bytes at p; no length is passed and none is
// checked. The tail starts right after the n bytes of the base report.
std::int64_t TQXFormattedSheetReport::WriteToBuffer(void* p) const {
  std::int64_t n = TQXSheetReport::WriteToBuffer(p);
  std::string tail = FormattedImage();
  std::memcpy(static_cast<std::uint8_t*>(p) + n, tail.data(), tail.size());
  return n + static_cast<std::int64_t>(tail.size());
}

std::int64_t TQXFormattedSheetReport::ReadFromBuffer(const void* p, std::int64_t available) {
  std::int64_t n = TQXSheetReport::ReadFromBuffer(p, available);
  const auto* start = static_cast<const std::uint8_t*>(p) + n;
  // The tail begins where the base report stopped, so the reader gets only the bytes left after
  // those n.
  TQXByteReader in(start, static_cast<std::size_t>(available - n), "ReadFromBuffer", this, "Report image is truncated");
  // All parts of the tail are read into locals and stored only after the last one succeeded, so a
  // bad tail does not leave the looks half replaced.
  std::string charset = ReadImageString(in, StringKind);
  std::string title = ReadImageString(in, StringKind);
  TQXReportWidths widths;
  widths.ReadFromBuffer(in);
  TQXSheetReportCellsProperties regions(this);
  regions.ReadFromBuffer(in);
  auto look = CreateCellProperty();
  look->ReadFromBuffer(in);
  TQXSheetReportMergedCells merged;
  merged.ReadFromBuffer(in);
  HTMLCharset = charset;
  HTMLTitle = title;
  ColumnWidths.Items = std::move(widths.Items);
  // An image may list fewer widths than the sheet has columns; the missing ones are filled with -1
  // so that the list covers the grid.
  if (ColumnWidths.Items.size() < static_cast<std::size_t>(std::max(MaxCol + 1, 0)))
    ColumnWidths.Items.resize(static_cast<std::size_t>(MaxCol + 1), -1);
  CellsProperties.Clear();
  // Regions are added in their stored order, since the order decides which one wins where they
  // overlap.
  for (int i = 0; i < regions.Count(); ++i) {
    const auto& r = regions.Item(i);
    CellsProperties.Add(r.CellProperty, r.FirstRow, r.FirstCol, r.LastRow, r.LastCol);
  }
  DefaultCellProperty->Assign(*look);
  MergedCells.Items = std::move(merged.Items);
  // Position counts from the start of the tail, so n is added to give the length of the whole
  // image.
  return n + static_cast<std::int64_t>(in.Position());
}

// Null clears the report, and a source that is not a formatted report leaves it unchanged.
// Otherwise the copy goes through the binary image, so a new field is copied only once
// WriteToBuffer and ReadFromBuffer carry it.
void TQXFormattedSheetReport::Assign(const TQXMemorySheet* source) {
  if (!source) {
    ClearAll();
    return;
  }
  const auto* report = dynamic_cast<const TQXFormattedSheetReport*>(source);
  if (!report) return;
  std::string image(static_cast<std::size_t>(report->GetStreamSize()), '\0');
  std::int64_t n = report->WriteToBuffer(image.data());
  ReadFromBuffer(image.data(), n);
}

// Only HTML and XLS have formatted writers. Other codes go to the base class and return before the
// settings step below.
std::unique_ptr<TQXSheetReportReadWriter> TQXFormattedSheetReport::CreateReadWriter(std::uint8_t code) {
  std::unique_ptr<TQXSheetReportReadWriter> w;
  if (code == qsrHTML) w = std::make_unique<TQXFormattedSheetReportHTMLReadWriter>(this);
  else if (code == qsrXLS) w = std::make_unique<TQXFormattedSheetReportXLSReadWriter>(this);
  else return TQXSheetReport::CreateReadWriter(code);
  ApplyWriterSettings(*w);
  return w;
}

void TQXFormattedSheetReport::ApplyWriterSettings(TQXSheetReportReadWriter& writer) const {
  TQXSheetReport::ApplyWriterSettings(writer);
  if (auto* html = dynamic_cast<TQXFormattedSheetReportHTMLReadWriter*>(&writer)) html->Charset = HTMLCharset;
  if (auto* xls = dynamic_cast<TQXSheetReportXLSReadWriter*>(&writer)) {
    // This sets the font that BeginFonts starts each listed font from, so it has to be in place
    // before the workbook is written.
    TQXFont& font = xls->Internal().DefaultFont;
    DefaultCellProperty->Font->AssignToFont(font);
  }
}

}  // namespace qx
