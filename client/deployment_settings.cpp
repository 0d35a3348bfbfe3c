/*
 * Moves one installation's settings between the Deployment section of an ini file and the fields
 * of the settings object. Load and Save spell the same key names separately, so a key renamed in
 * one must be renamed in the other. The endpoint list is one semicolon-separated value in the
 * file. Loading does not change the process's formats; that takes a call of ApplyLocale.
 */
#include "client/deployment_settings.h"

#include <charconv>

#include "platform/file_permissions.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/named_locales.h"

namespace qx::client {
namespace {

constexpr const char* kSection = "Deployment";

// Drops empty pieces and trims nothing. In "a:1;;b:2" the pieces run 0-3, 4-4 (skipped) and 5-8,
// where find fails and end is held at the size; start then becomes 9 and the loop ends.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(';', start), text.size());
    if (end > start) items.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return items;
}

// Undoes SplitList as long as no item is empty or holds a semicolon.
std::string JoinList(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ";") + item;
  return text;
}

}  // namespace

bool TDeploymentSettings::Load(const std::string& fileName) {
  platform::TIniFile ini(fileName);
  if (!ini.Load()) return false;
  LocalDatabasePassword = ini.ReadString(kSection, "LocalDatabasePassword");
  DataClientUser = ini.ReadString(kSection, "DataClientUser");
  DataClientPassword = ini.ReadString(kSection, "DataClientPassword");
  Hello = ini.ReadString(kSection, "Hello");
  const std::string refusal = ini.ReadString(kSection, "RefusalValue", "0");
  std::int32_t value = 0;
  // The whole value must be one number: "12x" stops early, while "+5" or a number past 32 bits
  // gives an error. The fields read above keep their new values when this throws.
  const auto [end, error] = std::from_chars(refusal.data(), refusal.data() + refusal.size(), value);
  if (error != std::errc() || end != refusal.data() + refusal.size())
    throw platform::EIniFileError(fileName + ": RefusalValue is no 32-bit integer");
  RefusalValue = value;
  Endpoints = SplitList(ini.ReadString(kSection, "Endpoints"));
  Site = ini.ReadString(kSection, "Site");
  ContactPhone = ini.ReadString(kSection, "ContactPhone");
  EMail = ini.ReadString(kSection, "EMail");
  Locale = ini.ReadString(kSection, "Locale", kDefaultLocale);
  platform::TFormatSettings known;
  if (!platform::NamedFormatSettings(Locale, known))
    throw platform::EIniFileError(fileName + ": Locale \"" + Locale + "\" is not a known locale (ru-UA, ru-RU)");
  return true;
}

bool TDeploymentSettings::Save(const std::string& fileName) const {
  // Keys of the file this object does not know stay.
  platform::TIniFile ini(fileName);
  // A missing file is no failure: the result is ignored and the keys are simply added.
  try {
    ini.Load();
  } catch (const platform::EIniFileError&) {
    // A file that cannot be read is left for the person fixing it.
    return false;
  }
  ini.WriteString(kSection, "LocalDatabasePassword", LocalDatabasePassword);
  ini.WriteString(kSection, "DataClientUser", DataClientUser);
  ini.WriteString(kSection, "DataClientPassword", DataClientPassword);
  ini.WriteString(kSection, "Hello", Hello);
  ini.WriteString(kSection, "RefusalValue", std::to_string(RefusalValue));
  ini.WriteString(kSection, "Endpoints", JoinList(Endpoints));
  ini.WriteString(kSection, "Site", Site);
  ini.WriteString(kSection, "ContactPhone", ContactPhone);
  ini.WriteString(kSection, "EMail", EMail);
  ini.WriteString(kSection, "Locale", Locale);
  const std::string text = ini.Text();
  // The chain stops at the first failing step, so Commit is reached only after a full write.
  platform::ReplacingFile file;
  // The mode is set before the file has its name, so nobody ever finds the
  // secrets under a wider mode.
  return file.Open(fileName) && platform::RestrictFileHandleToOwner(file.Handle()) &&
         file.Write(text.data(), static_cast<std::int64_t>(text.size())) && file.Commit();
}

void TDeploymentSettings::ApplyLocale() const {
  platform::TFormatSettings settings;
  // Locale is a public field that need not have passed Load's check, hence the fallback.
  if (!platform::NamedFormatSettings(Locale, settings)) platform::NamedFormatSettings(kDefaultLocale, settings);
  // Must come before the assignment below, which overwrites the old zone.
  settings.TimeZone = platform::FormatSettings().TimeZone;
  platform::FormatSettings() = settings;
}

std::string TDeploymentSettings::Describe() const {
  // The mask's length is fixed, so it does not tell how long the value is.
  auto masked = [](const std::string& s) { return s.empty() ? std::string("(none)") : std::string("********"); };
  return "LocalDatabasePassword=" + masked(LocalDatabasePassword) + "\nDataClientUser=" + DataClientUser +
         "\nDataClientPassword=" + masked(DataClientPassword) + "\nHello=" + masked(Hello) +
         "\nRefusalValue=" + std::to_string(RefusalValue) + "\nEndpoints=" + JoinList(Endpoints) +
         "\nSite=" + Site + "\nContactPhone=" + ContactPhone + "\nEMail=" + EMail + "\nLocale=" + Locale + "\n";
}

}  // namespace qx::client
