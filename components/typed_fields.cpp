// The typed field components: each gives the provider its type code and
// reads and writes its Value through the provider's accessor of that type.
// Also the published properties of every field class and their
// registration for form streaming.
#include <algorithm>
#include <cmath>
#include <vector>

#include "components/enum_types.h"
#include "components/field_messages.h"
#include "components/fields.h"
#include "components/table.h"
#include "platform/ui/stdctrls.h"

namespace qx::components {

using platform::TClassBuilder;
using platform::TEnumType;
using platform::TMetaClass;

// ---------------------------------------------------------------------------
// Boolean

TQXBooleanField::TQXBooleanField(TComponent* owner) : TQXCustomField(owner) { provider_->SetType(qftBoolean); }
bool TQXBooleanField::Value() {
  return ReadValue([](TQXProviderField& p) { return p.GetAsBoolean(); });
}
// The lambda holds value by reference, so it is good only while this call runs. The other SetValue
// methods built on WriteValue depend on the same thing.
void TQXBooleanField::SetValue(bool value) {
  WriteValue([&](TQXProviderField& p) { p.SetAsBoolean(value); });
}

// ---------------------------------------------------------------------------
// Character fields

TQXCharacterField::TQXCharacterField(TComponent* owner) : TQXCustomField(owner) {}

// There are two sources for the length: the provider field once linked, and length_ before that.
// CheckDefinition runs ahead of both, so even an unlinked read passes through it.
std::int32_t TQXCharacterField::Length() const {
  CheckDefinition();
  if (GetLinked()) {
    const std::int32_t linked = provider_->GetMaxLength();
    // The linked length wins unless it is 0 while the component has a length of its own. Linked 30
    // with length_ 20 gives 30, linked 0 with length_ 20 falls through to 20, and 0 with 0 gives
    // 0.
    if (linked != 0 || length_ <= 0) return linked;
  }
  return length_;
}

// The accepted range, 0 to 65535, is what the 16-bit cast below can carry; 65536 would turn into 0
// there. The check stands before the linked test, so a bad length is reported even for a stored
// field, where a good one is ignored.
void TQXCharacterField::SetLength(std::int32_t value) {
  if (value < 0 || value > 0xFFFF) FieldError("SetLength", fieldmsg::kLengthRange, {value});
  if (GetLinked()) {
    // A stored field's length is the table's; a calculated one sizes its
    // own buffer.
    if (FieldKind() != qfkCalculated) return;
    // Both copies are written for a calculated field: the provider's sizes the live buffer, and
    // length_ is what ApplyProperties hands over again. The early return above leaves both
    // untouched.
    provider_->SetMaxLength(static_cast<std::uint16_t>(value));
  }
  length_ = value;
}

// While linked the provider's flag is the answer, so sizing_ can differ from what is reported here
// if the provider field was changed by another route.
bool TQXCharacterField::Sizing() const { return GetLinked() ? provider_->GetSizing() : sizing_; }

// sizing_ is kept even while linked, because it is the answer once the field is unlinked and the
// value that ApplyProperties pushes to the provider.
void TQXCharacterField::SetSizing(bool value) {
  if (GetLinked()) provider_->SetSizing(value);
  sizing_ = value;
}

// Size and Length are one value under two names, so this follows the same choice between the
// provider's length and length_.
std::int32_t TQXCharacterField::GetSize() const { return Length(); }

// A character field of length 0 does not count as defined. The base test comes first, so Length,
// with its CheckDefinition call, is not reached when the base already says no.
bool TQXCharacterField::GetDefined() { return TQXCustomField::GetDefined() && Length() > 0; }

// The value goes through the general text conversion instead of a provider accessor of one type,
// so descendants with different type codes can share it.
std::string TQXCharacterField::Value() { return AsString(); }
void TQXCharacterField::SetValue(const std::string& value) { SetAsString(value); }

// Hands the settings held by the component to the provider field. The base class goes first, and
// the character settings are laid on top of what it applied.
void TQXCharacterField::ApplyProperties() {
  TQXCustomField::ApplyProperties();
  provider_->SetSizing(sizing_);
  // Only a calculated field imposes its length; for the other kinds the provider keeps its own.
  // Length 0 means none was given and is not pushed. The cast loses nothing for a length set
  // through SetLength, which keeps it at 65535 or less.
  if (FieldKind() == qfkCalculated && length_ > 0) provider_->SetMaxLength(static_cast<std::uint16_t>(length_));
}

// This class has the same type code as TQXLongStringField. They differ in how the value travels:
// here through the inherited AsString and SetAsString, there through the long string accessors.
TQXStringField::TQXStringField(TComponent* owner) : TQXCharacterField(owner) { provider_->SetType(qftLongString); }

TQXLongStringField::TQXLongStringField(TComponent* owner) : TQXCharacterField(owner) {
  provider_->SetType(qftLongString);
}
// Takes the place of the base class's AsString route, so the text comes straight from the long
// string accessor.
std::string TQXLongStringField::Value() {
  return ReadValue([](TQXProviderField& p) { return p.GetAsLongString(); });
}
void TQXLongStringField::SetValue(const std::string& value) {
  WriteValue([&](TQXProviderField& p) { p.SetAsLongString(value); });
}

// ---------------------------------------------------------------------------
// Date and time

TQXDateTimeField::TQXDateTimeField(TComponent* owner) : TQXCustomField(owner) { provider_->SetType(qftDateTime); }
// Date, Time and their setters are all built on this pair, so the descendants for dates and times
// need no accessors of their own.
TDateTime TQXDateTimeField::Value() {
  return ReadValue([](TQXProviderField& p) { return p.GetAsDateTime(); });
}
void TQXDateTimeField::SetValue(TDateTime value) {
  WriteValue([&](TQXProviderField& p) { p.SetAsDateTime(value); });
}
// A day before 30.12.1899 counts down while its time still counts up
// from midnight, so the day is the value cut toward zero and the time the
// size of what is left.
TDateTime TQXDateTimeField::Date() { return std::trunc(Value()); }
// Replaces the whole value, not just its day: setting 45000.75 stores 45000, and a time held
// before is gone.
void TQXDateTimeField::SetDate(TDateTime value) { SetValue(std::trunc(value)); }
// For -1.25 the cut gives -1 and the rest is -0.25, whose size 0.25 means six in the morning.
// Without fabs the time would come out negative.
TDateTime TQXDateTimeField::Time() {
  // The value is read once, so that the day and the fraction taken from it belong to the same
  // reading.
  const TDateTime value = Value();
  return std::fabs(value - std::trunc(value));
}
// The mirror of SetDate: only the fraction is stored, so 45000.75 becomes 0.75 and the day falls
// back to 0. A date and time together have to be written with SetValue.
void TQXDateTimeField::SetTime(TDateTime value) { SetValue(std::fabs(value - std::trunc(value))); }

// The base constructor has already set qftDateTime by now. The most derived constructor runs last,
// so its type code is the one that stays.
TQXDateField::TQXDateField(TComponent* owner) : TQXDateTimeField(owner) { provider_->SetType(qftDate); }
TQXTimeField::TQXTimeField(TComponent* owner) : TQXDateTimeField(owner) { provider_->SetType(qftTime); }
// Three codes are set in turn here, qftDateTime, qftTime and then qftSmallTime; the last one
// holds.
TQXSmallTimeField::TQXSmallTimeField(TComponent* owner) : TQXTimeField(owner) { provider_->SetType(qftSmallTime); }

// ---------------------------------------------------------------------------
// Numbers

std::uint64_t TQXCardinalField::Value() {
  return ReadValue([](TQXProviderField& p) { return p.GetAsCardinal(); });
}
// Unsigned fields share this 64-bit path, and narrower classes such as TQXWordField convert at
// their own edge.
void TQXCardinalField::SetValue(std::uint64_t value) {
  WriteValue([&](TQXProviderField& p) { p.SetAsCardinal(value); });
}

TQXWordField::TQXWordField(TComponent* owner) : TQXCardinalField(owner) { provider_->SetType(qftWord); }
// The cast keeps the low 16 bits, so a 65537 from the wider accessor would read as 1. Writing has
// no such case, since each 16-bit value fits in 64 bits.
std::uint16_t TQXWordField::Value() { return static_cast<std::uint16_t>(TQXCardinalField::Value()); }
void TQXWordField::SetValue(std::uint16_t value) { TQXCardinalField::SetValue(value); }

TExtended TQXFloatField::Value() {
  return ReadValue([](TQXProviderField& p) { return p.GetAsFloat(); });
}
void TQXFloatField::SetValue(TExtended value) {
  WriteValue([&](TQXProviderField& p) { p.SetAsFloat(value); });
}

TQXDoubleField::TQXDoubleField(TComponent* owner) : TQXFloatField(owner) { provider_->SetType(qftDouble); }
// Where TExtended carries more digits than double, the value is rounded here. Writing goes the
// other way and keeps the double's digits.
double TQXDoubleField::Value() { return static_cast<double>(TQXFloatField::Value()); }
void TQXDoubleField::SetValue(double value) { TQXFloatField::SetValue(value); }

TQXCurrencyField::TQXCurrencyField(TComponent* owner) : TQXNumericField(owner) { provider_->SetType(qftCurrency); }
TCurrencyValue TQXCurrencyField::Value() {
  return ReadValue([](TQXProviderField& p) { return p.GetAsCurrency(); });
}
void TQXCurrencyField::SetValue(TCurrencyValue value) {
  WriteValue([&](TQXProviderField& p) { p.SetAsCurrency(value); });
}
// Follows the same pattern as Sizing: the provider answers while linked, the component's copy
// otherwise.
std::int8_t TQXCurrencyField::Decimals() const { return GetLinked() ? provider_->GetDecimals() : decimals_; }
// The copy is updated in both states, so that ApplyProperties does not later push an outdated
// number of decimals.
void TQXCurrencyField::SetDecimals(std::int8_t value) {
  if (GetLinked()) provider_->SetDecimals(value);
  decimals_ = value;
}
// Unlike the character length, the decimals are pushed without a condition, so 0 is a real setting
// here and not a sign that none was given.
void TQXCurrencyField::ApplyProperties() {
  TQXNumericField::ApplyProperties();
  provider_->SetDecimals(decimals_);
}

TQXGUIDField::TQXGUIDField(TComponent* owner) : TQXCustomField(owner) { provider_->SetType(qftGUID); }
platform::TGUID TQXGUIDField::Value() {
  return ReadValue([](TQXProviderField& p) { return p.GetAsGUID(); });
}

// The concrete integer classes put their type code on top of a width family. The published section
// below follows the same split: DefaultValue and ReadOnly belong to the concrete class, not to the
// family.
TQXShortIntField::TQXShortIntField(TComponent* owner) : TQXTinyIntField(owner) { provider_->SetType(qftShortInt); }
TQXSmallIntField::TQXSmallIntField(TComponent* owner) : TQXCompactIntField(owner) {
  provider_->SetType(qftSmallInt);
}
TQXLongIntField::TQXLongIntField(TComponent* owner) : TQXWideIntField(owner) { provider_->SetType(qftLongInt); }
TQXInt64Field::TQXInt64Field(TComponent* owner) : TQXLargeIntField(owner) { provider_->SetType(qftInt64); }

// ---------------------------------------------------------------------------
// Published properties

namespace {

// The names are matched by position, so the list must keep the order of the enumerators. The
// static inside the function is built on first use, which matters because registration reaches it
// during start-up.
const TEnumType& FieldKindType() {
  static const TEnumType type("TQXFieldKind", {"qfkUnknown", "qfkData", "qfkCalculated", "qfkLookup"});
  return type;
}

// ReadOnly, which every typed class but the abstract families publishes.
template <class C>
void PublishReadOnly(TClassBuilder<C>& b) {
  b.Boolean("ReadOnly", &TQXCustomField::ReadOnly, &TQXCustomField::SetReadOnly).Default(0);
}

// The engine field's read-only views.
template <class C>
void PublishAlignment(TClassBuilder<C>& b) {
  // Given a getter and no setter, as are Mask and MaxLength below: the value can be looked at
  // through the property but not set.
  b.Enum("Alignment", platform::AlignmentType(), &TQXCustomField::Alignment);
}
template <class C>
void PublishMask(TClassBuilder<C>& b) {
  b.String("Mask", &TQXCustomField::Mask);
}
template <class C>
void PublishMaxLength(TClassBuilder<C>& b) {
  b.Integer("MaxLength", &TQXCustomField::MaxLength);
}

// DefaultValue in the value type of the class; stored while assigned.
bool DefaultAssigned(const platform::TPersistent& o) {
  // The cast is unchecked, so this may be attached only to properties of classes that descend from
  // TQXCustomField.
  return static_cast<const TQXCustomField&>(o).HasDefaultValue();
}
template <class C>
void PublishBooleanDefault(TClassBuilder<C>& b) {
  // The five default helpers publish the same property name with different types, so a class takes
  // one of them at most, and not one that its parent has already published.
  b.Boolean("DefaultValue", &TQXCustomField::DefaultBoolean, &TQXCustomField::SetDefaultBoolean)
      .Stored(DefaultAssigned);
}
template <class C>
void PublishIntegerDefault(TClassBuilder<C>& b) {
  b.Int64("DefaultValue", &TQXCustomField::DefaultInteger, &TQXCustomField::SetDefaultInteger)
      .Stored(DefaultAssigned);
}
template <class C>
void PublishFloatDefault(TClassBuilder<C>& b) {
  b.Float("DefaultValue", &TQXCustomField::DefaultFloat, &TQXCustomField::SetDefaultFloat).Stored(DefaultAssigned);
}
template <class C>
void PublishDateDefault(TClassBuilder<C>& b) {
  // Reads as a float, just as the helper above does, but writes through the date setter, so that a
  // date default is taken in as a date and not as a plain number.
  b.Float("DefaultValue", &TQXCustomField::DefaultFloat, &TQXCustomField::SetDefaultDate).Stored(DefaultAssigned);
}
template <class C>
void PublishTextDefault(TClassBuilder<C>& b) {
  b.String("DefaultValue", &TQXCustomField::DefaultText, &TQXCustomField::SetDefaultText).Stored(DefaultAssigned);
}

}  // namespace

// The root of the field classes' published properties. Descendants name their parent when they
// build their own description and list only what they add. The description is built on the first
// call and then shared.
const TMetaClass& TQXCustomField::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TQXCustomField, TComponent>("TQXCustomField", [](TClassBuilder<TQXCustomField>& b) {
        using F = TQXCustomField;
        b.String("Alias", &F::Alias, &F::SetAlias);
        b.String("Caption", &F::Caption, &F::SetCaption);
        // The data source is the field's parent in a form: the stream sets
        // it from there, without binding.
        b.Component("DataSource", &F::DataSource, &F::SetDataSource).StoredNever();
        b.Enum("FieldKind", FieldKindType(), &F::FieldKind, &F::SetFieldKind);
        b.String("FieldName", &F::FieldName, &F::SetFieldName);
        // The engine's type code (the typed class gives it). Read only, so
        // never stored: forms written while it was published as a number
        // hold no value of it either.
        b.Enum("FieldType", FieldTypeInfo(), &F::FieldType);
        b.String("KeyFields", &F::KeyFields, &F::SetKeyFields);
        b.String("LookupFields", &F::LookupFields, &F::SetLookupFields);
        b.String("LookupIndexName", &F::LookupIndexName, &F::SetLookupIndexName);
        b.Component("LookupTable", &F::LookupTable, &F::SetLookupTable);
        b.Component("ResultField", &F::ResultField, &F::SetResultField);
        b.Component("SourceField", &F::SourceField, &F::SetSourceField);
        // The platform dataset interface's field type of the engine field.
        b.Enum("StdType", StdFieldTypeInfo(), &F::StdType);
        // Visible starts out true, so its declared default is 1, where the other flags in this
        // section have 0.
        b.Boolean("Visible", &F::Visible, &F::SetVisible).Default(1);
        // The published name has no On, unlike OnChange below, though both are events. Stored
        // forms refer to these names, so they cannot be changed freely.
        b.Event("CanModify", "TQXExecuteQuery", &F::OnCanModify, &F::SetOnCanModify);
        b.Event("OnChange", "TQXNotifyEvent", &F::OnChange, &F::SetOnChange);
      });
  return meta;
}

// The streamed name is the class name itself, so renaming a class changes what forms must contain.
// The cast to void keeps an empty body from warning about an unused b. Body is one macro argument:
// commas inside parentheses are fine, but a bare comma, even within braces, would split it.
#define QX_FIELD_CLASS(Class, Parent, Body)                                                            \
  const TMetaClass& Class::StaticClass() {                                                             \
    static const TMetaClass meta = TMetaClass::Of<Class, Parent>(#Class, [](TClassBuilder<Class>& b) { \
      (void)b;                                                                                         \
      Body                                                                                             \
    });                                                                                                \
    return meta;                                                                                       \
  }

// A family publishes what its descendants have in common and leaves the rest to them:
// TQXNumericField gives Alignment, Mask and MaxLength, while TQXFloatField adds the default and
// ReadOnly that TQXDoubleField then inherits with an empty body.
QX_FIELD_CLASS(TQXBooleanField, TQXCustomField, {
  PublishAlignment(b);
  PublishBooleanDefault(b);
  PublishMask(b);
  PublishMaxLength(b);
  PublishReadOnly(b);
})
QX_FIELD_CLASS(TQXCharacterField, TQXCustomField, {
  PublishAlignment(b);
  PublishTextDefault(b);
  PublishMask(b);
  PublishReadOnly(b);
  b.Integer("Length", &TQXCharacterField::Length, &TQXCharacterField::SetLength);
  b.Boolean("Sizing", &TQXCharacterField::Sizing, &TQXCharacterField::SetSizing).Default(0);
})
// Size writes Length, which the stream already holds.
QX_FIELD_CLASS(TQXStringField, TQXCharacterField,
               b.Integer("Size", &TQXStringField::Size, &TQXStringField::SetSize).StoredNever();)
QX_FIELD_CLASS(TQXLongStringField, TQXCharacterField, b.Integer("Size", &TQXLongStringField::Size);)
QX_FIELD_CLASS(TQXVarCharField, TQXCustomField, {
  PublishAlignment(b);
  PublishTextDefault(b);
  PublishReadOnly(b);
})
QX_FIELD_CLASS(TQXDateTimeField, TQXCustomField, {
  PublishAlignment(b);
  PublishDateDefault(b);
  PublishMask(b);
  PublishMaxLength(b);
  PublishReadOnly(b);
})
QX_FIELD_CLASS(TQXDateField, TQXDateTimeField, )
QX_FIELD_CLASS(TQXTimeField, TQXDateTimeField, )
QX_FIELD_CLASS(TQXSmallTimeField, TQXTimeField, )
QX_FIELD_CLASS(TQXNumericField, TQXCustomField, {
  PublishAlignment(b);
  PublishMask(b);
  PublishMaxLength(b);
})
QX_FIELD_CLASS(TQXCardinalField, TQXNumericField, {
  PublishIntegerDefault(b);
  PublishReadOnly(b);
})
QX_FIELD_CLASS(TQXWordField, TQXCardinalField, )
QX_FIELD_CLASS(TQXFloatField, TQXNumericField, {
  PublishFloatDefault(b);
  PublishReadOnly(b);
})
QX_FIELD_CLASS(TQXDoubleField, TQXFloatField, )
QX_FIELD_CLASS(TQXCurrencyField, TQXNumericField, {
  b.Integer("Decimals", &TQXCurrencyField::Decimals, &TQXCurrencyField::SetDecimals);
  PublishFloatDefault(b);
  PublishReadOnly(b);
})
QX_FIELD_CLASS(TQXGUIDField, TQXCustomField, PublishReadOnly(b);)
QX_FIELD_CLASS(TQXIntegerField, TQXNumericField, )
QX_FIELD_CLASS(TQXTinyIntField, TQXIntegerField, )
QX_FIELD_CLASS(TQXShortIntField, TQXTinyIntField, {
  PublishIntegerDefault(b);
  PublishReadOnly(b);
})
QX_FIELD_CLASS(TQXCompactIntField, TQXIntegerField, )
QX_FIELD_CLASS(TQXSmallIntField, TQXCompactIntField, {
  PublishIntegerDefault(b);
  PublishReadOnly(b);
})
QX_FIELD_CLASS(TQXWideIntField, TQXIntegerField, )
QX_FIELD_CLASS(TQXLongIntField, TQXWideIntField, {
  PublishIntegerDefault(b);
  PublishReadOnly(b);
})
QX_FIELD_CLASS(TQXLargeIntField, TQXIntegerField, )
QX_FIELD_CLASS(TQXInt64Field, TQXLargeIntField, {
  PublishIntegerDefault(b);
  PublishReadOnly(b);
})

#undef QX_FIELD_CLASS

// ---------------------------------------------------------------------------
// Registration

namespace {
// The list is a static inside a function so that it exists as soon as someone registers a class,
// even from another file's start-up code that runs before this file's globals are set up.
std::vector<const TMetaClass*>& FieldClasses() {
  static std::vector<const TMetaClass*> classes;
  return classes;
}
}  // namespace

// This is the live list, not a copy. Later registrations show up in it and may move its storage,
// so do not register a class while walking through it.
const std::vector<const TMetaClass*>& RegisteredFieldClasses() { return FieldClasses(); }

// Registering the same class twice does nothing the second time. Classes are told apart by the
// address of their description, which is stable because StaticClass returns the same static object
// at each call.
void RegisterFieldClass(const TMetaClass& meta) {
  auto& classes = FieldClasses();
  if (std::find(classes.begin(), classes.end(), &meta) != classes.end()) return;
  // The platform comes first: if it throws, the class is not listed here, and a later attempt is
  // not mistaken for a repeat.
  platform::RegisterClass(meta);
  classes.push_back(&meta);
}

namespace {

// At start-up, so that a form that holds field components can be read.
const bool kFieldClassesRegistered = [] {
  // Parents stand before their descendants in this list; keep that order when adding a class. The
  // whole list is evaluated before the loop starts, so the descriptions are all built before the
  // first is registered. The pointers stay good because they refer to statics.
  for (const TMetaClass* meta :
       {&TQXCustomField::StaticClass(), &TQXBooleanField::StaticClass(), &TQXCharacterField::StaticClass(),
        &TQXStringField::StaticClass(), &TQXLongStringField::StaticClass(), &TQXVarCharField::StaticClass(),
        &TQXDateTimeField::StaticClass(), &TQXDateField::StaticClass(), &TQXTimeField::StaticClass(),
        &TQXSmallTimeField::StaticClass(), &TQXNumericField::StaticClass(), &TQXCardinalField::StaticClass(),
        &TQXWordField::StaticClass(), &TQXFloatField::StaticClass(), &TQXDoubleField::StaticClass(),
        &TQXCurrencyField::StaticClass(), &TQXGUIDField::StaticClass(), &TQXIntegerField::StaticClass(),
        &TQXTinyIntField::StaticClass(), &TQXShortIntField::StaticClass(), &TQXCompactIntField::StaticClass(),
        &TQXSmallIntField::StaticClass(), &TQXWideIntField::StaticClass(), &TQXLongIntField::StaticClass(),
        &TQXLargeIntField::StaticClass(), &TQXInt64Field::StaticClass()})
    RegisterFieldClass(*meta);
  // The value itself carries no information; the constant exists so that its initializer runs.
  return true;
}();

}  // namespace

}  // namespace qx::components
