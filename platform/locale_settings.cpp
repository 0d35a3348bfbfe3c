/*
 * Builds the Russian defaults and keeps the process's settings in one function-local object.
 * Callers change that object through a reference, a reset assigns fresh defaults over it, and the
 * scope guard copies it on entry and puts the copy back on exit.
 */
#include "platform/locale_settings.h"

#include "platform/codepage.h"

namespace qx::platform {

namespace {

TFormatSettings MakeDefaults() {
  TFormatSettings s;
  static const char* const kShortMonths[12] = {"янв", "фев", "мар", "апр", "май", "июн",
                                               "июл", "авг", "сен", "окт", "ноя", "дек"};
  static const char* const kLongMonths[12] = {"Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
                                              "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
  static const char* const kShortDays[7] = {"Вс", "Пн", "Вт", "Ср", "Чт", "Пт", "Сб"};
  static const char* const kLongDays[7] = {"воскресенье", "понедельник", "вторник", "среда",
                                           "четверг",     "пятница",     "суббота"};
  for (int i = 0; i < 12; ++i) {
    // The literals are UTF-8 while the settings hold ANSI text, so each name is converted here,
    // once per set of defaults.
    s.ShortMonthNames[i] = Utf8ToAnsi(kShortMonths[i], CP_WINDOWS_1251);
    s.LongMonthNames[i] = Utf8ToAnsi(kLongMonths[i], CP_WINDOWS_1251);
  }
  for (int i = 0; i < 7; ++i) {
    s.ShortDayNames[i] = Utf8ToAnsi(kShortDays[i], CP_WINDOWS_1251);
    s.LongDayNames[i] = Utf8ToAnsi(kLongDays[i], CP_WINDOWS_1251);
  }
  return s;
}

TFormatSettings& Current() {
  // Built on the first call, so a static initializer elsewhere that asks for settings finds them
  // complete.
  static TFormatSettings settings = MakeDefaults();
  return settings;
}

}  // namespace

TFormatSettings& FormatSettings() { return Current(); }

void ResetFormatSettings() { Current() = MakeDefaults(); }

TFormatSettings DefaultFormatSettings() { return MakeDefaults(); }

ScopedFormatSettings::ScopedFormatSettings() : saved_(Current()) {}

ScopedFormatSettings::ScopedFormatSettings(const TFormatSettings& settings) : saved_(Current()) {
  Current() = settings;
}

// The whole object is put back, so fields changed in place during the scope are undone too.
ScopedFormatSettings::~ScopedFormatSettings() { Current() = saved_; }

}  // namespace qx::platform
