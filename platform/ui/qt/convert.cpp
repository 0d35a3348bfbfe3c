#include "platform/ui/qt/convert.h"

#include <QFontDatabase>
#include <QRawFont>
#include <QtEndian>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "platform/codepage.h"
#include "platform/ui/graphics.h"

namespace qx::platform {

namespace {

// Where Debian's fonts-wine puts Wine's free faces. Its Tahoma has the
// metrics the windows' designed widths were made for; fontconfig does not
// list that folder, so the faces are registered with the toolkit at the
// first font made.
constexpr const char* kWineFontFolder = "/usr/share/wine/fonts";
constexpr const char* kDesignFace = "Tahoma";

bool DesignFaceInstalled() {
  static const bool installed = [] {
    for (const char* file : {"tahoma.ttf", "tahomabd.ttf"})
      QFontDatabase::addApplicationFont(QString::fromUtf8(kWineFontFolder) + '/' + QString::fromUtf8(file));
    return QFontDatabase::hasFamily(QString::fromUtf8(kDesignFace));
  }();
  return installed;
}

// The pixel sizes a face carries hand-drawn bitmaps for (its embedded
// strikes), read from its bitmap location table.
std::set<int> BitmapStrikes(const QRawFont& face) {
  std::set<int> sizes;
  const QByteArray table = face.fontTable("EBLC");
  const auto* data = reinterpret_cast<const uchar*>(table.constData());
  const qsizetype size = table.size();
  if (size < 8) return sizes;
  const quint32 count = qFromBigEndian<quint32>(data + 4);
  // Each strike's record is 48 bytes; its vertical pixel size is byte 45.
  for (quint32 i = 0; i < count && 8 + 48 * (i + 1) <= static_cast<quint64>(size); ++i)
    sizes.insert(data[8 + 48 * i + 45]);
  return sizes;
}

// Whether the face has a bitmap strike for the font's weight and size.
bool DrawnFromStrike(const QFont& font) {
  static std::map<std::pair<QString, bool>, std::set<int>> strikes;
  const auto key = std::make_pair(font.family(), font.bold());
  auto it = strikes.find(key);
  if (it == strikes.end()) it = strikes.emplace(key, BitmapStrikes(QRawFont::fromFont(font))).first;
  return it->second.count(font.pixelSize()) != 0;
}

}  // namespace

std::string MapFontName(const std::string& faceName) {
  std::string lower = AnsiLowerCase(faceName);
  // Tahoma (and the dialog face that stands for it) draws in Wine's Tahoma
  // where it is installed: windows laid out for it then show their texts
  // whole. Without it, DejaVu Sans, which is wider.
  if (lower == "tahoma" || lower == "ms shell dlg 2") return DesignFaceInstalled() ? kDesignFace : "DejaVu Sans";
  struct Face {
    const char* windows;
    const char* installed;
  };
  static const Face kFaces[] = {
      {"ms sans serif", "DejaVu Sans"},     {"microsoft sans serif", "DejaVu Sans"},
      {"ms shell dlg", "DejaVu Sans"},      {"system", "DejaVu Sans"},
      {"arial", "DejaVu Sans"},             {"verdana", "DejaVu Sans"},
      {"segoe ui", "DejaVu Sans"},          {"arial black", "DejaVu Sans"},
      {"times new roman", "DejaVu Serif"},  {"ms serif", "DejaVu Serif"},
      {"georgia", "DejaVu Serif"},          {"courier new", "DejaVu Sans Mono"},
      {"courier", "DejaVu Sans Mono"},      {"lucida console", "DejaVu Sans Mono"},
      {"consolas", "DejaVu Sans Mono"},     {"fixedsys", "DejaVu Sans Mono"},
      {"terminal", "DejaVu Sans Mono"},     {"wingdings", "DejaVu Sans"},
      {"symbol", "DejaVu Sans"},            {"webdings", "DejaVu Sans"},
  };
  for (const Face& f : kFaces)
    if (lower == f.windows) return f.installed;
  // An installed family keeps its name; anything else draws in the default.
  if (!faceName.empty() && QFontDatabase::hasFamily(qt::ToQString(faceName))) return faceName;
  return "DejaVu Sans";
}

namespace qt {

QString ToQString(const std::string& ansi) {
  std::u16string wide = AnsiToWide(ansi);
  return QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size()));
}

std::string FromQString(const QString& text) {
  std::u16string wide(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
  return WideToAnsi(wide);
}

char AnsiCharOf(QChar c) {
  std::uint8_t b = 0;
  if (!WideToByte(c.unicode(), &b)) return 0;
  return static_cast<char>(b);
}

QColor ToQColor(TColor color) {
  TColor rgb = ColorToRGB(color);
  if (color == clNone) return QColor(Qt::transparent);
  return QColor(static_cast<int>(rgb & 0xFF), static_cast<int>((rgb >> 8) & 0xFF), static_cast<int>((rgb >> 16) & 0xFF));
}

TColor FromQColor(const QColor& color) {
  return static_cast<TColor>(color.red()) | static_cast<TColor>(color.green()) << 8 |
         static_cast<TColor>(color.blue()) << 16;
}

QFont ToQFont(const TFont& font) {
  QFont f(ToQString(MapFontName(font.Name())));
  // A negative height is the character height (what Qt's pixel size is);
  // a positive one is the cell height, of which the character takes about
  // four fifths in the fonts used.
  int h = font.Height();
  f.setPixelSize(std::max(1, h < 0 ? -h : h * 4 / 5));
  f.setBold(font.Bold());
  f.setItalic(font.Italic());
  f.setUnderline(font.Underline());
  f.setStrikeOut(font.StrikeOut());
  if (font.Pitch() == fpFixed) f.setFixedPitch(true);
  // Rendering must not depend on hinting settings of the machine.
  f.setHintingPreference(QFont::PreferFullHinting);
  f.setStyleStrategy(QFont::NoSubpixelAntialias);
  // Wine's bold Tahoma carries the regular letters' outlines on bold
  // advances: a bold text drawn from them shows thin letters far apart.
  // At the sizes it carries bitmaps for, those are its bold letters, with
  // their own advances, and the toolkit draws them only without smoothing.
  if (f.bold() && f.family() == QLatin1String(kDesignFace) && DesignFaceInstalled() && DrawnFromStrike(f))
    f.setStyleStrategy(QFont::StyleStrategy(QFont::NoSubpixelAntialias | QFont::NoAntialias));
  return f;
}

int CellHeightOf(const QRawFont& face, int fallback) {
  const int ppem = qRound(face.pixelSize());
  const QByteArray os2 = face.fontTable("OS/2");
  const qreal unitsPerEm = face.unitsPerEm();
  if (ppem <= 0 || os2.size() < 78 || unitsPerEm <= 0) return fallback;
  const auto* metrics = reinterpret_cast<const uchar*>(os2.constData());
  // The system's ascent and descent (usWinAscent, usWinDescent) scaled to
  // the size and rounded to whole pixels.
  int ascent = qRound(qFromBigEndian<quint16>(metrics + 74) * ppem / unitsPerEm);
  int descent = qRound(qFromBigEndian<quint16>(metrics + 76) * ppem / unitsPerEm);
  // The vertical device metrics table gives the exact extents the face's
  // hinting reaches at each size, for a 1:1 aspect ratio (or any ratio).
  const QByteArray vdmx = face.fontTable("VDMX");
  const auto* v = reinterpret_cast<const uchar*>(vdmx.constData());
  const qsizetype size = vdmx.size();
  if (size >= 6) {
    const int ratios = qFromBigEndian<quint16>(v + 4);
    for (int r = 0; r < ratios && 6 + 4 * (r + 1) <= size && 6 + 4 * ratios + 2 * (r + 1) <= size; ++r) {
      const uchar* ratio = v + 6 + 4 * r;
      const bool fits = ratio[1] == 0 || (ratio[1] == 1 && ratio[2] <= 1 && ratio[3] >= 1);
      if (!fits) continue;
      const int group = qFromBigEndian<quint16>(v + 6 + 4 * ratios + 2 * r);
      if (group + 4 > size) break;
      const int records = qFromBigEndian<quint16>(v + group);
      for (int i = 0; i < records && group + 4 + 6 * (i + 1) <= size; ++i) {
        const uchar* rec = v + group + 4 + 6 * i;
        if (qFromBigEndian<quint16>(rec) != ppem) continue;
        ascent = qFromBigEndian<qint16>(rec + 2);
        descent = -qFromBigEndian<qint16>(rec + 4);
        break;
      }
      break;
    }
  }
  return ascent + descent > 0 ? ascent + descent : fallback;
}

QString StandInFamily(const QFont& font, char16_t c) {
  // Wine's Tahoma draws the numero sign as an N with a speck beside it, no
  // wider than a letter: titles such as "No. of the maker" become
  // unreadable. DejaVu Sans has a proper one.
  constexpr char16_t kNumeroSign = 0x2116;
  if (c == kNumeroSign && font.family() == QLatin1String(kDesignFace)) return QStringLiteral("DejaVu Sans");
  return {};
}

bool IsSymbolFace(const TFont& font) {
  return font.Charset() == SYMBOL_CHARSET || AnsiLowerCase(font.Name()) == "wingdings";
}

QString SymbolText(const TFont& font, const QString& text) {
  if (!IsSymbolFace(font)) return text;
  // The symbol characters the windows use, by their code in the face.
  struct Symbol {
    char16_t code;
    char16_t shown;
  };
  static const Symbol kWingdings[] = {
      {0x28, 0x260E},  // telephone
      {0x29, 0x2706},  // telephone in a circle
      {0x6C, 0x25CF},  // black circle
      {0x6E, 0x25A0},  // black square
      {0x9F, 0x2022},  // bullet
      {0xA1, 0x25CB},  // white circle
      {0xA8, 0x25FB},  // white square
      {0xFB, 0x2717},  // ballot x
      {0xFC, 0x2714},  // check mark
      {0xFD, 0x2612},  // ballot box with x
      {0xFE, 0x2611},  // ballot box with check
  };
  QString out;
  for (QChar c : text) {
    // The face's code is the ANSI byte the text holds.
    char16_t code = static_cast<unsigned char>(AnsiCharOf(c));
    auto hit = std::find_if(std::begin(kWingdings), std::end(kWingdings), [&](const Symbol& s) { return s.code == code; });
    out += hit != std::end(kWingdings) ? QChar(hit->shown) : c;
  }
  return out;
}

TShiftState ShiftOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
  TShiftState s = 0;
  if (modifiers & Qt::ShiftModifier) s |= ssShift;
  if (modifiers & Qt::ControlModifier) s |= ssCtrl;
  if (modifiers & Qt::AltModifier) s |= ssAlt;
  if (buttons & Qt::LeftButton) s |= ssLeft;
  if (buttons & Qt::RightButton) s |= ssRight;
  if (buttons & Qt::MiddleButton) s |= ssMiddle;
  return s;
}

std::uint16_t KeyCodeOf(int key, Qt::KeyboardModifiers modifiers) {
  bool keypad = (modifiers & Qt::KeypadModifier) != 0;
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<std::uint16_t>('A' + (key - Qt::Key_A));
  if (key >= Qt::Key_0 && key <= Qt::Key_9)
    return static_cast<std::uint16_t>((keypad ? int{VK_NUMPAD0} : int{'0'}) + (key - Qt::Key_0));
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return static_cast<std::uint16_t>(VK_F1 + (key - Qt::Key_F1));
  // Letters of other layouts arrive as their Unicode code: the key that
  // holds them is unknown, so they carry no key code but their character.
  switch (key) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Clear: return VK_CLEAR;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Pause: return VK_PAUSE;
    case Qt::Key_CapsLock: return VK_CAPITAL;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Print: return VK_SNAPSHOT;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Help: return VK_HELP;
    case Qt::Key_Menu: return VK_APPS;
    case Qt::Key_NumLock: return VK_NUMLOCK;
    case Qt::Key_ScrollLock: return VK_SCROLL;
    case Qt::Key_Asterisk: return keypad ? std::uint16_t{VK_MULTIPLY} : std::uint16_t{'8'};
    case Qt::Key_Plus: return keypad ? VK_ADD : VK_OEM_PLUS;
    case Qt::Key_Minus: return keypad ? VK_SUBTRACT : VK_OEM_MINUS;
    case Qt::Key_Slash: return keypad ? VK_DIVIDE : VK_OEM_2;
    case Qt::Key_Period: return keypad ? VK_DECIMAL : VK_OEM_PERIOD;
    case Qt::Key_Comma: return VK_OEM_COMMA;
    case Qt::Key_Semicolon:
    case Qt::Key_Colon: return VK_OEM_1;
    case Qt::Key_Equal: return VK_OEM_PLUS;
    case Qt::Key_Question: return VK_OEM_2;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde: return VK_OEM_3;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft: return VK_OEM_4;
    case Qt::Key_Backslash:
    case Qt::Key_Bar: return VK_OEM_5;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight: return VK_OEM_6;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl: return VK_OEM_7;
    default: return 0;
  }
}

Qt::CursorShape CursorShapeOf(TCursor cursor) {
  switch (cursor) {
    case crNone: return Qt::BlankCursor;
    case crCross: return Qt::CrossCursor;
    case crIBeam: return Qt::IBeamCursor;
    case crSizeNESW: return Qt::SizeBDiagCursor;
    case crSizeNS: return Qt::SizeVerCursor;
    case crSizeNWSE: return Qt::SizeFDiagCursor;
    case crSizeWE: return Qt::SizeHorCursor;
    case crUpArrow: return Qt::UpArrowCursor;
    case crHourGlass:
    case crSQLWait: return Qt::WaitCursor;
    case crDrag:
    case crMultiDrag: return Qt::DragCopyCursor;
    case crNoDrop:
    case crNo: return Qt::ForbiddenCursor;
    case crHSplit: return Qt::SplitHCursor;
    case crVSplit: return Qt::SplitVCursor;
    case crAppStart: return Qt::BusyCursor;
    case crHelp: return Qt::WhatsThisCursor;
    case crHandPoint: return Qt::PointingHandCursor;
    case crSizeAll: return Qt::SizeAllCursor;
    default: return Qt::ArrowCursor;
  }
}

}  // namespace qt
}  // namespace qx::platform
