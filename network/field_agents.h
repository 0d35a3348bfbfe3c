// The field agents: the server's end of the remote field clients. Each agent
// class is the local field class of its family (stored, calculated or
// lookup) with one addition, the answer to the field method codes: the
// objects manager creates an agent by its class name, and every field
// method request addressed to the agent's handle reaches ProcessRequest,
// which reads the request's items, applies the operation to the agent as a
// local field of a server table, and leaves the reply in the analyser.
//
// A request is answered in steps: the codes every field knows (definition,
// binding, defaults), then those of the stored fields, then those of the
// family. A step that answers a code prepares exactly one reply; the
// families of plain numbers (cardinal, integer, float) prepare none for a
// code no step knows, and the server then answers it with its own error,
// so that every request still gets exactly one final reply. Every other
// family answers an unknown code with the empty reply.
//
// A handle that a request carries (a table, another field) is looked up by
// class before it is used (TQXObjectsManager::GetObjectAs): a handle of
// another kind of object is refused, never cast on trust.
#pragma once

#include <cstdint>
#include <string>

#include "network/server_managers.h"
#include "tables/datasets/calculated_fields.h"
#include "tables/datasets/data_fields.h"
#include "tables/datasets/lookup_field.h"

namespace qx {

// The family steps an agent runs after the common ones.
enum class TQXFieldAgentKind : std::uint8_t {
  kCardinal,
  kInteger,
  kFloat,
  kTimeStamp,
  kBoolean,
  kCurrency,
  kGUID,
  kLongString,
  kWideString,
  kLongMemo,
  kWideMemo,
  kFixedBytes,
  kVarBytes,
  kCalculated,
  kLookup,
};

template <class Field, TQXFieldAgentKind Kind>
class TQXFieldAgent : public Field, public TQXObjectReferrer {
 public:
  // The field's own creation, then Owner := the agent: the table agent
  // reaches the agents of its views through Owner when it writes a record
  // image. Memo and var-bytes values are never in that image, so those
  // agents keep the field's creation.
  void Create(int handle) override;
  std::string GetDescription() const override { return {}; }
  // analyser is the connection's TQXMessageAnalyser, manager its
  // TQXObjectsManager (the server passes nothing else).
  void ProcessRequest(void* analyser, void* manager) override;
  // A table or field of the connection that is about to be freed is let
  // go: the agent never reaches it afterwards.
  void ForgetObject(const TQXObject& gone) override;
};

class TQXByteDataFieldAgent final : public TQXFieldAgent<TQXByteDataField, TQXFieldAgentKind::kCardinal> {};
class TQXWordDataFieldAgent final : public TQXFieldAgent<TQXWordDataField, TQXFieldAgentKind::kCardinal> {};
class TQXLongWordDataFieldAgent final : public TQXFieldAgent<TQXLongWordDataField, TQXFieldAgentKind::kCardinal> {};
class TQXUInt64DataFieldAgent final : public TQXFieldAgent<TQXUInt64DataField, TQXFieldAgentKind::kCardinal> {};
class TQXShortIntDataFieldAgent final : public TQXFieldAgent<TQXShortIntDataField, TQXFieldAgentKind::kInteger> {};
class TQXSmallIntDataFieldAgent final : public TQXFieldAgent<TQXSmallIntDataField, TQXFieldAgentKind::kInteger> {};
class TQXLongIntDataFieldAgent final : public TQXFieldAgent<TQXLongIntDataField, TQXFieldAgentKind::kInteger> {};
class TQXInt64DataFieldAgent final : public TQXFieldAgent<TQXInt64DataField, TQXFieldAgentKind::kInteger> {};
class TQXAutoInc64DataFieldAgent final : public TQXFieldAgent<TQXAutoInc64DataField, TQXFieldAgentKind::kInteger> {};
class TQXAutoInc32DataFieldAgent final : public TQXFieldAgent<TQXAutoInc32DataField, TQXFieldAgentKind::kInteger> {};
class TQXAutoInc16DataFieldAgent final : public TQXFieldAgent<TQXAutoInc16DataField, TQXFieldAgentKind::kInteger> {};
class TQXAutoInc8DataFieldAgent final : public TQXFieldAgent<TQXAutoInc8DataField, TQXFieldAgentKind::kInteger> {};
class TQXSingleDataFieldAgent final : public TQXFieldAgent<TQXSingleDataField, TQXFieldAgentKind::kFloat> {};
class TQXReal48DataFieldAgent final : public TQXFieldAgent<TQXReal48DataField, TQXFieldAgentKind::kFloat> {};
class TQXCompDataFieldAgent final : public TQXFieldAgent<TQXCompDataField, TQXFieldAgentKind::kFloat> {};
class TQXDoubleDataFieldAgent final : public TQXFieldAgent<TQXDoubleDataField, TQXFieldAgentKind::kFloat> {};
class TQXExtendedDataFieldAgent final : public TQXFieldAgent<TQXExtendedDataField, TQXFieldAgentKind::kFloat> {};
class TQXDateDataFieldAgent final : public TQXFieldAgent<TQXDateDataField, TQXFieldAgentKind::kTimeStamp> {};
class TQXSmallTimeDataFieldAgent final : public TQXFieldAgent<TQXSmallTimeDataField, TQXFieldAgentKind::kTimeStamp> {};
class TQXTimeDataFieldAgent final : public TQXFieldAgent<TQXTimeDataField, TQXFieldAgentKind::kTimeStamp> {};
class TQXDateTimeDataFieldAgent final : public TQXFieldAgent<TQXDateTimeDataField, TQXFieldAgentKind::kTimeStamp> {};
class TQXSmallDateTimeDataFieldAgent final
    : public TQXFieldAgent<TQXSmallDateTimeDataField, TQXFieldAgentKind::kTimeStamp> {};
class TQXBooleanDataFieldAgent final : public TQXFieldAgent<TQXBooleanDataField, TQXFieldAgentKind::kBoolean> {};
class TQXCurrencyDataFieldAgent final : public TQXFieldAgent<TQXCurrencyDataField, TQXFieldAgentKind::kCurrency> {};
class TQXGUIDDataFieldAgent final : public TQXFieldAgent<TQXGUIDDataField, TQXFieldAgentKind::kGUID> {};
class TQXLongStringDataFieldAgent final : public TQXFieldAgent<TQXLongStringDataField, TQXFieldAgentKind::kLongString> {
};
class TQXWideStringDataFieldAgent final : public TQXFieldAgent<TQXWideStringDataField, TQXFieldAgentKind::kWideString> {
};
class TQXLongMemoDataFieldAgent final : public TQXFieldAgent<TQXLongMemoDataField, TQXFieldAgentKind::kLongMemo> {};
class TQXWideMemoDataFieldAgent final : public TQXFieldAgent<TQXWideMemoDataField, TQXFieldAgentKind::kWideMemo> {};
class TQXBytesDataFieldAgent final : public TQXFieldAgent<TQXBytesDataField, TQXFieldAgentKind::kFixedBytes> {};
class TQXVarBytesDataFieldAgent final : public TQXFieldAgent<TQXVarBytesDataField, TQXFieldAgentKind::kVarBytes> {};
class TQXIntegerCalculatedFieldAgent final
    : public TQXFieldAgent<TQXIntegerCalculatedField, TQXFieldAgentKind::kCalculated> {};
class TQXFloatCalculatedFieldAgent final
    : public TQXFieldAgent<TQXFloatCalculatedField, TQXFieldAgentKind::kCalculated> {};
class TQXBooleanCalculatedFieldAgent final
    : public TQXFieldAgent<TQXBooleanCalculatedField, TQXFieldAgentKind::kCalculated> {};
class TQXDateTimeCalculatedFieldAgent final
    : public TQXFieldAgent<TQXDateTimeCalculatedField, TQXFieldAgentKind::kCalculated> {};
class TQXCurrencyCalculatedFieldAgent final
    : public TQXFieldAgent<TQXCurrencyCalculatedField, TQXFieldAgentKind::kCalculated> {};
class TQXStringCalculatedFieldAgent final
    : public TQXFieldAgent<TQXStringCalculatedField, TQXFieldAgentKind::kCalculated> {};
class TQXLookupFieldAgent final : public TQXFieldAgent<TQXLookupField, TQXFieldAgentKind::kLookup> {};

// Registers the 38 agent classes by name (RegisterServerClasses calls it).
void RegisterFieldAgentClasses();

}  // namespace qx
