// Deployment settings: what one installation of the client is given and
// what must not live in the program's source: the local database's
// password, the data client's user and password, the data server endpoints,
// the distributor's site and contact telephone. They are kept in a file of
// their own in the program folder, "deployment.ini" (section Deployment),
// apart from the user's settings file so that it can be handed out and
// protected on its own: when the client writes it, only its owner may read
// it (mode 0600), and it is replaced whole like every settings file.
//
// Passwords are never logged or shown: Describe masks them, and nothing
// else in the client prints this object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qx::client {

inline constexpr const char* kDeploymentFileName = "deployment.ini";

struct TDeploymentSettings {
  std::string LocalDatabasePassword;
  std::string DataClientUser;
  std::string DataClientPassword;
  // The data server's connection hello (32 hexadecimal digits) and the
  // value its login answers a refusal with; the hello is masked like a
  // password.
  std::string Hello;
  std::int32_t RefusalValue = 0;
  // "host:port" of each data server, tried in order.
  std::vector<std::string> Endpoints;
  std::string Site;
  std::string ContactPhone;
  // The distributor's e-mail address, shown in the about box.
  std::string EMail;
  // The locale the client formats numbers, dates and amounts by (a name
  // platform::NamedFormatSettings knows). The default names no currency:
  // the client shows hryvnia and euro amounts side by side, each under a
  // title or beside a text that names its currency.
  std::string Locale = kDefaultLocale;

  static constexpr const char* kDefaultLocale = "ru-UA";

  // Reads fileName; false when it does not exist. Raises
  // platform::EIniFileError when it is unreadable or malformed (a locale
  // it does not know among them).
  bool Load(const std::string& fileName);
  // Writes fileName whole, readable by its owner alone, keeping its keys
  // this object does not know; false when it could not be written or the
  // existing file cannot be read (it is then left as it is).
  bool Save(const std::string& fileName) const;
  // One line per setting for diagnostics, passwords masked.
  std::string Describe() const;
  // Makes Locale the process's format settings; the time zone stays as it
  // was.
  void ApplyLocale() const;
};

}  // namespace qx::client
