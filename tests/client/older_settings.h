// The settings record as an older build of the client left it: its ports
// in Word fields (which keep 65535 for their 0, and so took no port above
// 65534), the first port 5000, the second 65534, the proxy's port cleared
// again after one was stored, as the older dialog cleared it.
#pragma once

#include <string>

#include "client/local_schema.h"
#include "components/database.h"
#include "components/table.h"
#include "platform/components.h"

namespace qx::client::test_support {

inline void MakeOlderSettingsRecord(const std::string& dir, const std::string& password) {
  using namespace components;
  platform::TDataModule module(nullptr);
  auto* db = new TQXComDataBase(&module);
  db->SetCodePage(qcpWindows1251);
  db->SetLocation(dir);
  db->SetPassword(password);
  TQXTableDef* def = db->AddTableDef("T001");
  for (const TSchemaField& f : FileTablesSchema()[1].Fields) {
    const bool port = f.Name == "SVR_PRT" || f.Name == "SVR_PRT1" || f.Name == "PRX_PRT";
    def->Fields.Add(f.Name, port ? qftWord : f.Type, f.Size, true, false, 0);
  }
  db->CreateDataBase(0);
  auto* settings = new TQXComTable(&module);
  settings->SetDataBase(db);
  settings->SetTableName("T001");
  settings->Open();
  auto set = [&](const char* name, const platform::TVariant& value) {
    settings->SetFieldAsVariant(settings->FieldIndexByName(name), value);
  };
  settings->Append(false);
  set("SVR_NM", platform::TVariant("old1.example.net"));
  set("SVR_PRT", platform::TVariant(5000));
  set("SVR_NM1", platform::TVariant("old2.example.net"));
  set("SVR_PRT1", platform::TVariant(65534));
  set("PRX_TP", platform::TVariant(0));
  set("PRX_NM", platform::TVariant("proxy.example.net"));
  set("PRX_PRT", platform::TVariant(3128));
  set("RATE_ID", platform::TVariant(4));
  settings->Post();
  settings->Edit(false);
  set("PRX_PRT", platform::TVariant());
  settings->Post();
  settings->Close();
}

}  // namespace qx::client::test_support
