// Record rows made from the functions they name, so that a row cannot
// disagree with its function: a method's declared name is the function's own
// name, and the compiler rejects a function whose parameters or result could
// not cross to the host. Only 32-bit words, pointers and Double cross: a
// bool, a struct or a 64-bit integer would be passed in a way the host does
// not expect. Every row is an address constant, so the tables need no code
// to build them.
#pragma once

#include "host/records.h"

namespace record_rows {

template <typename Type>
inline constexpr bool kCrossesToHost = false;
template <>
inline constexpr bool kCrossesToHost<int32_t> = true;
template <>
inline constexpr bool kCrossesToHost<uint32_t> = true;
template <>
inline constexpr bool kCrossesToHost<double> = true;
template <typename Pointee>
inline constexpr bool kCrossesToHost<Pointee*> = true;

template <typename Result>
inline constexpr bool kResultCrossesToHost = kCrossesToHost<Result>;
template <>
inline constexpr bool kResultCrossesToHost<void> = true;

template <typename Function>
inline constexpr bool kHostCallable = false;
template <typename Result, typename... Parameters>
inline constexpr bool kHostCallable<Result (*)(Parameters...)> = kResultCrossesToHost<Result> &&
                                                                 (kCrossesToHost<Parameters> &&
                                                                  ...);

template <typename A, typename B>
inline constexpr bool kSameType = false;
template <typename A>
inline constexpr bool kSameType<A, A> = true;

// What the host calls to assign to a method: its parameters, then a value of
// its result type, and no result.
template <typename Getter>
struct SetterOf;
template <typename Result, typename... Parameters>
struct SetterOf<Result (*)(Parameters...)> {
  using Type = void (*)(Parameters..., Result);
};

template <typename Function>
consteval Function HostCallable(Function function) {
  static_assert(kHostCallable<Function>,
                "a registered function takes and returns only 32-bit words, pointers or Double");
  return function;
}

template <typename Getter, typename Setter>
consteval Setter SetterFor(Getter, Setter setter) {
  static_assert(kSameType<Setter, typename SetterOf<Getter>::Type>,
                "a setter takes its getter's parameters and then the assigned value");
  return HostCallable(setter);
}

}  // namespace record_rows

// The number of records in a table, as a record's count word holds it.
template <typename Record, size_t count>
constexpr uint32_t CountOf(const Record (&)[count]) {
  return count;
}

// A plain address constant, so that the tables need no code to initialise them.
#define PLUGIN_FUNCTION(function) reinterpret_cast<PluginFunction>(function)

// A method record declared as the function's name followed by `rest`, the
// parameters and result type as the host language writes them.
#define METHOD_ROW(function, rest)                                                  \
  {                                                                                 \
    PLUGIN_FUNCTION(record_rows::HostCallable(&function)), nullptr, #function rest, \
        kMethodRecordFlags                                                          \
  }

// The same for one of several overloads of a name, picked by its type.
#define OVERLOAD_ROW(function, Type, rest)                                                \
  {                                                                                       \
    PLUGIN_FUNCTION(record_rows::HostCallable<Type>(&function)), nullptr, #function rest, \
        kMethodRecordFlags                                                                \
  }

// An assignable method, whose setter is named Set + the method's name.
#define ASSIGNABLE_ROW(function, rest)                                                      \
  {                                                                                         \
    PLUGIN_FUNCTION(record_rows::HostCallable(&function)),                                  \
        PLUGIN_FUNCTION(record_rows::SetterFor(&function, &Set##function)), #function rest, \
        kMethodRecordFlags                                                                  \
  }

// A read-only property whose getter is named as the property.
#define PROPERTY_ROW(getter, type)                                                               \
  {                                                                                              \
    0, #getter, type, kPropertyRecordFlags, PLUGIN_FUNCTION(record_rows::HostCallable(&getter)), \
        nullptr, 0, {}                                                                           \
  }

// A read-only property that the host reads itself, as the 32-bit word at
// `offset` in each instance's plugin data.
#define FIELD_PROPERTY_ROW(name, type, offset)                                 \
  {                                                                            \
    0, name, type, kPropertyRecordFlags, HOST_READS_FIELD, nullptr, offset, {} \
  }
