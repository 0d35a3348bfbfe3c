// Code-page conversions and case mapping: our stand-in for the Win32 text
// services (MultiByteToWideChar, WideCharToMultiByte, CharUpperBuff,
// CharToOem, CompareString).
//
// An "ANSI" string is a byte string in the process's ANSI code page, which is
// Windows-1251 unless a deployment changes it with SetAnsiCodePage. Wide text
// is UTF-16 in std::u16string. Every single-byte page is handled through a
// 256-entry table built once from glibc iconv, so results never depend on the
// machine's locale.
#pragma once

#include <cstdint>
#include <array>
#include <string>
#include <string_view>

namespace qx::platform {

// Windows code-page numbers of the pages the library uses.
enum : int {
  CP_WINDOWS_1250 = 1250,
  CP_WINDOWS_1251 = 1251,
  CP_WINDOWS_1252 = 1252,
  CP_WINDOWS_1257 = 1257,
  CP_OEM_866 = 866,
  CP_KOI8_R = 20866,
  CP_KOI8_U = 21866,
  CP_ISO_8859_1 = 28591,
  CP_ISO_8859_2 = 28592,
  CP_ISO_8859_4 = 28594,
  CP_UTF8 = 65001,
};

// The process's ANSI code page (a platform setting; 1251 by default).
int AnsiCodePage();
void SetAnsiCodePage(int codePage);
// The OEM code page paired with the ANSI one (866 for Cyrillic).
int OemCodePage();

// True when the code page is one of the single-byte pages above.
bool IsSupportedCodePage(int codePage);

// UTF-16 code unit of byte b in a single-byte page; 0xFFFD for an undefined
// byte. codePage 0 means the ANSI code page.
char16_t ByteToWide(std::uint8_t b, int codePage = 0);
// Byte of a UTF-16 code unit in a single-byte page; returns false (and sets
// *out to defaultChar) when the page has no such character.
bool WideToByte(char16_t w, std::uint8_t* out, int codePage = 0, char defaultChar = '?');

std::u16string AnsiToWide(std::string_view text, int codePage = 0);
// Characters the page cannot hold become defaultChar ('?').
std::string WideToAnsi(std::u16string_view text, int codePage = 0, char defaultChar = '?');

// UTF-8 <-> UTF-16, directly (never through a single-byte page). Invalid
// UTF-8 sequences become U+FFFD; lone surrogates are written as U+FFFD.
std::u16string Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::u16string_view text);
// Convenience for literals in source files (UTF-8) that the library needs as
// ANSI bytes.
std::string Utf8ToAnsi(std::string_view text, int codePage = 0);
std::string AnsiToUtf8(std::string_view text, int codePage = 0);

// Re-encode a byte string from one single-byte page to another.
std::string ConvertCodePage(std::string_view text, int fromPage, int toPage, char defaultChar = '?');

// Case mapping of ANSI bytes (per the ANSI code page) and of UTF-16 text
// (Unicode simple case mapping of the BMP, as CharUpperBuffW does).
char AnsiUpper(char c);
char AnsiLower(char c);
std::string AnsiUpperCase(std::string_view text);
std::string AnsiLowerCase(std::string_view text);
// Two identifiers (names of classes, components, properties, settings) are
// the same when they have the same length and the same bytes in upper case.
bool SameIdent(std::string_view a, std::string_view b);
char16_t WideUpper(char16_t c);
char16_t WideLower(char16_t c);
std::u16string WideUpperCase(std::u16string_view text);
// The UTF-16 code unit of every byte of the ANSI code page, taken in upper
// case first when upperCase is set. Two ANSI texts of the same length
// collate equal (CompareAnsiCollated, case kept) exactly when their bytes
// map to the same units here, so a search can compare stored bytes through
// this table without converting or upper-casing a copy.
std::array<char16_t, 256> AnsiWideUnits(bool upperCase);

// ANSI <-> OEM (CharToOemA / OemToCharA).
std::string AnsiToOem(std::string_view text);
std::string OemToAnsi(std::string_view text);

// The fixed collation that stands in for the user-locale CompareString.
// Order, by primary weight: control characters, blanks and punctuation
// (by code point), digits, Latin letters, Greek, Cyrillic (with Ё right
// after Е and Ґ, Є, І, Ї, Ў in their alphabet places after the letter they
// extend), then everything else by code point. Letters compare
// case-insensitively first; when ignoreCase is false a tie is broken by case,
// lower case first, and then by code unit. Returns -1, 0 or 1.
int CompareWideCollated(std::u16string_view a, std::u16string_view b, bool ignoreCase);
int CompareAnsiCollated(std::string_view a, std::string_view b, bool ignoreCase);

}  // namespace qx::platform
