// String accessors of the Dict value that go through the engine string and shared-string handles.
#include "Core/Types/Dict.h"

void DictValue::SetFromString(const String& text) { SetString(SharedStringKey(text.View())); }

void DictValue::GetSharedString(SharedString& out) const {
  const SharedStringEntry* entry = AsStringEntry();
  if (!entry) {
    out.Reset();
    return;
  }
  SharedStringEntry* e = const_cast<SharedStringEntry*>(entry);
  e->AddRef();
  SharedString held = SharedString::Adopt(e);
  out.Swap(held);  // the previous string is released with `held`
}
