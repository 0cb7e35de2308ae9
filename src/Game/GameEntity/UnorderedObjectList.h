// A process-wide list of live objects of one class (joints, map bounds, abyss boxes): the constructor
// appends, the destructor moves the last element into the hole, and each object keeps its place in the
// list so that removal needs no search. Main thread only.
#pragma once
#include "Core/Base/Assert.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"

// `Index` is the member that holds the object's place (-1 when not listed). The first add reserves
// `FirstCapacity` entries, so no start-up order can leave the list at zero capacity.
template <class T, i32 T::*Index, u32 FirstCapacity = 16>
class UnorderedObjectList {
 public:
  static void Add(T* object) {
    Vector<T*>& list = Items();
    if (list.Capacity() == 0) list.Reserve(FirstCapacity);
    object->*Index = static_cast<i32>(list.Size());
    list.PushBack(object);
  }
  // The object must be listed (a broken invariant otherwise).
  static void Remove(T* object) {
    Vector<T*>& list = Items();
    const i32 at = object->*Index;
    CORE_CHECK(at >= 0 && static_cast<u32>(at) < list.Size() && list[static_cast<u32>(at)] == object);
    list.EraseSwap(static_cast<u32>(at));
    if (static_cast<u32>(at) < list.Size()) list[static_cast<u32>(at)]->*Index = at;
    object->*Index = -1;
  }
  // Room for n objects, made ahead for a class whose count rises in play.
  static void Reserve(u32 n) {
    Vector<T*>& list = Items();
    if (list.Capacity() < n) list.Reserve(n);
  }
  static u32 Count() { return Items().Size(); }
  static T* At(u32 i) { return Items()[i]; }
  // Every object leaves the list and its storage is freed.
  static void Reset() {
    for (T* object : Items()) object->*Index = -1;
    Items() = Vector<T*>();
  }
  static const Vector<T*>& All() { return Items(); }

 private:
  static Vector<T*>& Items() {
    static Vector<T*> list;
    return list;
  }
};
