// Joining futures: `WhenAll` (= `WhenAllResults`) over a list of futures of one result type gives one
// future of the list of their results in input order, completed when the last input completes. It
// never fails because an input failed: each entry keeps its own code with the value or details. An
// empty list fails at once with INVALID_PARAMS; an empty handle in the list counts as a broken promise.
// The two-future form completes when both have, with both results.
//
// The inputs are consumed. The join record lives in a locked pool of its own ("Core/PromiseJoin")
// until the last input arrives. Main thread, like every continuation.
#pragma once
#include <utility>

#include "Core/Containers/Vector.h"
#include "Core/Futures/Future.h"

template <class T>
using ResultList = Vector<Result<T>>;

namespace FuturesDetail {

template <class T>
struct JoinAll {
  PromiseWriter<ResultList<T>> writer;
  ResultList<T> results;
  u32 remaining = 0;

  static LockedPool<JoinAll>& Pool() {
    static LockedPool<JoinAll> pool("Core/PromiseJoin", 32);
    return pool;
  }
  void Arrive(u32 index, Result<T>&& r) {
    Result<T>::MoveAssign(results[index], r);
    if (--remaining == 0) {
      writer.SetValue(std::move(results));
      Pool().Delete(this);
    }
  }
};

template <class A, class B>
struct JoinPair {
  PromiseWriter<ResultPair<A, B>> writer;
  ResultPair<A, B> pair;
  u32 remaining = 2;

  static LockedPool<JoinPair>& Pool() {
    static LockedPool<JoinPair> pool("Core/PromiseJoin", 32);
    return pool;
  }
  void Arrived() {
    if (--remaining == 0) {
      writer.SetValue(std::move(pair));
      Pool().Delete(this);
    }
  }
};

}  // namespace FuturesDetail

template <class T>
Future<ResultList<T>> WhenAll(Future<T>* futures, u32 count) {
  using Join = FuturesDetail::JoinAll<T>;
  if (count == 0) return MakeFailedFuture<ResultList<T>>(ErrorCode::INVALID_PARAMS);
  Join* join = Join::Pool().New();
  join->results.Resize(count);
  join->remaining = count;
  Future<ResultList<T>> joined = join->writer.GetFuture();
  // The last arrival frees the join, so it is not touched after the last attach.
  for (u32 i = 0; i < count; ++i) {
    if (!futures[i].IsValid()) {
      join->Arrive(i, Result<T>::Error(ErrorCode::PROMISE_BROKEN));
      continue;
    }
    std::move(futures[i]).Then([join, i](Result<T>& r) { join->Arrive(i, std::move(r)); });
  }
  return joined;
}

template <class T>
Future<ResultList<T>> WhenAll(Vector<Future<T>>&& futures) {
  Vector<Future<T>> taken(std::move(futures));
  return WhenAll(taken.Data(), taken.Size());
}

template <class T>
Future<ResultList<T>> WhenAllResults(Vector<Future<T>>&& futures) {
  return WhenAll(std::move(futures));
}
template <class T>
Future<ResultList<T>> WhenAllResults(Future<T>* futures, u32 count) {
  return WhenAll(futures, count);
}

template <class A, class B>
Future<ResultPair<A, B>> WhenAll(Future<A>&& a, Future<B>&& b) {
  using Join = FuturesDetail::JoinPair<A, B>;
  Join* join = Join::Pool().New();
  Future<ResultPair<A, B>> joined = join->writer.GetFuture();
  auto attach = [join](auto&& future, auto& slot) {
    using R = std::remove_reference_t<decltype(slot)>;
    if (!future.IsValid()) {
      slot = R::Error(ErrorCode::PROMISE_BROKEN);
      join->Arrived();
      return;
    }
    std::move(future).Then([join, &slot](R& r) {
      R::MoveAssign(slot, r);
      join->Arrived();
    });
  };
  attach(std::move(a), join->pair.first);
  attach(std::move(b), join->pair.second);
  return joined;
}
