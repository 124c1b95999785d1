/* Touch ID maps: arrays of maps over one shared element buffer, their copies, and the
 * double-buffered map record. */
#include <string.h>

#include "MMDebug.h"
#include "MMMalloc.h"
#include "vexa_touch_map.h"

namespace {

constexpr uint32_t kElems = VEXA_MAX_TOUCH_IDS;

// An id without an element holds -1; zero would not do, because slot 0 is a valid target.
void clear_ids(vexa_touch_idmap *m) {
  for (uint32_t j = 0; j < kElems; ++j) m->idToElem[j] = -1;
}

// The elem pointers and mapIndex are left alone, since they tie dst to its own run of elements.
// idToElem can be copied as it stands because it holds slot numbers, not pointers: 3 means slot 3
// in either map.
void copy_counters(vexa_touch_idmap *dst, const vexa_touch_idmap *src) {
  dst->nIDs = src->nIDs;
  dst->nActive = src->nActive;
  dst->nCoasting = src->nCoasting;
  dst->nLost = src->nLost;
  dst->nPending = src->nPending;
  memcpy(dst->idToElem, src->idToElem, sizeof dst->idToElem);
}

/* Element slots 0..count-1: the source's elements in use land in dst's own storage. */
void copy_elements(vexa_touch_idmap *dst, const vexa_touch_idmap *src, uint32_t count) {
  for (uint32_t j = 0; j < count && j < kElems; ++j) {
    if (dst->elem[j] == nullptr) continue;
    if (src->elem[j] != nullptr && src->elem[j]->state != 0) {
      if (dst->elem[j] != src->elem[j]) *dst->elem[j] = *src->elem[j];
    } else {
      // An unused source slot only clears the state. The id and coordinates that dst held before
      // stay in the element, so they do not show that the slot is in use.
      dst->elem[j]->state = 0;
    }
  }
}

}  // namespace

// The buffer must hold n * kElems elements and outlive the maps, which point into it from here on.
// Each map gets its own run: slot 0 of map 1 is buffer[kElems].
extern "C" int32_t vexa_touch_idmap_reset(vexa_touch_idmap *maps, uint32_t n,
                                          vexa_touch_elem *buffer) {
  if (n == 0 || maps == nullptr || buffer == nullptr) {
    MM_LOG(MM_LOG_ERROR, "%s(%d): calling conditions not met", __func__, __LINE__);
    return -1;
  }
  memset(buffer, 0, (size_t)n * kElems * sizeof(vexa_touch_elem));
  for (uint32_t i = 0; i < n; ++i) {
    vexa_touch_idmap *m = &maps[i];
    m->mapIndex = (uint8_t)i;
    for (uint32_t j = 0; j < kElems; ++j) {
      vexa_touch_elem *e = &buffer[i * kElems + j];
      e->id = -1;
      e->state = 0;
      m->elem[j] = e;
    }
    clear_ids(m);
    m->nIDs = m->nActive = m->nCoasting = m->nLost = m->nPending = 0;
    m->meanMatchDist = 0;
  }
  return 0;
}

extern "C" int32_t vexa_touch_idmap_init(vexa_touch_idmap *maps, uint32_t n,
                                         vexa_touch_elem **bufferOut) {
  if (n == 0 || maps == nullptr || bufferOut == nullptr) {
    MM_LOG(MM_LOG_ERROR, "%s(%d): calling conditions not met", __func__, __LINE__);
    return -1;
  }
  *bufferOut = static_cast<vexa_touch_elem *>(MM_MALLOC((size_t)n * kElems * sizeof(vexa_touch_elem)));
  // A null buffer is caught by the check in vexa_touch_idmap_reset, so a failed allocation also
  // ends in -1.
  return vexa_touch_idmap_reset(maps, n, *bufferOut);
}

extern "C" int32_t vexa_touch_idmap_copy(vexa_touch_idmap *dst, const vexa_touch_idmap *src) {
  if (dst == nullptr || src == nullptr || dst == src) return 0;
  dst->meanMatchDist = src->meanMatchDist;
  dst->frameCount = src->frameCount;
  dst->status = src->status;
  copy_counters(dst, src);
  copy_elements(dst, src, kElems);
  return 0;
}

extern "C" int32_t vexa_touch_idmap_fastcopy(vexa_touch_idmap *dst, const vexa_touch_idmap *src) {
  if (dst == nullptr || src == nullptr || dst == src) return 0;
  dst->frameCount = src->frameCount;
  /* The counters as signed values: a sum that is not positive holds nothing. */
  const int64_t m = (int64_t)(int32_t)src->nActive + (int32_t)src->nCoasting +
                    (int32_t)src->nLost + (int32_t)src->nPending;
  // An empty source clears only the counters and the id table; the elements, meanMatchDist and
  // status of dst keep their former values.
  if (m <= 0) {
    dst->nIDs = dst->nActive = dst->nCoasting = dst->nLost = dst->nPending = 0;
    clear_ids(dst);
    return 0;
  }
  dst->meanMatchDist = src->meanMatchDist;
  dst->status = src->status;
  copy_counters(dst, src);
  // This relies on the counted touches being packed from slot 0. With 2 active and 1 lost, slots 0
  // to 2 are visited and the later ones keep what dst held.
  copy_elements(dst, src, m < kElems ? (uint32_t)m : kElems);
  return 0;
}

extern "C" int32_t vexa_touch_map_init(vexa_touch_map *ctl) {
  if (ctl == nullptr) return -1;
  memset(ctl, 0, sizeof *ctl);
  ctl->maps = static_cast<vexa_touch_idmap *>(MM_MALLOC(2 * sizeof(vexa_touch_idmap)));
  if (ctl->maps == nullptr) {
    MM_LOG(MM_LOG_ERROR, "%s(%d): malloc error", __func__, __LINE__);
    return -1;
  }
  // The reset does not write frameCount or status, so they get their start values here.
  memset(ctl->maps, 0, 2 * sizeof(vexa_touch_idmap));
  if (vexa_touch_idmap_init(ctl->maps, 2, &ctl->elemBuffer) != 0) {
    // With these arguments the call fails only when the element buffer is null, so maps is the one
    // allocation to give back.
    MM_FREE(ctl->maps);
    memset(ctl, 0, sizeof *ctl);
    return -1;
  }
  ctl->current = 0;
  return 0;
}

extern "C" vexa_touch_idmap *vexa_touch_map_get(vexa_touch_map *ctl, int32_t k) {
  if (ctl == nullptr || ctl->maps == nullptr) return nullptr;
  // The mask keeps the index at 0 or 1. With current at 1, k = 0 gives maps[1] and k = -1 gives
  // maps[0].
  if (k == 0) return &ctl->maps[ctl->current & 1u];
  if (k == -1) return &ctl->maps[(ctl->current & 1u) ^ 1u];
  return nullptr;
}

// Swaps the roles of the two maps without moving data, so a pointer fetched earlier now refers to
// the other role.
extern "C" void vexa_touch_map_release(vexa_touch_map *ctl) {
  if (ctl != nullptr) ctl->current = 1u - (ctl->current & 1u);
}

extern "C" int32_t vexa_touch_map_destroy(vexa_touch_map *ctl) {
  if (ctl == nullptr) return 0;
  if (ctl->elemBuffer != nullptr) MM_FREE(ctl->elemBuffer);
  if (ctl->maps != nullptr) MM_FREE(ctl->maps);
  // Cleared pointers make a second destroy harmless and let vexa_touch_map_get return null.
  memset(ctl, 0, sizeof *ctl);
  return 0;
}

extern "C" void vexa_touch_map_print(const vexa_touch_map *) {}
