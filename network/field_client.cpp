// The remote field clients' common base (field_client.h).
#include "network/field_client.h"

#include "network/table_client.h"
#include "tables/datasets/messages.h"

namespace qx {

void TQXFieldClient::RaiseError(const char* method, const std::string& msg) const {
  RaiseErrorFmt(method, msg, {});
  __builtin_unreachable();
}

void TQXFieldClient::RaiseErrorFmt(const char* method, const std::string& fmt, const TQXArgs& args) const {
  // The table stays open: a refused value leaves the record being edited
  // as it was, to be corrected and posted.
  if (!TableClient) RaiseQXError(method, this, "", "", fmt, args);
  RaiseQXError(method, this, TableClient->GetLocation(), TableClient->GetTableName(), fmt, args);
}

void TQXFieldClient::ReadFromBuffer(const TQXNWViewValue& /*value*/) {}

void TQXFieldClient::StoreValue(const TVariant& value) {
  Value = value;
  EmptyFlag = value.IsEmpty();
}

void TQXFieldClient::EmptyValue() { StoreValue(TVariant::Null()); }

void TQXFieldClient::Changed() {
  if (OnChange) OnChange();
}

TVariant TQXFieldClient::GetAsVariant() { return FieldKind == qfkUnknown ? TVariant() : Value; }

void TQXFieldClient::SetAsVariant(const TVariant& /*value*/) {}

void TQXFieldClient::UpdateTextLength() {
  if (FieldType == qftWideString)
    MaxLength = static_cast<std::uint16_t>((DataSize + 1) / 2);
  else
    MaxLength = DataSize;
}

bool TQXFieldClient::CheckClient(const char* operation) {
  if (ClientGuard) return false;
  if (!TableClient) {
    ClientGuard = true;
    RaiseError(operation, dsmsg::kTableUnknown);
  }
  return CheckClientObject(*this, operation, TableClient->GetClient(), ClientGuard, LocalOnly);
}

bool TQXFieldClient::FieldCheck(bool requireActive) {
  static constexpr const char* M = "FieldCheck";
  if (!CheckClient(M)) return false;
  if (FieldKind == qfkUnknown) RaiseError(M, dsmsg::kFieldKindUnknown);
  if (FieldType == qftUnknown) RaiseError(M, dsmsg::kFieldTypeUnknown);
  if (Name().empty()) RaiseError(M, dsmsg::kFieldNameUnknown);
  if (requireActive && !TableClient->GetActive()) RaiseError(M, dsmsg::kNotActive);
  return true;
}

bool TQXFieldClient::CanModify() const {
  if (ReadOnly && TableClient && TableClient->GetState() != qdsSetKey) return false;
  if (OnCanModify) {
    bool allow = false;
    OnCanModify(allow);
    return allow;
  }
  return true;
}

void TQXFieldClient::CheckModify(const char* operation) {
  if (!FieldCheck(true)) return;
  if (!CanModify()) RaiseError(operation, dsmsg::kReadOnlyField);
}

bool TQXDataFieldClient::FieldCheck(bool /*requireActive*/) {
  if (!TQXFieldClient::FieldCheck(true)) return false;
  if (FieldNo < 0) RaiseError("FieldCheck", dsmsg::kFieldUnknown);
  return true;
}

}  // namespace qx
