// Toolkit side only: conversions between the platform's values (ANSI text,
// 00BBGGRR colours, font descriptions, rectangles, key codes) and Qt's.
// Never included by a header outside platform/ui/qt/.
#pragma once

#include <QColor>
#include <QFont>
#include <QRawFont>
#include <QRect>
#include <QString>
#include <Qt>

#include <string>

#include "platform/colors.h"
#include "platform/font.h"
#include "platform/ui/types.h"

namespace qx::platform::qt {

// ANSI (the process's code page) <-> Qt text.
QString ToQString(const std::string& ansi);
std::string FromQString(const QString& text);
// One character as the platform types it: the ANSI byte, or 0 when the code
// page has no such character.
char AnsiCharOf(QChar c);

QColor ToQColor(TColor color);
TColor FromQColor(const QColor& color);

// The Qt font that draws a font description: its face mapped to an
// installed family, its height in pixels.
QFont ToQFont(const TFont& font);
// The height of a line of text in a face at its pixel size as the
// platform's text metrics report it: the face's ascent and descent for the
// system (internal leading included), taken from its table of pixel-exact
// extents where it has one for that size; fallback where the face has no
// such figures. The toolkit's own line height may follow the typographic
// figures instead, which can be smaller.
int CellHeightOf(const QRawFont& face, int fallback);
// The family that draws a character in place of the font's face, where
// that face's glyph for it is unreadable at text sizes; empty elsewhere.
QString StandInFamily(const QFont& font, char16_t c);
// Whether the font is a symbol face (Wingdings and the like), whose codes
// stand for pictures rather than letters.
bool IsSymbolFace(const TFont& font);
// Text drawn in a symbol face by the characters such faces show.
QString SymbolText(const TFont& font, const QString& text);

inline QRect ToQRect(const TRect& r) { return QRect(r.Left, r.Top, r.Width(), r.Height()); }
inline TRect FromQRect(const QRect& r) { return Bounds(r.x(), r.y(), r.width(), r.height()); }

TShiftState ShiftOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons = Qt::NoButton);
// The platform key code of a Qt key (0 for none); the numeric keypad keys
// keep their own codes.
std::uint16_t KeyCodeOf(int qtKey, Qt::KeyboardModifiers modifiers);
Qt::CursorShape CursorShapeOf(TCursor cursor);

}  // namespace qx::platform::qt
