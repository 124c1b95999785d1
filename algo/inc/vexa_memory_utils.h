/* Consecutive memory blocks and ring-buffer index descriptors. */
#ifndef VEXA_MEMORY_UTILS_H
#define VEXA_MEMORY_UTILS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One array to carve out of a block: its size is rewritten to the size reserved. */
typedef struct vexa_mem_block_request {
  void **destination;
  uint32_t size;
} vexa_mem_block_request;

/* Indices of a ring whose elements the owner keeps in an array of capacity entries. */
typedef struct CircularBufferDescriptor {
  int32_t oldest;   /* -1 while empty */
  int32_t next;     /* index the next append writes */
  int32_t capacity;
  int32_t count;    /* at most capacity */
} CircularBufferDescriptor;

/* Sizes are raised to multiples of 8; one allocation holds all arrays in order. Returns the
 * block (released with MM_free of the first destination) or null with every destination
 * null. */
void *AllocConsecutiveMemoryBlock(vexa_mem_block_request *entries, int32_t count);

void CircularBufferDescriptorInit(CircularBufferDescriptor *descriptor, int32_t capacity);
/* Returns the index at which the caller writes the new element. */
int32_t CircularBufferDescriptorUpdate_AppendOne(CircularBufferDescriptor *descriptor);
/* n = 1 the newest element, n >= count the oldest, n = 0 the next write index. */
int32_t CircularBuffer_GetNthLatestElementIndex(const CircularBufferDescriptor *descriptor,
                                                int32_t n);
void CircularBufferDescriptorUpdate_RemoveNLatest(CircularBufferDescriptor *descriptor,
                                                  int32_t n);

#ifdef __cplusplus
}
static_assert(sizeof(CircularBufferDescriptor) == 16, "four i32 indices");
#endif

#endif /* VEXA_MEMORY_UTILS_H */
