// Result records of futures: a signed 32-bit `ErrorCode`, then the value on OK or the error details
// (a `DictValue`, null when there are none) otherwise.
//
// A record without a result holds INVALID_ERROR_CODE (INT_MAX) and neither member is alive. For
// `Result<DictValue>` (the common result type) the value and the details share one slot. Moving a
// record copies the code and takes the value or details over (the source keeps an empty value / a
// null detail); error details are moved on, not copied. One owner at a time; no locking.
#pragma once
#include <new>
#include <type_traits>
#include <utility>

#include "Core/Base/Assert.h"
#include "Core/Base/Types.h"
#include "Core/ErrorCode.h"
#include "Core/Types/Dict.h"

constexpr ErrorCode kResultPending = ErrorCode::INVALID_ERROR_CODE;
static_assert(static_cast<i32>(kResultPending) == 0x7FFFFFFF);

template <class T>
struct Result {
  static_assert(!std::is_reference_v<T> && !std::is_void_v<T>, "results hold values");
  using ValueType = T;

  ErrorCode code = kResultPending;
  union {
    T value;
    DictValue detail;
  };

  Result() {}
  // An OK result holding the value.
  static Result Ok(T&& v) {
    Result r;
    r.ConstructValue(std::move(v));
    return r;
  }
  static Result Ok(const T& v) {
    Result r;
    r.ConstructValue(v);
    return r;
  }
  // OK with a default value (a null `DictValue` for the common type).
  static Result Ok() requires std::is_default_constructible_v<T> {
    Result r;
    r.ConstructValue();
    return r;
  }
  // A failure; OK (or the pending code) is a broken invariant.
  static Result Error(ErrorCode c, DictValue&& details = DictValue()) {
    CORE_CHECK(c != ErrorCode::OK && c != kResultPending);
    Result r;
    r.ConstructDetail(c, std::move(details));
    return r;
  }
  // The common result type's shape: the value on OK, the details otherwise.
  Result(ErrorCode c, DictValue&& valueOrDetails) requires std::is_same_v<T, DictValue> {
    CORE_CHECK(c != kResultPending);
    if (c == ErrorCode::OK)
      ConstructValue(std::move(valueOrDetails));
    else
      ConstructDetail(c, std::move(valueOrDetails));
  }
  // A code alone: OK with a default value, or a failure with null details.
  explicit Result(ErrorCode c) requires std::is_default_constructible_v<T> {
    CORE_CHECK(c != kResultPending);
    if (c == ErrorCode::OK)
      ConstructValue();
    else
      ConstructDetail(c, DictValue());
  }

  Result(Result&& o) noexcept { TakeFrom(o); }
  Result(const Result& o) requires std::is_copy_constructible_v<T> { CopyFrom(o); }
  ~Result() { Destroy(); }
  Result& operator=(Result&& o) noexcept {
    MoveAssign(*this, o);
    return *this;
  }
  Result& operator=(const Result& o) requires std::is_copy_constructible_v<T> {
    Assign(o);
    return *this;
  }

  // Nothing when both are the same record; else the destination's content goes, the code is copied
  // and the value or details are taken over.
  static void MoveAssign(Result& destination, Result& source) {
    if (&destination == &source) return;
    destination.Destroy();
    destination.TakeFrom(source);
  }
  // Copies a result (the value and the details deeply).
  void Assign(const Result& o) requires std::is_copy_constructible_v<T> {
    if (this == &o) return;
    Destroy();
    CopyFrom(o);
  }
  // Back to "no result".
  void Reset() { Destroy(); }

  bool HasResult() const { return code != kResultPending; }
  bool IsOk() const { return code == ErrorCode::OK; }
  bool IsError() const { return code != ErrorCode::OK && code != kResultPending; }
  ErrorCode Code() const { return code; }
  i32 CodeValue() const { return static_cast<i32>(code); }
  T& Value() {
    CORE_CHECK(IsOk());
    return value;
  }
  const T& Value() const {
    CORE_CHECK(IsOk());
    return value;
  }
  DictValue& Detail() {
    CORE_CHECK(IsError());
    return detail;
  }
  const DictValue& Detail() const {
    CORE_CHECK(IsError());
    return detail;
  }

 private:
  template <class... A>
  void ConstructValue(A&&... args) {
    new (&value) T(std::forward<A>(args)...);
    code = ErrorCode::OK;
  }
  void ConstructDetail(ErrorCode c, DictValue&& d) {
    new (&detail) DictValue(std::move(d));
    code = c;
  }
  void Destroy() {
    if (code == ErrorCode::OK)
      value.~T();
    else if (code != kResultPending)
      detail.~DictValue();
    code = kResultPending;
  }
  void TakeFrom(Result& o) {
    if (o.code == ErrorCode::OK)
      ConstructValue(std::move(o.value));
    else if (o.code != kResultPending)
      ConstructDetail(o.code, std::move(o.detail));
    else
      code = kResultPending;
  }
  void CopyFrom(const Result& o) {
    if (o.code == ErrorCode::OK) {
      ConstructValue(o.value);
    } else if (o.code != kResultPending) {
      new (&detail) DictValue(o.detail);
      code = o.code;
    } else {
      code = kResultPending;
    }
  }
};

// The value of a joined pair of futures: both results, each with its own code.
template <class A, class B>
struct ResultPair {
  Result<A> first;
  Result<B> second;
};

// Callers' names.
template <class T>
using PromiseResult = Result<T>;
