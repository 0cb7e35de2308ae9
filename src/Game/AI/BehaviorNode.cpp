/*
 * Implements the out-of-line half of the behaviour node model: blocks that place objects and
 * replay their copy and destroy operations, the child handling of composites and decorators, the
 * conversions of values between storage, text and Lua, and the list of live debug recorders. A
 * measure and a block take the same requests, the first to learn the room, the second to hand it
 * out; the filled block is then copied bytewise and its copy operations mend what bytes alone
 * cannot carry. Pins meet all this through bindings, whose kind word decides whether a read takes
 * a constant, follows a pointer or evaluates a function node. Decorators and their child steer
 * each other only through the context and the state they keep per instance.
 */
#include "Game/AI/BehaviorNode.h"

#include <lua.hpp>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "Core/Base/Assert.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Script/ScriptValue.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/AI/BehaviorDebugRecorder.h"
#include "Game/AI/BehaviorRunFigures.h"
#include "Game/AI/BehaviorTree.h"

// Counts bytes: 40 bytes in give length 32 with the terminator at text[32], inside the 36-byte
// array. The move allows `s` to point into this same string, and a null `s` needs n to be 0. Bytes
// after the terminator keep their old content, so two equal strings may differ as raw memory.
void BehaviorString::Assign(const char* s, size_t n) {
  if (n > kBehaviorStringMax) n = kBehaviorStringMax;
  if (n) std::memmove(text, s, n);
  text[n] = 0;
  length = static_cast<u32>(n);
}

// ---- memory blocks

void BehaviorMemoryBlock::Init(u32 size, u32 copies, u32 destroys) {
  Make(size, copies, destroys);
  std::memset(m_data, 0, m_capacity);
}

// Leaves the area uninitialised because both callers fill it at once, Init with zeros and Clone
// with the other block's bytes.
void BehaviorMemoryBlock::Make(u32 size, u32 copies, u32 destroys) {
  Destroy();
  CORE_CHECK(size <= kMaxSize);
  // Rounds up to 16, so 20 becomes 32. A size of 0 still gets 16 bytes, because Destroy takes a
  // null m_data to mean that nothing is held. m_capacity keeps the requested size, so the rounding
  // bytes are never handed out.
  const u32 room = size ? (size + 15u) & ~15u : 16u;
  m_data = static_cast<u8*>(::operator new(room, std::align_val_t(16)));
  m_capacity = size;
  m_cursor = 0;
  if (copies) m_copies.Reserve(copies);
  if (destroys) m_destroys.Reserve(destroys);
}

// Returns raw room that the caller must construct in. With the cursor at 20, a request for 8 bytes
// aligned to 16 begins at 32 and leaves the cursor at 40.
void* BehaviorMemoryBlock::Reserve(u32 size, u32 alignment, BehaviorCopyFn copy, BehaviorDestroyFn destroy) {
  // Ops() would look at the other block's lists, so an operation added to this block's own lists
  // would never run.
  CORE_CHECK(!m_sharedOps);
  // The area itself is aligned to 16, so aligning the offset aligns the address, but only for
  // powers of two up to 16.
  CORE_CHECK(alignment != 0 && (alignment & (alignment - 1)) == 0 && alignment <= 16);
  const u32 at = (m_cursor + alignment - 1) & ~(alignment - 1);
  // `at` is tested first because the unsigned subtraction would wrap if it lay past the capacity.
  // The check also keeps `at` within the 16 bits of the stored offsets.
  CORE_CHECK(at <= m_capacity && size <= m_capacity - at);
  m_cursor = at + size;
  if (copy) m_copies.PushBack({static_cast<u16>(at), copy});
  if (destroy) m_destroys.PushBack({static_cast<u16>(at), destroy});
  return m_data + at;
}

// Both blocks later run the destroy operations on their own bytes, so an object with a destroy
// operation needs a copy operation that makes the new one independent. Pointers between nodes
// inside the copied bytes are not adjusted here; that is the work of Relocate.
u32 BehaviorMemoryBlock::Append(const BehaviorMemoryBlock& other) {
  CORE_CHECK(!m_sharedOps);
  const u32 at = (m_cursor + 15u) & ~15u;
  CORE_CHECK(at <= m_capacity && other.m_cursor <= m_capacity - at);
  if (other.m_cursor) std::memcpy(m_data + at, other.m_data, other.m_cursor);
  m_cursor = at + other.m_cursor;
  // The bytes are already in place when an operation runs, so it has to redo only what a plain
  // byte copy gets wrong. Ops() is asked because `other` may itself borrow its lists.
  for (const CopyOp& op : other.Ops().m_copies) {
    const u16 offset = static_cast<u16>(at + op.offset);
    op.fn(m_data + offset, other.m_data + op.offset);
    m_copies.PushBack({offset, op.fn});
  }
  for (const DestroyOp& op : other.Ops().m_destroys) m_destroys.PushBack({static_cast<u16>(at + op.offset), op.fn});
  return at;
}

// `from` must be neither this block nor one that borrows this block's operations, since Make
// destroys the present contents and lists before anything is read.
void BehaviorMemoryBlock::Clone(const BehaviorMemoryBlock& from) {
  const BehaviorMemoryBlock& ops = from.Ops();
  Make(from.m_capacity, ops.m_copies.Size(), ops.m_destroys.Size());
  // Copies the whole capacity, not just the part up to the cursor, so the unused tail is the same
  // in both blocks.
  if (from.m_capacity) std::memcpy(m_data, from.m_data, from.m_capacity);
  m_cursor = from.m_cursor;
  for (const CopyOp& op : ops.m_copies) {
    op.fn(m_data + op.offset, from.m_data + op.offset);
    m_copies.PushBack(op);
  }
  for (const DestroyOp& op : ops.m_destroys) m_destroys.PushBack(op);
}

void BehaviorMemoryBlock::RunCopies(const BehaviorMemoryBlock& ops, const u8* from) {
  for (const CopyOp& op : ops.m_copies) op.fn(m_data + op.offset, from + op.offset);
}

void BehaviorMemoryBlock::DestroyHeld() {
  // Runs in the order of allocation, not in reverse, and while m_data is still set, since the
  // operations work on the objects in place.
  for (const DestroyOp& op : Ops().m_destroys) op.fn(m_data + op.offset);
  u8* const data = m_data;
  m_data = nullptr;
  m_cursor = m_capacity = 0;
  // A block over someone else's room and operations holds no list of its own.
  if (m_sharedOps) {
    // Must return before the delete below: the room belongs to whoever called CloneInto.
    m_sharedOps = nullptr;
    return;
  }
  ::operator delete(data, std::align_val_t(16));
  // Make reuses these lists, and offsets left over from the old area would be run on the new one.
  m_copies.Clear();
  m_destroys.Clear();
}

// Null tells the caller to construct nothing, which is why AllocateStorage and AllocateBinding
// test the pointer. The rounding agrees with the block's Reserve, so equal requests in equal order
// get equal offsets: 1 byte, then 4 bytes aligned to 4, lie at 0 and 4 and give a size of 8.
void* BehaviorMemoryMeasure::Reserve(u32 sz, u32 alignment, BehaviorCopyFn copy, BehaviorDestroyFn destroy) {
  size = Next(alignment) + sz;
  if (copy) ++copies;
  if (destroy) ++destroys;
  return nullptr;
}

// Uses the 16-byte boundary of the block's Append: at size 20, appending 8 bytes begins at 32 and
// ends at 40.
u64 BehaviorMemoryMeasure::Append(u64 otherSize, u32 otherCopies, u32 otherDestroys) {
  const u64 at = Next(16);
  size = at + otherSize;
  copies += otherCopies;
  destroys += otherDestroys;
  return at;
}

// ---- task nodes

u8 BehaviorTaskNode::OnChildFinished(BehaviorContext&, BehaviorTaskNode*, u8) {
  CORE_CHECK(!"a leaf has no children");
  return kBehaviorFailure;
}

bool BehaviorTaskNode::Abort(BehaviorContext&) { return true; }

void BehaviorTaskNode::SetChildren(BehaviorTaskNode**, u32) { CORE_CHECK(!"a leaf has no children"); }

BehaviorTaskNode* BehaviorTaskNode::GetChild(u32) const {
  CORE_CHECK(!"a leaf has no children");
  return nullptr;
}

namespace {
// Shifts a pointer that lay in the old range and returns null or an outside pointer unchanged.
// With oldBase 1000, size 64 and newBase 5000, 1016 becomes 5016 while 1064, one past the end,
// stays. The old address is only compared, never read through.
template <class T>
T* Moved(T* p, const u8* oldBase, u32 size, u8* newBase) {
  const u8* b = reinterpret_cast<const u8*>(p);
  if (!p || b < oldBase || b >= oldBase + size) return p;
  return reinterpret_cast<T*>(newBase + (b - oldBase));
}
}  // namespace

BehaviorTaskNode* BehaviorCompositeNode::GetChild(u32 index) const {
  CORE_CHECK(index < m_childCount);
  return m_children[index];
}

void BehaviorCompositeNode::Relocate(const u8* oldBase, u32 size, u8* newBase) {
  // The array pointer goes first, because the loop must edit the entries at their new place. The
  // bytes must therefore have been copied to newBase before this call.
  m_children = Moved(m_children, oldBase, size, newBase);
  for (u32 i = 0; i < m_childCount; ++i) m_children[i] = Moved(m_children[i], oldBase, size, newBase);
}

u8 BehaviorDecoratorNode::Execute(BehaviorContext& context) {
  const bool holds = CheckCondition(context);
  if (holds && m_child) {
    context.PushNode(m_child);
    return kBehaviorWaiting;
  }
  // Sending the childless result through OnChildFinished lets a subclass that changes its child's
  // status change this one too; it must accept a null child.
  return OnChildFinished(context, nullptr, holds ? kBehaviorSuccess : kBehaviorFailure);
}

bool BehaviorDecoratorNode::Abort(BehaviorContext& context) {
  // The child is aborted without a test of whether it runs, as this class keeps no started flag.
  if (m_child) context.AbortNode(m_child);
  return false;
}

// Keeps only the one pointer, so the array may go away afterwards; a composite keeps the array
// itself.
void BehaviorDecoratorNode::SetChildren(BehaviorTaskNode** children, u32 count) {
  CORE_CHECK(count == 1);
  m_child = children[0];
}

BehaviorTaskNode* BehaviorDecoratorNode::GetChild(u32 index) const {
  CORE_CHECK(index == 0);
  return m_child;
}

void BehaviorDecoratorNode::Relocate(const u8* oldBase, u32 size, u8* newBase) {
  m_child = Moved(m_child, oldBase, size, newBase);
}

// Runs again each frame while it answers Running. The flag lives in the instance's state because
// the node is shared by all instances of the tree.
u8 BehaviorBackgroundDecorator::Execute(BehaviorContext& context) {
  u8& started = StartedFlag(context);
  if (CheckCondition(context)) {
    if (m_child) {
      // Without the flag the child would be pushed again on every frame the condition holds.
      if (!started) {
        started = 1;
        context.PushNode(m_child);
      }
      return kBehaviorRunning;
    }
    started = 0;
    context.AbortNode(this);
    return kBehaviorSuccess;
  }
  // The flag is left set on purpose: Abort reads it to decide whether the child must be aborted
  // too. Clearing it first would leave the child running.
  context.AbortNode(this);
  return AbortResult(context);
}

u8 BehaviorBackgroundDecorator::OnChildFinished(BehaviorContext& context, BehaviorTaskNode*, u8 status) {
  // Cleared before the abort, the reverse of the failed-condition case, so that Abort does not
  // abort a child that has already finished.
  StartedFlag(context) = 0;
  context.AbortNode(this);
  return status;
}

bool BehaviorBackgroundDecorator::Abort(BehaviorContext& context) {
  // The hook runs before the child is aborted and the flag cleared, so an override still sees the
  // state as it was.
  OnAbort(context);
  u8& started = StartedFlag(context);
  if (m_child && started) context.AbortNode(m_child);
  started = 0;
  return true;
}

// ---- value types

namespace {
// The three tables are indexed by the value type index and must keep its order, as must s_all
// below. The String size is 36 bytes of text plus a 4-byte length.
constexpr const char* s_typeNames[7] = {"bool", "float", "Vec3", "int32_t", "uint32_t", "Entity", "String"};
constexpr u32 s_sizes[7] = {1, 4, 16, 4, 4, 4, 40};
constexpr u32 s_alignments[7] = {1, 4, 16, 4, 4, 4, 4};

// Lowers only `a`, and only ASCII letters, so `b` must be given in lower case: "TRUE" against
// "true" matches, the other way round does not.
bool EqualsNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    const char x = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a + 32) : *a;
    if (x != *b) return false;
  }
  return *a == 0 && *b == 0;
}

// The bits of a float's text form: one to eight hex digits to the end of the text are read here
// (what strtoul gives for them), anything else by strtoul.
u32 HexBits(const char* text) {
  u32 v = 0, n = 0;
  for (;; ++n) {
    const char c = text[n];
    u32 d;
    if (c >= '0' && c <= '9')
      d = static_cast<u32>(c - '0');
    else if (c >= 'a' && c <= 'f')
      d = static_cast<u32>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      d = static_cast<u32>(c - 'A' + 10);
    else
      break;
    // A ninth digit no longer fits in 32 bits, so strtoul decides the result.
    if (n == 8) return static_cast<u32>(std::strtoul(text, nullptr, 16));
    v = v << 4 | d;
  }
  // Also catches empty text, leading blanks and a prefix: "0x3f800000" stops at the x after one
  // digit and is then read whole by strtoul.
  if (n == 0 || text[n] != 0) return static_cast<u32>(std::strtoul(text, nullptr, 16));
  return v;
}

// Takes raw memory, so Vec3 and String are constructed in place. An Entity starts as
// kBehaviorNoEntity, not 0, so zeroed memory is not an initial value for it.
void InitValue(u8 type, void* to) {
  switch (type) {
    case kBehaviorBool: *static_cast<bool*>(to) = false; break;
    case kBehaviorFloat: *static_cast<f32*>(to) = 0.0f; break;
    case kBehaviorVec3: new (to) Vec3(); break;
    case kBehaviorInt: *static_cast<i32*>(to) = 0; break;
    case kBehaviorUInt: *static_cast<u32*>(to) = 0; break;
    case kBehaviorEntity: *static_cast<u32*>(to) = kBehaviorNoEntity; break;
    default: new (to) BehaviorString(); break;
  }
}

// Field `field` of the table pushed (the table's slot index), or false (nothing pushed).
bool PushTableField(const ScriptTable& table, const char* field) {
  // On true exactly one value has been added to the stack and the caller must pop it; a missing
  // field counts as true and leaves nil. The raw read runs no metamethods.
  lua_State* L = table.State();
  if (!L || !table.IsValid()) return false;
  table.Push();
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return false;
  }
  lua_pushstring(L, field);
  lua_rawget(L, -2);
  lua_remove(L, -2);
  return true;
}
}  // namespace

// Get returns the entry at an index, so each entry's position must equal the index it is built
// with.
const BehaviorValueType BehaviorValueType::s_all[7] = {BehaviorValueType(0), BehaviorValueType(1), BehaviorValueType(2),
                                                       BehaviorValueType(3), BehaviorValueType(4), BehaviorValueType(5),
                                                       BehaviorValueType(6)};

// Case matters here, unlike in the text of a bool: "Bool" finds nothing.
u8 BehaviorValueType::Find(const char* name) {
  if (!name || !name[0]) return kBehaviorNoType;
  for (u8 i = 0; i < 7; ++i)
    if (std::strcmp(name, s_typeNames[i]) == 0) return i;
  return kBehaviorNoType;
}

const char* BehaviorValueType::NameOf(u32 index) {
  if (index < 7) return s_typeNames[index];
  return index == kBehaviorNoType ? "none" : "INVALID";
}

const char* BehaviorValueType::Name() const { return s_typeNames[m_index]; }
void BehaviorValueType::Initialise(void* to) const { InitValue(m_index, to); }
u32 BehaviorValueType::Size() const { return s_sizes[m_index]; }
u32 BehaviorValueType::Alignment() const { return s_alignments[m_index]; }

void* BehaviorValueType::AllocateStorage(BehaviorControllerStorage& memory) const {
  // No operations are registered, because the seven types hold their data inline and a byte copy
  // of the block is enough.
  void* p = memory.Reserve(Size(), Alignment(), nullptr, nullptr);
  if (p) InitValue(m_index, p);
  return p;
}

void BehaviorValueType::Copy(void* to, const void* from) const {
  CORE_CHECK(m_index != kBehaviorEntity);
  Store(to, from);
}

void BehaviorValueType::StoreWide(void* to, const void* from) const {
  if (m_index == kBehaviorVec3) {
    *static_cast<Vec3*>(to) = *static_cast<const Vec3*>(from);
    return;
  }
  // Anything but Vec3 is taken as a String here. The length is measured afresh, so a text with an
  // embedded zero is cut there: length 5 for "ab", zero, "cd" becomes length 2.
  const auto* s = static_cast<const BehaviorString*>(from);
  static_cast<BehaviorString*>(to)->Assign(s->text, std::strlen(s->text));
}

// Null reads as empty text, which gives false, 0, the zero vector or an empty String.
void BehaviorValueType::Parse(void* to, const char* text) const {
  if (!text) text = "";
  switch (m_index) {
    case kBehaviorBool:
      *static_cast<bool*>(to) = EqualsNoCase(text, "1") || EqualsNoCase(text, "true") || EqualsNoCase(text, "yes");
      break;
    case kBehaviorFloat: {
      // The text is the float's bit pattern in hex, not a decimal number: "3f800000" gives 1.0,
      // while "1" gives the smallest denormal.
      const u32 bits = HexBits(text);
      std::memcpy(to, &bits, 4);
      break;
    }
    case kBehaviorVec3: {
      f32 v[3] = {0, 0, 0};
      const char* p = text;
      // strtoul skips the blanks between the words, and the first one that is missing ends the
      // loop with the rest at 0: "3f800000 40000000" gives (1, 2, 0).
      for (f32& c : v) {
        char* end = nullptr;
        const u32 bits = static_cast<u32>(std::strtoul(p, &end, 16));
        if (end == p) break;
        std::memcpy(&c, &bits, 4);
        p = end;
      }
      *static_cast<Vec3*>(to) = Vec3(v[0], v[1], v[2]);
      break;
    }
    // The bases differ: "010" is 10 as an Int but 8 as a UInt, and "0x10" is 0 as an Int but 16 as
    // a UInt.
    case kBehaviorInt: *static_cast<i32*>(to) = static_cast<i32>(std::strtol(text, nullptr, 10)); break;
    case kBehaviorUInt: *static_cast<u32*>(to) = static_cast<u32>(std::strtoul(text, nullptr, 0)); break;
    case kBehaviorEntity: CORE_CHECK(!"an entity has no text form"); break;
    default: static_cast<BehaviorString*>(to)->Assign(text); break;
  }
}

// Floats go out as hex bits, so Parse restores them exactly: 1.0 is written as "3f800000". The
// longest buffer use is three words of 8 digits with two blanks, 26 characters and the terminator.
void BehaviorValueType::WriteText(const void* value, XmlAttribute& attribute) const {
  char buffer[64];
  switch (m_index) {
    case kBehaviorBool: attribute.Set(*static_cast<const bool*>(value) ? "true" : "false"); return;
    case kBehaviorFloat: {
      u32 bits;
      std::memcpy(&bits, value, 4);
      std::snprintf(buffer, sizeof(buffer), "%x", bits);
      break;
    }
    case kBehaviorVec3: {
      const Vec3& v = *static_cast<const Vec3*>(value);
      u32 b[3];
      std::memcpy(&b[0], &v.x, 4);
      std::memcpy(&b[1], &v.y, 4);
      std::memcpy(&b[2], &v.z, 4);
      std::snprintf(buffer, sizeof(buffer), "%x %x %x", b[0], b[1], b[2]);
      break;
    }
    case kBehaviorInt: std::snprintf(buffer, sizeof(buffer), "%d", *static_cast<const i32*>(value)); break;
    case kBehaviorUInt: std::snprintf(buffer, sizeof(buffer), "%u", *static_cast<const u32*>(value)); break;
    case kBehaviorEntity: CORE_CHECK(!"an entity has no text form"); return;
    default: attribute.Set(static_cast<const BehaviorString*>(value)->text); return;
  }
  attribute.Set(buffer);
}

// Every path pushes exactly one value, which the callers count on when they follow with
// lua_rawset.
void BehaviorValueType::PushValue(lua_State* L, const void* value) const {
  if (!value) {
    lua_pushnil(L);
    return;
  }
  switch (m_index) {
    case kBehaviorBool: lua_pushboolean(L, *static_cast<const bool*>(value)); break;
    case kBehaviorFloat: lua_pushnumber(L, static_cast<lua_Number>(*static_cast<const f32*>(value))); break;
    case kBehaviorVec3: ScriptValueAccess::PushVec3(L, *static_cast<const Vec3*>(value)); break;
    case kBehaviorInt: lua_pushnumber(L, static_cast<lua_Number>(*static_cast<const i32*>(value))); break;
    case kBehaviorUInt: lua_pushnumber(L, static_cast<lua_Number>(*static_cast<const u32*>(value))); break;
    case kBehaviorEntity: {
      EngineEntity* e = EntityIdTable::Get(*static_cast<const u32*>(value));
      ScriptSystem* scripts = ScriptSystem::Get();
      // PushObject takes no state, so it is used only when the script system's state is L.
      // Otherwise, or when the handle no longer finds an entity, nil keeps the stack count right.
      if (e && scripts && scripts->State() == L)
        scripts->PushObject(e);
      else
        lua_pushnil(L);
      break;
    }
    default: lua_pushstring(L, static_cast<const BehaviorString*>(value)->text); break;
  }
}

namespace {
// A script number as a saturated integer: NaN and the infinities are no value.
bool NumberToInt(double d, i64 lo, i64 hi, i64& out) {
  if (!std::isfinite(d)) return false;
  d = std::trunc(d);
  // The limits are compared before the cast, since casting a double out of range is undefined. For
  // an Int, -2.7 gives -2 and 3e9 gives 2147483647; for a UInt, -5 gives 0.
  out = d <= static_cast<double>(lo) ? lo : d >= static_cast<double>(hi) ? hi : static_cast<i64>(d);
  return true;
}
}  // namespace

// On false `to` is left untouched. Numeric strings pass as numbers, but a bool takes only a real
// boolean, so 1 is refused.
bool BehaviorValueType::ReadValue(lua_State* L, int index, void* to) const {
  const int t = lua_type(L, index);
  switch (m_index) {
    case kBehaviorBool:
      if (t != LUA_TBOOLEAN) return false;
      *static_cast<bool*>(to) = lua_toboolean(L, index) != 0;
      return true;
    case kBehaviorFloat:
      if (t != LUA_TNUMBER && !(t == LUA_TSTRING && lua_isnumber(L, index))) return false;
      *static_cast<f32*>(to) = static_cast<f32>(lua_tonumber(L, index));
      return true;
    case kBehaviorVec3: {
      Vec3 v;
      if (!ScriptValueAccess::ReadVec3(L, index, v)) return false;
      *static_cast<Vec3*>(to) = Vec3(v.x, v.y, v.z);
      return true;
    }
    case kBehaviorInt:
    case kBehaviorUInt: {
      if (t != LUA_TNUMBER && !(t == LUA_TSTRING && lua_isnumber(L, index))) return false;
      i64 v = 0;
      const bool isInt = m_index == kBehaviorInt;
      if (!NumberToInt(lua_tonumber(L, index), isInt ? INT32_MIN : 0, isInt ? INT32_MAX : UINT32_MAX, v)) return false;
      if (isInt)
        *static_cast<i32*>(to) = static_cast<i32>(v);
      else
        *static_cast<u32*>(to) = static_cast<u32>(v);
      return true;
    }
    case kBehaviorEntity: {
      // Never fails: nil or an object that is no entity writes kBehaviorNoEntity. Callers that
      // want a missing field to change nothing must test for nil themselves.
      RttiBase* o = ScriptSystem::ToObject(L, index);
      *static_cast<u32*>(to) =
          o && o->IsA(EngineEntity::s_class) ? static_cast<EngineEntity*>(o)->Handle() : kBehaviorNoEntity;
      return true;
    }
    default:
      if (t != LUA_TSTRING && t != LUA_TNUMBER) return false;
      {
        size_t n = 0;
        // Turns a number into a string in the stack slot itself, so the slot must not be a key in
        // a running lua_next.
        const char* s = lua_tolstring(L, index, &n);
        static_cast<BehaviorString*>(to)->Assign(s, n);
      }
      return true;
  }
}

void BehaviorValueType::ReadFromScript(void* to, const ScriptTable& table, const char* field) const {
  // Done first, so that each early way out leaves a usable value.
  InitValue(m_index, to);
  if (!PushTableField(table, field)) return;
  lua_State* L = table.State();
  // A value of the wrong kind leaves the initial value.
  alignas(16) u8 scratch[48];
  // The scratch takes the largest type, the 40-byte String, at the 16-byte alignment of Vec3.
  if (ReadValue(L, -1, scratch)) Store(to, scratch);
  lua_pop(L, 1);
}

// Arrives here when no stamp of this frame answers. The const cast is needed because the binding
// doubles as the cache of its own last read.
const void* BehaviorValueType::ReadStableLink(const void* binding, BehaviorContext& context, u8 type) {
  auto* b = static_cast<BehaviorBinding*>(const_cast<void*>(binding));
  const u64 kind = b->kind;
  auto* node = static_cast<BehaviorFunctionNode*>(b->pointer);
  if (BindingKindOf(kind) != kBindingLink || !node) return nullptr;
  void* out = node->Output(type);
  const bool valid = node->Evaluate(out, context);
  if (BehaviorDebugRecorder::AnyWatcher()) BehaviorDebugRecorder::Watched(node, valid);
  // With a live recorder no stamp is written, so the next read in the frame evaluates and reports
  // again.
  if (!BehaviorDebugRecorder::AnyLive() && (kind & kBindingFrameStable)) {
    // In frame 5 an output with a value gives 0x0000000500000702, which ReadBinding matches with
    // one comparison. Without a value the low part is 0x302, and ReadBinding answers null until
    // the frame changes.
    b->kind = kBindingLink | kBindingFrameStable | kBindingStamped | (valid ? kBindingStampValid : 0) |
              (static_cast<u64>(g_FrameTimer.frameCounter) << 32);
  }
  return valid ? out : nullptr;
}

void BehaviorValueType::WriteToScript(bool isMutable, bool referenceOnly, const void* binding,
                                      const ScriptTable& table, const char* field, BehaviorContext& context) const {
  lua_State* L = table.State();
  if (!L || !table.IsValid()) return;
  table.Push();
  // The index has to be absolute, as the key and value pushed later would shift a relative one.
  WriteToTableAt(isMutable, referenceOnly, binding, L, lua_gettop(L), field, context);
  lua_pop(L, 1);
}

void BehaviorValueType::WriteToTableAt(bool isMutable, bool referenceOnly, const void* binding, lua_State* L,
                                       int tableIndex, const char* field, BehaviorContext& context) const {
  CORE_CHECK(!isMutable || referenceOnly);
  if (!lua_istable(L, tableIndex)) return;
  // May evaluate a function node, so it runs before the key and value are pushed.
  const void* value = Read(binding, referenceOnly, context);
  lua_pushstring(L, field);
  PushValue(L, value);
  // Takes both off the stack. A nil value removes the field, so a value from an earlier call does
  // not linger.
  lua_rawset(L, tableIndex);
}

// The key is used up on every path: popped when there is no table, else taken by lua_rawset
// together with the value. Evaluating the pin happens with the key on top, so it must leave the
// stack balanced.
void BehaviorValueType::WriteToTableKeyed(bool isMutable, bool referenceOnly, const void* binding, lua_State* L,
                                          int tableIndex, BehaviorContext& context, bool isTable) const {
  CORE_CHECK(!isMutable || referenceOnly);
  if (!isTable && !lua_istable(L, tableIndex)) {
    lua_pop(L, 1);
    return;
  }
  const void* value = Read(binding, referenceOnly, context);
  PushValue(L, value);
  lua_rawset(L, tableIndex);
}

void BehaviorValueType::StoreFromTableKeyed(lua_State* L, int tableIndex, void* binding, bool isMutable,
                                            bool referenceOnly) const {
  CORE_CHECK(isMutable && referenceOnly);
  auto* b = static_cast<BehaviorBinding*>(binding);
  if (b->kind != kBindingReference || !b->pointer || !lua_istable(L, tableIndex)) {
    lua_pop(L, 1);
    return;
  }
  lua_rawget(L, tableIndex);
  alignas(16) u8 scratch[48];
  // lua_rawget has replaced the key by the value, so one pop is enough. The nil test matters for
  // an Entity, whose ReadValue would turn a missing field into kBehaviorNoEntity and overwrite the
  // target.
  if (lua_type(L, -1) != LUA_TNIL && ReadValue(L, -1, scratch)) Store(b->pointer, scratch);
  lua_pop(L, 1);
}

void BehaviorValueType::StoreFromScript(const ScriptTable& table, const char* field, void* binding, bool isMutable,
                                        bool referenceOnly) const {
  lua_State* L = table.State();
  if (!L || !table.IsValid()) return;
  table.Push();
  StoreFromTableAt(L, lua_gettop(L), field, binding, isMutable, referenceOnly);
  lua_pop(L, 1);
}

void BehaviorValueType::StoreFromTableAt(lua_State* L, int tableIndex, const char* field, void* binding,
                                         bool isMutable, bool referenceOnly) const {
  CORE_CHECK(isMutable && referenceOnly);
  auto* b = static_cast<BehaviorBinding*>(binding);
  // Nothing has been pushed yet, so unlike the keyed form this way out pops nothing.
  if (b->kind != kBindingReference || !b->pointer || !lua_istable(L, tableIndex)) return;
  lua_pushstring(L, field);
  lua_rawget(L, tableIndex);
  alignas(16) u8 scratch[48];
  if (lua_type(L, -1) != LUA_TNIL && ReadValue(L, -1, scratch)) Store(b->pointer, scratch);
  lua_pop(L, 1);
}

void* BehaviorValueType::GetConstant(bool isMutable, void* binding) const {
  CORE_CHECK(!isMutable);
  // A Vec3 skips 8 bytes after the kind word to reach its 16-byte alignment.
  return static_cast<u8*>(binding) + (m_index == kBehaviorVec3 ? 16 : 8);
}

void* BehaviorValueType::AllocateBinding(BehaviorControllerStorage& memory, bool isMutable, bool referenceOnly) const {
  if (referenceOnly) {
    void* p = memory.Reserve(16, 8, nullptr, nullptr);
    if (p) {
      auto* b = static_cast<BehaviorBinding*>(p);
      // Until MakeReference sets the pointer, a read gives null and Write does nothing.
      b->kind = kBindingReference;
      b->pointer = nullptr;
    }
    return p;
  }
  CORE_CHECK(!isMutable);
  // Kind word plus payload: 8 + 8 for the small types, 16 + 16 for Vec3 and 8 + 40 for String,
  // matching the binding structs in the header.
  const u32 size = m_index == kBehaviorVec3 ? 32u : m_index == kBehaviorString ? 48u : 16u;
  const u32 alignment = m_index == kBehaviorVec3 ? 16u : 8u;
  void* p = memory.Reserve(size, alignment, nullptr, nullptr);
  if (p) {
    // Zero is also kBindingConstant, so this sets the kind; the value follows because zero is not
    // the initial value of every type.
    std::memset(p, 0, size);
    InitValue(m_index, GetConstant(false, p));
  }
  return p;
}

// ---- debug recorder

u32 BehaviorDebugRecorder::s_live = 0;
// Recorders count in both totals, yet Watched tests s_live by itself, because run figures need the
// call as well.
u32 BehaviorDebugRecorder::s_watchers = 0;
namespace {
Vector<BehaviorDebugRecorder*>& LiveRecorders() {
  static Vector<BehaviorDebugRecorder*> s_list;
  return s_list;
}
}  // namespace

// Borrows the block, which must outlive the recorder: ReportEvaluation asks it about node
// addresses.
BehaviorDebugRecorder::BehaviorDebugRecorder(const BehaviorMemoryBlock* memory) : m_memory(memory) {
  LiveRecorders().PushBack(this);
  ++s_live;
  ++s_watchers;
}

BehaviorDebugRecorder::~BehaviorDebugRecorder() {
  Vector<BehaviorDebugRecorder*>& list = LiveRecorders();
  for (u32 i = 0; i < list.Size(); ++i)
    if (list[i] == this) {
      list.EraseAt(i);
      break;
    }
  --s_live;
  --s_watchers;
  if (list.Empty()) list.Free();
}

// Keeps each id at most once, so setting it twice and clearing it once leaves no breakpoint.
void BehaviorDebugRecorder::SetBreakpoint(u16 nodeId, bool on) {
  for (u32 i = 0; i < m_breakpoints.Size(); ++i)
    if (m_breakpoints[i] == nodeId) {
      if (!on) m_breakpoints.EraseAt(i);
      return;
    }
  if (on) m_breakpoints.PushBack(nodeId);
}

bool BehaviorDebugRecorder::HasBreakpoint(u16 nodeId) const {
  for (u16 id : m_breakpoints)
    if (id == nodeId) return true;
  return false;
}

void BehaviorDebugRecorder::Watched(BehaviorFunctionNode* node, bool valid) {
  if (s_live) ReportEvaluation(node, valid);
  if (BehaviorRunFigures::g_on) BehaviorRunFigures::Evaluated(*node);
}

// Function nodes live in the instance's block, so the address alone tells whose evaluation it is.
// Only the first recorder in the list that matches gets it; a second one on the same block hears
// nothing.
void BehaviorDebugRecorder::ReportEvaluation(const void* node, bool valid) {
  for (BehaviorDebugRecorder* r : LiveRecorders())
    if (r->m_memory && r->m_memory->Contains(node)) {
      r->m_evaluations.PushBack({node, valid});
      return;
    }
}
