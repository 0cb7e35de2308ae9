// `ProtoMessage`: the base of every service message, with its routing header and an intrusive
// reference count, and `ProtoMsgPtr`, the handle that owns one reference.
//
// Ownership: a new message holds one reference, its creator's. Every send takes over the reference of
// the handle it is given (the handle is left empty), whatever the result. When the last reference goes
// the message returns to its pool through `ReleaseToPool`.
// Routing header, bit-stream form: flags u8 (bit 0 src present, bit 1 rid non-zero), dest, then src and
// rid when flagged. Dict form: "_dest" always, "_src" when present, "_rid" when non-zero (the 32-bit
// value sign-extended, so an answer's is negative).
// Derived messages call the base serialisers first, then handle their own fields. Messages are built
// and sent on the main thread; the reference count is atomic so that a handle may be dropped by
// whichever holder lets go last.
#pragma once
#include <atomic>
#include <utility>

#include "Core/Base/Assert.h"
#include "Core/Base/Types.h"
#include "Net/Proto/ProtoIds.h"

class BitStream;
class Dict;

class ProtoMessage {
 public:
  static constexpr u32 kResponseBit = 0x80000000u;

  NetObjID dest;
  NetObjID src;  // may be absent
  u32 rid = 0;   // 0: no response expected; bit 31 with a non-zero id: a response
  std::atomic<i32> refs{1};

  ProtoMessage() = default;
  ProtoMessage(const ProtoMessage& o) : dest(o.dest), src(o.src), rid(o.rid), refs(1) {}
  ProtoMessage& operator=(const ProtoMessage&) = delete;
  virtual ~ProtoMessage() = default;
  virtual u16 GetCode() const = 0;
  // "Set::Message".
  virtual const char* GetName() const = 0;
  virtual u32 GetSetId() const = 0;
  virtual void WriteToDict(Dict& dict) const;
  virtual void Write(BitStream& stream) const;
  virtual void ReadFromDict(const Dict& dict);
  // Failures show in the stream's m_allReadOk.
  virtual void Read(BitStream& stream);
  virtual void ReleaseToPool() = 0;
  // A deep copy, a new instance of the same class holding one reference.
  virtual ProtoMessage* Clone() const = 0;

  bool IsResponse() const { return (rid & kResponseBit) != 0 && (rid & ~kResponseBit) != 0; }
  u32 RequestId() const { return rid & ~kResponseBit; }

  void AddRef() { refs.fetch_add(1, std::memory_order_relaxed); }
  void Release() {
    // acq_rel: the holder that frees the message sees every write the other holders made.
    const i32 before = refs.fetch_sub(1, std::memory_order_acq_rel);
    CORE_CHECK(before > 0);
    if (before == 1) ReleaseToPool();
  }
};

class ProtoMsgPtr {
 public:
  ProtoMsgPtr() = default;
  // Adopts the reference the caller holds.
  explicit ProtoMsgPtr(ProtoMessage* m) : m_msg(m) {}
  ProtoMsgPtr(const ProtoMsgPtr& o) : m_msg(o.m_msg) {
    if (m_msg) m_msg->AddRef();
  }
  ProtoMsgPtr(ProtoMsgPtr&& o) noexcept : m_msg(o.m_msg) { o.m_msg = nullptr; }
  ProtoMsgPtr& operator=(ProtoMsgPtr o) noexcept {
    std::swap(m_msg, o.m_msg);
    return *this;
  }
  ~ProtoMsgPtr() { Reset(); }

  void Reset() {
    if (m_msg) m_msg->Release();
    m_msg = nullptr;
  }
  ProtoMessage* Get() const { return m_msg; }
  ProtoMessage* operator->() const { return m_msg; }
  ProtoMessage& operator*() const { return *m_msg; }
  explicit operator bool() const { return m_msg != nullptr; }
  // A clone as a handle.
  ProtoMsgPtr Clone() const { return ProtoMsgPtr(m_msg ? m_msg->Clone() : nullptr); }

 private:
  ProtoMessage* m_msg = nullptr;
};
