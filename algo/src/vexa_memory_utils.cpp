/* Consecutive memory blocks and ring-buffer index descriptors. */
#include "vexa_memory_utils.h"

#include "MMMalloc.h"

// Cuts one allocation into 8-byte-rounded pieces and keeps the index arithmetic of ring buffers
// whose storage lives elsewhere. The block is one allocation, so its pieces cannot be freed
// singly, and the entries' sizes are left rounded up. A descriptor is initialised first; each
// append then returns the slot to write, and lookups count back from the next free slot.
extern "C" void *AllocConsecutiveMemoryBlock(vexa_mem_block_request *entries, int32_t count) {
  if (entries == nullptr || count < 1) return nullptr;
  uint64_t total = 0;
  bool fits = true;
  for (int32_t i = 0; i < count; ++i) {
    // Done in 64 bits so that the added 7 cannot wrap: 13 becomes 16, and 16 stays 16.
    const uint64_t rounded = ((uint64_t)entries[i].size + 7u) & ~(uint64_t)7u;
    /* A size that would wrap, or a sum beyond 32 bits, cannot be one allocation. */
    if (rounded > 0xFFFFFFFFu) fits = false;
    entries[i].size = (uint32_t)rounded;
    total += rounded;
  }
  if (total > 0xFFFFFFFFu) fits = false;
  uint8_t *block = fits ? static_cast<uint8_t *>(MM_MALLOC((uint32_t)total)) : nullptr;
  if (block == nullptr) {
    // On failure the destinations are nulled too, so no entry keeps a stale pointer.
    for (int32_t i = 0; i < count; ++i) {
      if (entries[i].destination != nullptr) *entries[i].destination = nullptr;
    }
    return nullptr;
  }
  uint32_t offset = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (entries[i].destination != nullptr) *entries[i].destination = block + offset;
    offset += entries[i].size;
  }
  return block;
}

extern "C" void CircularBufferDescriptorInit(CircularBufferDescriptor *descriptor,
                                             int32_t capacity) {
  descriptor->oldest = -1;
  descriptor->next = 0;
  descriptor->capacity = capacity;
  descriptor->count = 0;
}

extern "C" int32_t CircularBufferDescriptorUpdate_AppendOne(CircularBufferDescriptor *d) {
  const int32_t w = d->next;
  // The next slot meets the oldest only when the ring is full, so the oldest moves on before being
  // overwritten. With capacity 3, the fourth append returns 0 and leaves oldest at 1.
  if (d->next == d->oldest) {
    d->oldest = (d->next + 1 >= d->capacity) ? 0 : d->next + 1;
  } else if (d->oldest == -1) {
    d->oldest = 0;
  }
  d->next = (d->next + 1 >= d->capacity) ? 0 : d->next + 1;
  d->count = (d->count + 1 < d->capacity) ? d->count + 1 : d->capacity;
  return w;
}

extern "C" int32_t CircularBuffer_GetNthLatestElementIndex(const CircularBufferDescriptor *d,
                                                           int32_t n) {
  if (n >= d->count) return d->oldest;
  // Here n is 1 for the latest element, as next is one past it; an n beyond the held count yields
  // the oldest, or -1 when empty.
  int32_t i = d->next - n;
  if (i < 0) i += d->capacity;
  return i;
}

extern "C" void CircularBufferDescriptorUpdate_RemoveNLatest(CircularBufferDescriptor *d,
                                                             int32_t n) {
  if (n >= d->count) {
    d->oldest = -1;
    d->next = 0;
    d->count = 0;
    return;
  }
  d->next -= n;
  if (d->next < 0) d->next += d->capacity;
  d->count -= n;
}
