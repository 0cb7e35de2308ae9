#include "Core/AsyncLoader/XmlReadBatch.h"

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Memory/Allocator.h"
#include "Core/Threading/ThreadEvent.h"
#include "Core/Xml/XmlDocument.h"

namespace {
// Buffers from the batch's allocator carry their size in front: the read may deliver fewer bytes than
// were asked for, and the allocator is owed the size it handed out.
constexpr size_t kBufferHeader = 16;
}  // namespace

XmlReadBatch::XmlReadBatch(Callback callback, IAllocator* allocator)
    : m_callback(std::move(callback)), m_event(Threading::Event::Acquire(0, "XmlReadBatch")), m_allocator(allocator) {}

XmlReadBatch::~XmlReadBatch() {
  CORE_CHECK(m_pending.load(std::memory_order_acquire) == 0);
  // Under the lock: the last completer may still be inside its signal.
  LockGuard<SpinLock> g(m_lock);
  Threading::Event::Release(m_event);
}

void XmlReadBatch::Submit(AsyncReadRequest request, FileAsyncControl** handle) {
  CORE_CHECK(!m_allocator || request.buffer == nullptr);
  request.handler = this;
  m_pending.fetch_add(1, std::memory_order_acq_rel);
  AsyncLoader::Request(request, handle);
}

void XmlReadBatch::Read(StringView path, void* target) {
  AsyncReadRequest r;
  r.SetPath(path);
  r.target = target;
  r.requestClass = 4;
  r.flags = kAsyncReadNoFinished;
  Submit(r);
}

void XmlReadBatch::Wait() {
  if (m_pending.load(std::memory_order_acquire) == 0) return;
  LoaderResumeScope resume;
  // Auto-reset event: a stale signal from an earlier round only costs one more check.
  while (m_pending.load(std::memory_order_acquire) != 0) Threading::Event::Wait(m_event);
}

void* XmlReadBatch::AllocateBuffer(AsyncReadRequest&, u32 size) {
  if (!m_allocator) return nullptr;
  u8* block = static_cast<u8*>(m_allocator->Allocate(size + kBufferHeader, 16));
  *reinterpret_cast<u64*>(block) = size;
  return block + kBufferHeader;
}

void XmlReadBatch::OnComplete(AsyncReadRequest& request, u32 code) {
  const StringView path = request.Path();
  bool success = false;
  {
    XmlDocument document;
    if (code != kAsyncReadDone) {
      CORE_LOG(LOG_ERROR, "Failed to read xml file '%.*s'.", static_cast<int>(path.len), path.ptr);
    } else if (!document.LoadBuffer(static_cast<const char*>(request.buffer), request.size, kXmlParseDefault)) {
      CORE_LOG(LOG_ERROR, "Failed to parse xml file '%.*s'. Context '%s'.", static_cast<int>(path.len), path.ptr,
               document.Context());
    } else {
      success = true;
    }
    m_callback(document, path, request.target, success);
  }
  // The loader frees the buffers it provided itself once the callbacks are done.
  if (m_allocator && request.buffer) {
    u8* block = static_cast<u8*>(request.buffer) - kBufferHeader;
    m_allocator->Free(block, *reinterpret_cast<u64*>(block) + kBufferHeader, 16);
    request.buffer = nullptr;
  }
  LockGuard<SpinLock> g(m_lock);
  if (m_pending.fetch_sub(1, std::memory_order_acq_rel) == 1) Threading::Event::Signal(m_event);
}
