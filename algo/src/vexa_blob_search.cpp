/* Single-pass blob labelling of a 0/1 mask with an equivalence table: each node's label
 * resolves to its blob through the table. */
#include "vexa_runtime.h"
#include "vexa_water_detection.h"

extern "C" int16_t matchblobs(const uint8_t *neighbours, uint16_t count, uint16_t next,
                              uint8_t *table) {
  uint8_t least = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (neighbours[i] == 0) continue;
    const uint8_t r = table[neighbours[i] - 1u];
    if (least == 0 || r < least) least = r;
  }
  if (least == 0) return 0;
  /* The node joins classes: every label of another neighbour's class moves to the least. */
  for (uint32_t i = 0; i < count; ++i) {
    if (neighbours[i] == 0) continue;
    const uint8_t r = table[neighbours[i] - 1u];
    if (r == least) continue;
    for (uint32_t l = 1; l < next; ++l) {
      if (table[l - 1u] == r) table[l - 1u] = least;
    }
  }
  return least;
}

extern "C" int16_t Blob_Search(const uint16_t *mask, uint8_t *labels, uint8_t *table,
                               uint8_t eight) {
  const uint32_t rows = tr.rows, cols = tr.cols;
  uint16_t next = 1;
  for (uint32_t r = 0; r < rows; ++r) {
    for (uint32_t c = 0; c < cols; ++c) {
      const uint32_t k = r * cols + c;
      if (mask[k] == 0) continue;
      uint8_t seen[4];
      uint16_t n = 0;
      seen[n++] = c > 0 ? labels[k - 1u] : 0;
      seen[n++] = r > 0 ? labels[k - cols] : 0;
      if (eight) {
        seen[n++] = (r > 0 && c > 0) ? labels[k - cols - 1u] : 0;
        seen[n++] = (r > 0 && c + 1u < cols) ? labels[k - cols + 1u] : 0;
      }
      const int16_t joined = matchblobs(seen, n, next, table);
      if (joined != 0) {
        labels[k] = (uint8_t)joined;
        continue;
      }
      const uint16_t label = next++;
      table[label - 1u] = (uint8_t)label;
      labels[k] = (uint8_t)label;
      if (label == VEXA_BLOB_SEARCH_LABELS) return (int16_t)label;
    }
  }
  return (int16_t)(next - 1u);
}
