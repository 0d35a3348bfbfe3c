// What the orders client's dialogs and the orders module both refuse of
// the dates a package's delivery or a meeting names, with the one text
// each refusal shows (UTF-8): the client's dialog refuses before it sends,
// the module refuses what another client sends.
#pragma once

namespace qx::orders {

// A delivery whose ordering ends before now: its date is before today, or
// it is today and the order end time of day has passed.
inline constexpr char kOrderTimePassed[] = "Время истекло!..";
// A meeting on a day before today.
inline constexpr char kBadMeetingDate[] = "Дата указана некорректно!..";

}  // namespace qx::orders
