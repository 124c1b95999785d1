/* Multi-level connected components. One raster scan labels every level with per-level
 * union-find tables; merge_Class flattens the tables and reclass renumbers each level in raster
 * order of the classes' first nodes. Labels are bytes, so a level holds at most maxClasses - 1
 * classes: a pass that needs more fails and leaves no class behind. */
#include "vexa_ccomponent_mlev.h"

#include <string.h>

#include "MMDebug.h"
#include "MMMalloc.h"

namespace {

// Starting peak of a class in vexa_mlev_remap_sophisticated. The first node with a larger value
// replaces it; a class whose nodes all sit at or below it would keep its peak at column 0, row 0.
constexpr int32_t kPeakStart = -32767;
/* A node below this Q4 value (10 counts) counts as weak around a blob's centre. */
constexpr int32_t kLowCentreValue = 160;

bool initialised(const vexa_mlev_state *s) { return s != nullptr && s->magic == VEXA_MLEV_MAGIC; }

int32_t capacity(const vexa_mlev_state *s) { return s->levelCapacity; }

int32_t nodes(const vexa_mlev_state *s) { return s->rows * s->cols; }

// Allocates a zeroed array and reports success, so calls can be chained with && in take_all. On
// failure the field is left null, which release accepts.
template <typename T>
bool take(T *&field, size_t count) {
  field = static_cast<T *>(MM_MALLOC(count * sizeof(T)));
  if (field != nullptr) memset(field, 0, count * sizeof(T));
  return field != nullptr;
}

// Nulling the field after the free makes a second release harmless and lets release_all run over a
// state that was only partly allocated.
template <typename T>
void release(T *&field) {
  if (field != nullptr) MM_FREE(field);
  field = nullptr;
}

// Frees blocks, not rows: nodeRecords and classTables each point at the start of a block that also
// holds the bytes their entries point to, so one free covers both. Fields that were not allocated
// must be null, which the memset in vexa_mlev_init ensures.
void release_all(vexa_mlev_state *s) {
  release(s->nodeRecords);
  release(s->classCount);
  release(s->peakX);
  release(s->peakY);
  release(s->peakValue);
  release(s->area);
  release(s->width);
  release(s->height);
  release(s->sumSignalCoarse);
  release(s->peak3Sum);
  release(s->lowCentreCount);
  release(s->sumSignal);
  release(s->momentX);
  release(s->momentXX);
  release(s->momentY);
  release(s->momentXY);
  release(s->momentYY);
  release(s->classStatus);
  release(s->maxX);
  release(s->maxY);
  release(s->minX);
  release(s->minY);
  release(s->links);
  release(s->classTables);
  release(s->renumber);
  release(s->levelNodeCount); /* levelNodes lives in the same block */
  release(s->levelNodeXY);
  release(s->attributedArea);
  release(s->attributedSignal);
  s->levelNodes = nullptr;
}

/* Pointer tables and their storage share one allocation each. */
bool take_all(vexa_mlev_state *s) {
  const size_t n = (size_t)nodes(s);
  const size_t cap = (size_t)capacity(s);
  // Per-class arrays hold maxClasses slots for each level, spare levels included. The slot of a
  // class is level * maxClasses + label - 1, because label 0 means no class.
  const size_t per = cap * (size_t)s->maxClasses;
  uint8_t *recordBlock = nullptr, *tableBlock = nullptr;
  // The chain stops at the first failed allocation; the fields after it keep the null they had on
  // entry.
  const bool ok =
      take(recordBlock, n * sizeof(uint8_t *) + n * cap) && take(s->classCount, cap) &&
      take(s->peakX, per) && take(s->peakY, per) && take(s->peakValue, per) &&
      take(s->area, per) && take(s->width, per) && take(s->height, per) &&
      take(s->sumSignalCoarse, per) && take(s->peak3Sum, per) && take(s->lowCentreCount, per) &&
      take(s->sumSignal, per) && take(s->momentX, per) && take(s->momentXX, per) &&
      take(s->momentY, per) && take(s->momentXY, per) && take(s->momentYY, per) &&
      take(s->classStatus, per) && take(s->maxX, per) && take(s->maxY, per) &&
      take(s->minX, per) && take(s->minY, per) &&
      take(s->links, cap * cap * VEXA_MLEV_LINK_BLOCK) &&
      take(tableBlock, cap * sizeof(uint8_t *) + per) && take(s->renumber, (size_t)s->maxClasses) &&
      take(s->levelNodeCount, cap + cap * n) && take(s->levelNodeXY, cap * n * 2) &&
      take(s->attributedArea, per) && take(s->attributedSignal, per);
  /* Until assigned, the pointer tables are only known as their blocks. */
  s->nodeRecords = reinterpret_cast<uint8_t **>(recordBlock);
  s->classTables = reinterpret_cast<uint8_t **>(tableBlock);
  // The two block pointers are stored in the state before this return so that release_all can free
  // them after a partial failure.
  if (!ok) return false;
  // The record bytes follow the n row pointers and are contiguous, node after node, with one label
  // byte per level. label_pass and vexa_mlev_copy depend on this when they treat nodeRecords[0] as
  // the whole n * cap array.
  uint8_t *records = recordBlock + n * sizeof(uint8_t *);
  for (size_t i = 0; i < n; ++i) s->nodeRecords[i] = records + i * cap;
  uint8_t *tables = tableBlock + cap * sizeof(uint8_t *);
  for (size_t l = 0; l < cap; ++l) s->classTables[l] = tables + l * (size_t)s->maxClasses;
  // The block starts with one node count per level, followed by n node indices for each level.
  s->levelNodes = s->levelNodeCount + cap;
  return true;
}

void identity(uint8_t *table, int32_t entries) {
  for (int32_t c = 0; c < entries; ++c) table[c] = (uint8_t)c;
}

/* Root of class c; a path of two or more steps is pointed straight at the root. */
uint8_t find_root(uint8_t *table, uint8_t c) {
  uint8_t root = c;
  int steps = 0;
  while (table[root] != root) {
    root = table[root];
    ++steps;
  }
  if (steps >= 2) {
    // Shortens the path just walked. With 5 -> 3 -> 2, entry 5 is pointed at 2, then the loop
    // stops at 3, which already points there.
    while (table[c] != root) {
      const uint8_t next = table[c];
      table[c] = root;
      c = next;
    }
  }
  return root;
}

/* Unites two classes onto the smaller root, which it returns. */
uint8_t unite(uint8_t *table, uint8_t a, uint8_t b) {
  const uint8_t ra = find_root(table, a);
  const uint8_t rb = find_root(table, b);
  if (ra == rb) return ra;
  // Linking towards the smaller root keeps the number of the class opened first, so increasing
  // root order is raster order of first nodes when renumber_roots runs. It also means links made
  // here run downwards, so they cannot form a cycle and find_root ends.
  if (ra < rb) {
    table[rb] = ra;
    return ra;
  }
  table[ra] = rb;
  return rb;
}

uint8_t unite3(uint8_t *table, uint8_t a, uint8_t b, uint8_t c) {
  return unite(table, unite(table, a, b), c);
}

/* Next class of a level. Past the limit the count still grows to maxClasses, so that
 * merge_Class fails the pass, while the label stays inside the table. */
uint8_t new_class(vexa_mlev_state *s, int32_t level) {
  int32_t &count = s->classCount[level];
  // Classes start at 1 because 0 marks an unlabelled node. With maxClasses 8, labels 1 to 7 are
  // handed out; the next request sets the count to 8 and returns 7 again.
  if (count < s->maxClasses - 1) return (uint8_t)++count;
  count = s->maxClasses;
  return (uint8_t)(s->maxClasses - 1);
}

/* Entries 1..count of a level's table that may be read: never past the table. */
int32_t table_entries(const vexa_mlev_state *s, int32_t level) {
  const int32_t count = s->classCount[level];
  return count < s->maxClasses ? count : s->maxClasses - 1;
}

/* Numbers the roots of a flattened table 1, 2, ... in increasing order, points every entry
 * at its root's number and makes that the level's class count. */
void renumber_roots(vexa_mlev_state *s, int32_t level) {
  // The table must be flat on entry, since an entry's value is used directly as the index of its
  // root. For example {0, 1, 1, 3, 3, 5} numbers roots 1, 3 and 5 as 1, 2 and 3, and the table
  // becomes {0, 1, 1, 2, 2, 3} with a count of 3.
  uint8_t *table = s->classTables[level];
  uint8_t *renumber = s->renumber;
  const int32_t count = table_entries(s, level);
  // Entries pointing at 0, as left by mlev_removeClass_manual_step1, stay 0 through this slot.
  renumber[0] = 0;
  int32_t next = 0;
  for (int32_t c = 1; c <= count; ++c) {
    if (table[c] == c) renumber[c] = (uint8_t)++next;
  }
  // Needs its own loop: the test for a root compares an entry with its old number, so no entry may
  // be rewritten until the roots are numbered.
  for (int32_t c = 1; c <= count; ++c) table[c] = renumber[table[c]];
  s->classCount[level] = next;
}

// Labels one node at its n reached levels, joining it to the neighbours that the raster scan has
// already visited. The smallest neighbouring label is taken and the others are united with it, so
// a shape whose arms meet late still ends up as one class.
void label_node8(vexa_mlev_state *s, const uint8_t *levelCountMap, int32_t x, int32_t y,
                 int32_t n) {
  const int32_t cols = s->cols;
  const int32_t node = y * cols + x;
  int32_t nb[4];
  int32_t nbCount = 0;
  // Left, upper left, above and upper right are the neighbours that already have labels. The edge
  // tests keep the index from wrapping into an adjacent row or leaving the grid.
  if (x > 0) nb[nbCount++] = node - 1;
  if (y > 0) {
    if (x > 0) nb[nbCount++] = node - cols - 1;
    nb[nbCount++] = node - cols;
    if (x < cols - 1) nb[nbCount++] = node - cols + 1;
  }
  uint8_t *record = s->nodeRecords[node];
  for (int32_t k = 0; k < n; ++k) {
    uint8_t *table = s->classTables[k];
    uint8_t smallest = 0;
    for (int32_t i = 0; i < nbCount; ++i) {
      // A neighbour that reached k levels or fewer has no label at level k, and its 0 must not be
      // taken for a class.
      if (levelCountMap[nb[i]] <= k) continue;
      const uint8_t label = s->nodeRecords[nb[i]][k];
      if (smallest == 0 || label < smallest) smallest = label;
    }
    if (smallest == 0) {
      record[k] = new_class(s, k);
      continue;
    }
    for (int32_t i = 0; i < nbCount; ++i) {
      if (levelCountMap[nb[i]] <= k) continue;
      const uint8_t label = s->nodeRecords[nb[i]][k];
      // With neighbours labelled 4 and 2, the node takes 2 and the table records that 4 belongs
      // with 2. Nodes already labelled 4 are corrected later, in vexa_mlev_reclass.
      if (label != smallest) unite(table, label, smallest);
    }
    record[k] = smallest;
  }
}

/* 4-connected, except that at the first level a diagonal neighbour joins too, so that a
 * finger straddling two lines is not cut in two at the lowest level. */
void label_node4(vexa_mlev_state *s, const uint8_t *levelCountMap, int32_t x, int32_t y,
                 int32_t n) {
  const int32_t cols = s->cols;
  const int32_t node = y * cols + x;
  const int32_t f = s->firstLevel;
  uint8_t diagonal = 0;
  // The diagonal join is worked out once, before the level loop, and applies to level f alone. A
  // node that does not reach f has nothing to join there.
  if (y > 0 && n > f) {
    const bool ul = x > 0 && levelCountMap[node - cols - 1] > f;
    const bool ur = x < cols - 1 && levelCountMap[node - cols + 1] > f;
    if (ul && ur) {
      const uint8_t a = s->nodeRecords[node - cols - 1][f];
      const uint8_t b = s->nodeRecords[node - cols + 1][f];
      // Both upper diagonals touch this node, so their classes become one even if nothing else
      // connects them.
      diagonal = (a == b) ? a : unite(s->classTables[f], a, b);
    } else if (ul) {
      diagonal = s->nodeRecords[node - cols - 1][f];
    } else if (ur) {
      diagonal = s->nodeRecords[node - cols + 1][f];
    }
  }
  // Using 0 outside the grid makes the left and up tests false at the edges, so the level loop
  // needs no bounds checks of its own.
  const uint8_t nLeft = x > 0 ? levelCountMap[node - 1] : 0;
  const uint8_t nUp = y > 0 ? levelCountMap[node - cols] : 0;
  uint8_t *record = s->nodeRecords[node];
  for (int32_t k = 0; k < n; ++k) {
    uint8_t *table = s->classTables[k];
    const bool left = nLeft > k;
    const bool up = nUp > k;
    const bool joinDiagonal = k == f && diagonal != 0;
    uint8_t label;
    if (left && up) {
      const uint8_t a = s->nodeRecords[node - 1][k];
      const uint8_t b = s->nodeRecords[node - cols][k];
      if (joinDiagonal) {
        label = unite3(table, a, b, diagonal);
      } else {
        label = (a == b) ? a : unite(table, a, b);
      }
    } else if (left || up) {
      const uint8_t a = s->nodeRecords[left ? node - 1 : node - cols][k];
      label = joinDiagonal ? unite(table, a, diagonal) : a;
    } else {
      // A new class is opened when no joined neighbour exists. At the first level that includes
      // the diagonals, otherwise a slanted blob would open a class per row.
      label = joinDiagonal ? diagonal : new_class(s, k);
    }
    record[k] = label;
  }
}

// Shared body of the 4- and 8-connected passes. The caller supplies room for nLevels thresholds
// and for one count byte per node, both of which are filled here. Returns 0 on success and a
// negative value on failure.
int32_t label_pass(const char *fn, const int32_t *image, int32_t min, int32_t max, int32_t noise,
                   int32_t *levels, uint8_t *levelCountMap, vexa_mlev_state *s, bool eight) {
  if (!initialised(s)) {
    MM_LOG(MM_LOG_ERROR, "%s: uninitialized", fn);
    return -1;
  }
  if (levelCountMap == nullptr || image == nullptr) {
    MM_LOG(MM_LOG_ERROR, "%s: invalid input matrix", fn);
    return -2;
  }
  uint8_t firstLevel = 0;
  const int32_t computed = vexa_mlev_compute_levels(max, min, noise, s->nLevels, levels, &firstLevel);
  if (computed != 0) return computed;
  s->firstLevel = firstLevel;

  const int32_t n = nodes(s);
  const int32_t cap = capacity(s);
  // Labels above the level a node reaches must read as 0, since vexa_mlev_build_linkage and the
  // low-centre count treat 0 as no class.
  memset(s->nodeRecords[0], 0, (size_t)n * (size_t)cap);
  for (int32_t l = 0; l < s->nLevels; ++l) s->classCount[l] = 0;
  for (int32_t l = 0; l < cap; ++l) {
    // Tables still hold the previous pass's renumbering, so they are set back to one root per
    // entry before new classes are united.
    identity(s->classTables[l], s->maxClasses);
    s->levelNodeCount[l] = 0;
  }

  const int32_t nLevels = s->nLevels;
  for (int32_t y = 0, node = 0; y < s->rows; ++y) {
    for (int32_t x = 0; x < s->cols; ++x, ++node) {
      const int32_t v = image[node];
      int32_t reached = 0;
      while (reached < nLevels && levels[reached] <= v) ++reached;
      // Stored before labelling because later nodes read it as the neighbour's count. Counting
      // stops at the first threshold above the value, so the node has labels at levels 0 to
      // reached - 1.
      levelCountMap[node] = (uint8_t)reached;
      for (int32_t k = 0; k < reached; ++k) {
        // Appends the node to the list of each level it reaches. The lists are therefore in raster
        // order, and later passes can skip nodes below a level.
        const int32_t at = k * n + s->levelNodeCount[k]++;
        s->levelNodes[at] = node;
        s->levelNodeXY[2 * at] = (uint8_t)x;
        s->levelNodeXY[2 * at + 1] = (uint8_t)y;
      }
      if (reached == 0) continue;
      if (eight) {
        label_node8(s, levelCountMap, x, y, reached);
      } else {
        label_node4(s, levelCountMap, x, y, reached);
      }
    }
  }

  // Flattening has to precede renumbering, because renumber_roots follows one link only. The
  // reclass runs even if the merge failed; the negative sum then clears the class counts below.
  int32_t result = vexa_mlev_merge_Class(s);
  result += vexa_mlev_reclass(s);
  if (result < 0) {
    /* A failed pass leaves no class for later readers. */
    for (int32_t l = 0; l < nLevels; ++l) s->classCount[l] = 0;
  }
  return result;
}

bool valid_level(int32_t level, int32_t limit) {
  return level >= 0 && level < limit && level < VEXA_MLEV_MAX_LEVEL_CAPACITY;
}

/* The level and initialisation checks of the per-level operations, over the labelled levels
 * only or the spare levels too. */
int32_t level_checks(const char *fn, int32_t level, const vexa_mlev_state *s, bool labelledOnly) {
  if (s == nullptr) return -1;
  // The level is tested before the magic, so a zeroed or destroyed state, whose nLevels is 0, is
  // reported as a bad level with -2 and not as uninitialized.
  if (labelledOnly && !valid_level(level, s->nLevels)) {
    MM_LOG(MM_LOG_ERROR, "%s: invalid level (%d).  FYI L=%d", fn, level, s->nLevels);
    return -2;
  }
  if (!labelledOnly && !valid_level(level, capacity(s))) {
    MM_LOG(MM_LOG_ERROR, "%s: l=%d but L=%d", fn, level, s->nLevels);
    return -2;
  }
  if (!initialised(s)) {
    MM_LOG(MM_LOG_ERROR, "%s: uninitialized", fn);
    return -1;
  }
  return 0;
}

/* Checks shared by the manual steps: level, initialisation, class number. */
int32_t manual_checks(const char *fn, int32_t level, const int32_t *classes, int32_t nClasses,
                      const vexa_mlev_state *s) {
  const int32_t checked = level_checks(fn, level, s, false);
  if (checked != 0) return checked;
  const int32_t count = table_entries(s, level);
  for (int32_t i = 0; i < nClasses; ++i) {
    // Class numbers here are labels, counted from 1. vexa_mlev_remap_shortestDistance instead
    // takes indices counted from 0.
    if (classes[i] < 1 || classes[i] > count) {
      MM_LOG(MM_LOG_ERROR, "%s: invalid class: %d (nclass=%d)", fn, classes[i],
             s->classCount[level]);
      return -3;
    }
  }
  return 0;
}

template <typename T>
void copy_array(T *dst, const T *src, size_t count) {
  memcpy(dst, src, count * sizeof(T));
}

}  // namespace

extern "C" int32_t vexa_mlev_init(int32_t cols, int32_t rows, int32_t nLevels,
                                  int32_t levelCapacity, vexa_mlev_state *state) {
  if (state == nullptr) return -1;
  // The magic is read before this function has written anything, so the caller must pass a cleared
  // or destroyed state and not raw memory.
  if (state->magic == VEXA_MLEV_MAGIC) {
    MM_LOG(MM_LOG_ERROR, "%s: already initialized", __func__);
    return -1;
  }
  /* Coordinates are bytes, and the spare levels are a fixed eight. */
  if (cols <= 0 || rows <= 0 || levelCapacity <= 0 || cols > VEXA_MLEV_MAX_LINES ||
      rows > VEXA_MLEV_MAX_LINES || nLevels <= 0 ||
      levelCapacity != nLevels + VEXA_MLEV_SPARE_LEVELS ||
      levelCapacity > VEXA_MLEV_MAX_LEVEL_CAPACITY) {
    MM_LOG(MM_LOG_ERROR, "%s: invalid dimensions", __func__);
    return -1;
  }
  memset(state, 0, sizeof(*state));
  state->cols = cols;
  state->rows = rows;
  state->nLevels = nLevels;
  state->levelCapacity = levelCapacity;
  // Half the nodes, rounded up, bounds the table size. A 3 by 3 grid gives 5 entries, which leaves
  // labels 1 to 4 because entry 0 is reserved.
  const int32_t half = (rows * cols + 1) / 2;
  state->maxClasses = half < VEXA_MLEV_MAX_CLASSES ? half : VEXA_MLEV_MAX_CLASSES;
  if (!take_all(state)) {
    // After a failure the state is zeroed again, so no freed pointer remains and init may be
    // retried.
    release_all(state);
    memset(state, 0, sizeof(*state));
    return -1;
  }
  for (int32_t l = 0; l < levelCapacity; ++l) identity(state->classTables[l], state->maxClasses);
  // Set last, so that initialised() holds only once all arrays and tables are in place.
  state->magic = VEXA_MLEV_MAGIC;
  return 0;
}

extern "C" int32_t vexa_mlev_destroy(vexa_mlev_state *state) {
  if (!initialised(state)) {
    MM_LOG(MM_LOG_ERROR, "%s: not initialized", __func__);
    return -1;
  }
  release_all(state);
  // Clearing the magic makes a second destroy return -1 and allows the state to be initialised
  // again.
  memset(state, 0, sizeof(*state));
  return 0;
}

// Spreads n thresholds evenly from min, then replaces the first one at or above noise by noise
// itself. That index becomes the first level, the one treated specially by the 4-connected
// labelling and the area attribution.
extern "C" int32_t vexa_mlev_compute_levels(int32_t max, int32_t min, int32_t noise, int32_t n,
                                            int32_t *levels, uint8_t *firstLevel) {
  if (levels == nullptr || n <= 0) {
    MM_LOG(MM_LOG_ERROR, "mlev usage incorrect");
    if (firstLevel != nullptr) *firstLevel = 255;
    return -1;
  }
  // Widened before subtracting, since the difference of two 32-bit values may not fit in 32 bits.
  const int64_t range = (int64_t)max - (int64_t)min;
  if (n == VEXA_MLEV_LEVELS) {
    // Adding 8 before the shift rounds a sixteenth of the range to the nearest integer: a range of
    // 100 gives 108 >> 4 = 6.
    const int64_t step = (range + 8) >> 4;
    for (int32_t i = 0; i < n; ++i) levels[i] = (int32_t)(min + i * step);
  } else {
    const float step = (float)range / (float)n;
    // Rounds each offset separately, so errors do not add up from level to level. A range of 10
    // over 4 levels has a step of 2.5 and offsets 0, 3, 5 and 8.
    for (int32_t i = 0; i < n; ++i) levels[i] = min + (int32_t)(step * (float)i + 0.5);
  }
  // If all thresholds lie below noise, the second one is raised to noise. Counting in label_pass
  // stops at the first threshold not reached, so nodes under noise then get level 0 at most.
  int32_t first = 1;
  for (int32_t i = 0; i < n; ++i) {
    if (levels[i] >= noise) {
      first = i;
      break;
    }
  }
  // With a single level, index 1 does not exist and level 0 takes the noise threshold.
  if (first >= n) first = n - 1;
  levels[first] = noise;
  if (firstLevel != nullptr) *firstLevel = (uint8_t)first;
  return 0;
}

extern "C" int32_t vexa_mlev(const int32_t *image, int32_t min, int32_t max, int32_t noise,
                             int32_t *levels, uint8_t *levelCountMap, vexa_mlev_state *state) {
  return label_pass(__func__, image, min, max, noise, levels, levelCountMap, state, false);
}

extern "C" int32_t vexa_mlev8(const int32_t *image, int32_t min, int32_t max, int32_t noise,
                              int32_t *levels, uint8_t *levelCountMap, vexa_mlev_state *state) {
  return label_pass(__func__, image, min, max, noise, levels, levelCountMap, state, true);
}

// Points each entry directly at its root, which renumber_roots requires. Node labels stay as they
// were until vexa_mlev_reclass rewrites them.
extern "C" int32_t vexa_mlev_merge_Class(vexa_mlev_state *state) {
  if (!initialised(state)) {
    MM_LOG(MM_LOG_ERROR, "%s: uninitialized", __func__);
    return -1;
  }
  for (int32_t l = 0; l < state->nLevels; ++l) {
    const int32_t count = state->classCount[l];
    // A count equal to maxClasses is the mark new_class leaves when a level ran out of labels; at
    // that point unrelated blobs may share the last label.
    if (count >= state->maxClasses) {
      MM_LOG(MM_LOG_ERROR, "%s: very bad, nclass = %d", __func__, count);
      return -1;
    }
    uint8_t *table = state->classTables[l];
    for (int32_t c = 0; c <= count; ++c) table[c] = find_root(table, (uint8_t)c);
  }
  return 0;
}

extern "C" int32_t vexa_mlev_reclass(vexa_mlev_state *state) {
  if (!initialised(state)) {
    MM_LOG(MM_LOG_ERROR, "%s: uninitialized", __func__);
    return -1;
  }
  const int32_t n = nodes(state);
  for (int32_t l = 0; l < state->nLevels; ++l) {
    renumber_roots(state, l);
    const uint8_t *table = state->classTables[l];
    // Nodes outside the level's list have label 0 there, so walking the list reaches all labels
    // that need rewriting.
    const int32_t *list = state->levelNodes + (size_t)l * n;
    for (int32_t i = 0; i < state->levelNodeCount[l]; ++i) {
      uint8_t &label = state->nodeRecords[list[i]][l];
      label = table[label];
    }
  }
  return 0;
}

// Computes the per-class features of one level in two walks over its node list: the first gathers
// area, box, peak, signal and moments, the second needs the finished peak to find its strong
// neighbours. The unnamed parameter is unused.
extern "C" int32_t vexa_mlev_remap_sophisticated(int32_t level, const int32_t *image, int32_t,
                                                 vexa_mlev_state *state) {
  const int32_t checked = level_checks(__func__, level, state, false);
  if (checked != 0) return checked;
  // Once the flag is set, further calls return at once and leave the stored features as they are,
  // even if given another image.
  if (state->featuresDone[level]) return 0;
  if (image == nullptr) return -1;
  state->featuresDone[level] = 1;

  const int32_t count = table_entries(state, level);
  const int32_t base = level * state->maxClasses;
  const int32_t n = nodes(state);
  int32_t sumX[VEXA_MLEV_MAX_CLASSES], sumY[VEXA_MLEV_MAX_CLASSES];
  int64_t signal[VEXA_MLEV_MAX_CLASSES];
  for (int32_t c = 0; c < count; ++c) {
    const int32_t f = base + c;
    state->area[f] = 0;
    // The minima start one past the last column and row and the maxima at 0, so the first node
    // sets the box. A class without nodes keeps minimum above maximum, and loops over its box do
    // not run.
    state->minX[f] = (uint8_t)state->cols;
    state->minY[f] = (uint8_t)state->rows;
    state->maxX[f] = 0;
    state->maxY[f] = 0;
    state->peakValue[f] = kPeakStart;
    state->peakX[f] = 0;
    state->peakY[f] = 0;
    state->momentX[f] = state->momentXX[f] = state->momentY[f] = 0;
    state->momentXY[f] = state->momentYY[f] = 0;
    state->lowCentreCount[f] = 0;
    sumX[c] = sumY[c] = 0;
    signal[c] = 0;
  }

  const int32_t *list = state->levelNodes + (size_t)level * n;
  const uint8_t *xy = state->levelNodeXY + (size_t)level * n * 2;
  const int32_t listed = state->levelNodeCount[level];
  for (int32_t i = 0; i < listed; ++i) {
    const int32_t node = list[i];
    const int32_t label = state->nodeRecords[node][level];
    // A node whose class was removed by the manual steps remains in the list with label 0, so it
    // has to be skipped here.
    if (label < 1 || label > count) continue;
    const int32_t c = label - 1;
    const int32_t f = base + c;
    const int32_t x = xy[2 * i], y = xy[2 * i + 1];
    const int32_t v = image[node];
    // Drops the four fraction bits of the Q4 value: 170 counts as 10. Signal sums and moments use
    // this whole part, while the peak keeps the full value.
    const int64_t w = v >> 4;
    state->area[f] += 1;
    sumX[c] += x;
    sumY[c] += y;
    if (x < state->minX[f]) state->minX[f] = (uint8_t)x;
    if (y < state->minY[f]) state->minY[f] = (uint8_t)y;
    if (x > state->maxX[f]) state->maxX[f] = (uint8_t)x;
    if (y > state->maxY[f]) state->maxY[f] = (uint8_t)y;
    // The strict comparison keeps the first node in raster order when several share the maximum.
    if (v > state->peakValue[f]) {
      state->peakValue[f] = v;
      state->peakX[f] = x;
      state->peakY[f] = y;
    }
    signal[c] += w;
    // Moments use coordinates counted from 1, so nodes in column 0 or row 0 still contribute. For
    // w = 10 at column 0, row 2, momentX grows by 10, momentXY by 30 and momentYY by 90. Readers
    // must subtract 1 from a derived centre.
    const int64_t x1 = x + 1, y1 = y + 1;
    state->momentX[f] += w * x1;
    state->momentXX[f] += w * x1 * x1;
    state->momentY[f] += w * y1;
    state->momentXY[f] += w * x1 * y1;
    state->momentYY[f] += w * y1 * y1;
  }

  for (int32_t c = 0; c < count; ++c) {
    const int32_t f = base + c;
    const int64_t sum = signal[c];
    // Summed in 64 bits and limited to the 32-bit range, so a very strong class saturates and does
    // not wrap.
    state->sumSignal[f] = sum > INT32_MAX ? INT32_MAX : (sum < INT32_MIN ? INT32_MIN : (int32_t)sum);
    state->sumSignalCoarse[f] = state->sumSignal[f] >> 4;
    // Leaves before the divisions by area below.
    if (state->area[f] == 0) {
      state->width[f] = state->height[f] = 0;
      continue;
    }
    state->width[f] = state->maxX[f] - state->minX[f] + 1;
    state->height[f] = state->maxY[f] - state->minY[f] + 1;
    if (level != state->firstLevel) continue;
    // The centre is the plain mean of the coordinates, not weighted by signal, and is truncated to
    // a node. For a ring or a bent shape it may lie outside the class.
    const int32_t mx = sumX[c] / state->area[f];
    const int32_t my = sumY[c] / state->area[f];
    int32_t low = 0;
    for (int32_t y = my - 1; y <= my + 1; ++y) {
      for (int32_t x = mx - 1; x <= mx + 1; ++x) {
        if (x < 0 || y < 0 || x >= state->cols || y >= state->rows) continue;
        const int32_t node = y * state->cols + x;
        const int32_t label = state->nodeRecords[node][level];
        // Unlabelled nodes count as well as the class's own, so a hole at the centre registers.
        // Nodes of other classes are ignored. The result ranges from 0 to 9.
        if ((label == 0 || label == c + 1) && image[node] < kLowCentreValue) ++low;
      }
    }
    state->lowCentreCount[f] = low;
  }

  /* Second pass: the two strongest nodes in the bands next to the peak's row and column. */
  int32_t top1[VEXA_MLEV_MAX_CLASSES], top2[VEXA_MLEV_MAX_CLASSES];
  uint8_t found[VEXA_MLEV_MAX_CLASSES];
  memset(top1, 0, sizeof(top1));
  memset(top2, 0, sizeof(top2));
  memset(found, 0, sizeof(found));
  for (int32_t i = 0; i < listed; ++i) {
    const int32_t node = list[i];
    const int32_t label = state->nodeRecords[node][level];
    if (label < 1 || label > count) continue;
    const int32_t c = label - 1;
    const int32_t f = base + c;
    const int32_t dx = xy[2 * i] - state->peakX[f];
    const int32_t dy = xy[2 * i + 1] - state->peakY[f];
    // A node passes if it is exactly one column or one row from the peak, however far along that
    // band it lies: offset (5, 1) passes, (2, 0) and the peak itself do not.
    if (dx != 1 && dx != -1 && dy != 1 && dy != -1) continue;
    const int32_t v = image[node];
    // found tells an empty slot from a stored value, so negative values are accepted too. The
    // values 30, 50, 40 leave top1 = 50 and top2 = 40.
    if (found[c] == 0 || v > top1[c]) {
      if (found[c] != 0) top2[c] = top1[c];
      top1[c] = v;
    } else if (found[c] == 1 || v > top2[c]) {
      top2[c] = v;
    }
    if (found[c] < 2) ++found[c];
  }
  for (int32_t c = 0; c < count; ++c) {
    const int32_t f = base + c;
    // An empty class must give 0 and not the starting peak value. For a peak of 800 with
    // neighbours 480 and 320 the sum is 1600, stored as 100.
    int64_t sum = state->area[f] > 0 ? state->peakValue[f] : 0;
    if (found[c] >= 1) sum += top1[c];
    if (found[c] >= 2) sum += top2[c];
    state->peak3Sum[f] = (int32_t)(sum >> 4);
  }
  return 0;
}

// Links classes of different levels through their peaks: a class belongs to whatever class holds
// its peak node on each lower level. It reads peakX and peakY, so vexa_mlev_remap_sophisticated
// must have run on the labelled levels first.
extern "C" int32_t vexa_mlev_build_linkage(vexa_mlev_state *state) {
  if (!initialised(state)) {
    MM_LOG(MM_LOG_ERROR, "%s: uninitialized", __func__);
    return -1;
  }
  const int32_t nLevels = state->nLevels;
  for (int32_t a = 0; a < nLevels; ++a) {
    for (int32_t b = 0; b < nLevels; ++b) {
      // A block begins with one link count per class, followed by VEXA_MLEV_LINK_DEPTH entries per
      // class. Clearing the counts is enough, as entries beyond a count are not read.
      memset(vexa_mlev_link_block(state, a, b), 0, VEXA_MLEV_LINK_CLASSES);
    }
  }
  for (int32_t l = nLevels - 1; l >= 0; --l) {
    int32_t count = state->classCount[l];
    if (count > VEXA_MLEV_LINK_CLASSES) count = VEXA_MLEV_LINK_CLASSES;
    for (int32_t c = 0; c < count; ++c) {
      uint8_t *self = vexa_mlev_link_block(state, l, l);
      self[c] = 1;
      self[VEXA_MLEV_LINK_CLASSES + c * VEXA_MLEV_LINK_DEPTH] = (uint8_t)c;
      const int32_t f = vexa_mlev_feature_index(state, l, c);
      const int32_t peakNode = state->peakY[f] * state->cols + state->peakX[f];
      for (int32_t m = l - 1; m >= 0; --m) {
        // Link entries are indices from 0, one less than the label. If class 0 of level 3 peaks on
        // a node labelled 3 at level 1, block (3, 1) lists 2 for class 0 and block (1, 3) lists 0
        // for class 2.
        const int32_t d = state->nodeRecords[peakNode][m] - 1;
        if (d < 0) continue;
        uint8_t *down = vexa_mlev_link_block(state, l, m);
        if (down[c] < VEXA_MLEV_LINK_DEPTH) {
          down[VEXA_MLEV_LINK_CLASSES + c * VEXA_MLEV_LINK_DEPTH + down[c]] = (uint8_t)d;
          ++down[c];
        }
        if (d < VEXA_MLEV_LINK_CLASSES) {
          uint8_t *up = vexa_mlev_link_block(state, m, l);
          // Several higher classes may peak inside the same lower class; those beyond the list's
          // depth are dropped.
          if (up[d] < VEXA_MLEV_LINK_DEPTH) {
            up[VEXA_MLEV_LINK_CLASSES + d * VEXA_MLEV_LINK_DEPTH + up[d]] = (uint8_t)c;
            ++up[d];
          }
        }
      }
    }
  }
  return 0;
}

// Hands the area and signal of first-level classes to the classes of another level. It reads the
// link blocks, so vexa_mlev_build_linkage must have run after the features of both levels were
// computed.
extern "C" int32_t vexa_mlev_calculate_mm2Area_on_max8_lev(vexa_mlev_state *state, int32_t level) {
  const int32_t checked = level_checks(__func__, level, state, true);
  if (checked != 0) return checked;
  const int32_t f = state->firstLevel;
  if (!state->featuresDone[level] || !state->featuresDone[f]) {
    MM_LOG(MM_LOG_ERROR,
           "cannot calculate mm2Area because sophisticated parameters not initialized");
    return -1;
  }
  const int32_t base = level * state->maxClasses;
  const int32_t baseF = f * state->maxClasses;
  const int32_t count = state->classCount[level];
  int32_t countF = state->classCount[f];
  if (countF > VEXA_MLEV_LINK_CLASSES) countF = VEXA_MLEV_LINK_CLASSES;
  if (level == f) {
    for (int32_t c = 0; c < count; ++c) {
      state->attributedArea[base + c] = state->area[base + c];
      state->attributedSignal[base + c] = state->sumSignal[base + c];
    }
    return 0;
  }
  /* A class that no first-level class names carries nothing rather than an older frame's. */
  for (int32_t c = 0; c < count; ++c) {
    state->attributedArea[base + c] = 0;
    state->attributedSignal[base + c] = level > f ? 0 : state->sumSignal[base + c];
  }
  const uint8_t *block = vexa_mlev_link_block(state, f, level);
  for (int32_t d = 0; d < countF; ++d) {
    const int32_t k = block[d];
    const uint8_t *list = block + VEXA_MLEV_LINK_CLASSES + d * VEXA_MLEV_LINK_DEPTH;
    if (k == 0) continue;
    // Below the first level the block lists the one class that lies under the first-level peak. It
    // receives that class's area and keeps its own signal.
    if (level < f) {
      state->attributedArea[base + list[0]] = state->area[baseF + d];
      continue;
    }
    if (k == 1) {
      state->attributedArea[base + list[0]] = state->area[baseF + d];
      state->attributedSignal[base + list[0]] = state->sumSignal[baseF + d];
      continue;
    }
    // Several classes above one first-level class share its totals in proportion to their own. A
    // first-level area of 20 over classes of 6 and 2 gives a factor of 2.5 and shares of 15 and 5.
    int64_t areaSum = 0, signalSum = 0;
    for (int32_t i = 0; i < k; ++i) {
      areaSum += state->area[base + list[i]];
      signalSum += state->sumSignal[base + list[i]];
    }
    /* A class of level > f has at least one node; a zero signal sum shares nothing. */
    const float fa = areaSum != 0 ? (float)state->area[baseF + d] / (float)areaSum : 0.0f;
    const float fs = signalSum != 0 ? (float)state->sumSignal[baseF + d] / (float)signalSum : 0.0f;
    for (int32_t i = 0; i < k; ++i) {
      const int32_t e = base + list[i];
      // Each share is rounded by itself, so the shares may not add up exactly to the first-level
      // total.
      state->attributedArea[e] = (int32_t)((double)(fa * (float)state->area[e]) + 0.5);
      state->attributedSignal[e] = (int32_t)((double)(fs * (float)state->sumSignal[e]) + 0.5);
    }
  }
  return 0;
}

extern "C" int32_t vexa_mlev_resetStatus(vexa_mlev_state *state) {
  if (!initialised(state)) {
    MM_LOG(MM_LOG_ERROR, "%s: uninitialized", __func__);
    return -1;
  }
  // Covers the labelled levels; the status words of the spare levels are left alone.
  memset(state->classStatus, 0,
         (size_t)state->nLevels * (size_t)state->maxClasses * sizeof(uint32_t));
  return 0;
}

extern "C" int32_t vexa_mlev_remap(int32_t level, vexa_mlev_state *state) {
  const int32_t checked = level_checks(__func__, level, state, true);
  if (checked != 0) return checked;
  uint8_t *table = state->classTables[level];
  const int32_t n = nodes(state);
  // Applies the table to the whole grid. Unlabelled nodes pass through entry 0.
  for (int32_t i = 0; i < n; ++i) {
    uint8_t &label = state->nodeRecords[i][level];
    label = table[label];
  }
  const int32_t count = table_entries(state, level);
  // Once the nodes carry the new numbers, the table returns to identity so that a repeated call
  // does not map them a second time.
  for (int32_t c = 1; c <= count; ++c) table[c] = (uint8_t)c;
  return 0;
}

extern "C" int32_t vexa_mlev_mergeClass_manual_step1(int32_t level, int32_t a, int32_t b,
                                                     vexa_mlev_state *state) {
  const int32_t classes[2] = {a, b};
  const int32_t checked = manual_checks(__func__, level, classes, 2, state);
  if (checked != 0 || a == b) return checked;
  const int32_t hi = a > b ? a : b;
  const int32_t lo = a > b ? b : a;
  // Records the merge in the table alone, towards the smaller number as unite does. Node labels
  // and the class count do not change yet.
  state->classTables[level][hi] = (uint8_t)lo;
  return 0;
}

extern "C" int32_t mlev_removeClass_manual_step1(int32_t level, int32_t cls,
                                                 vexa_mlev_state *state) {
  const int32_t checked = manual_checks(__func__, level, &cls, 1, state);
  if (checked != 0) return checked;
  // Makes 0 the root of the class, so its nodes become unlabelled once vexa_mlev_remap applies the
  // table.
  state->classTables[level][cls] = 0;
  return 0;
}

extern "C" int32_t vexa_mlev_mergeClass_manual_step2(int32_t level, vexa_mlev_state *state) {
  const int32_t checked = manual_checks(__func__, level, nullptr, 0, state);
  if (checked != 0) return checked;
  uint8_t *table = state->classTables[level];
  const int32_t count = table_entries(state, level);
  // Flattens the links left by step 1 before renumbering. Starting from identity with four
  // classes, removing 2 and merging 4 into 3 gives {0, 1, 0, 3, 3}, which becomes {0, 1, 0, 2, 2}
  // with a count of 2. Call vexa_mlev_remap afterwards to update the nodes.
  for (int32_t c = 1; c <= count; ++c) table[c] = find_root(table, (uint8_t)c);
  renumber_roots(state, level);
  return 0;
}

extern "C" int32_t vexa_mlev_copy(vexa_mlev_state *destination, const vexa_mlev_state *source) {
  if (destination == nullptr || source == nullptr) return -1;
  // Equal columns, rows and levels imply equal levelCapacity and maxClasses, since init derives
  // both from them; the array sizes below therefore match.
  if (destination->cols != source->cols || destination->rows != source->rows ||
      destination->nLevels != source->nLevels) {
    MM_LOG(MM_LOG_ERROR, "%s: copying 2 different sizes", __func__);
    return -1;
  }
  if (!initialised(destination) || !initialised(source)) {
    MM_LOG(MM_LOG_ERROR, "%s: not initialized", __func__);
    return -1;
  }
  vexa_mlev_state *d = destination;
  const vexa_mlev_state *s = source;
  const size_t cap = (size_t)capacity(s);
  const size_t per = cap * (size_t)s->maxClasses;
  // Copies the label bytes behind the row pointers and not the pointers, so each state goes on
  // owning its own block.
  copy_array(d->nodeRecords[0], s->nodeRecords[0], (size_t)nodes(s) * cap);
  copy_array(d->renumber, s->renumber, (size_t)s->maxClasses);
  copy_array(d->classCount, s->classCount, cap);
  copy_array(d->classTables[0], s->classTables[0], per);
  copy_array(d->maxX, s->maxX, per);
  copy_array(d->maxY, s->maxY, per);
  copy_array(d->minX, s->minX, per);
  copy_array(d->minY, s->minY, per);
  copy_array(d->peakX, s->peakX, per);
  copy_array(d->peakY, s->peakY, per);
  copy_array(d->peakValue, s->peakValue, per);
  copy_array(d->area, s->area, per);
  copy_array(d->width, s->width, per);
  copy_array(d->height, s->height, per);
  copy_array(d->sumSignalCoarse, s->sumSignalCoarse, per);
  copy_array(d->peak3Sum, s->peak3Sum, per);
  copy_array(d->lowCentreCount, s->lowCentreCount, per);
  copy_array(d->sumSignal, s->sumSignal, per);
  copy_array(d->momentX, s->momentX, per);
  copy_array(d->momentXX, s->momentXX, per);
  copy_array(d->momentY, s->momentY, per);
  copy_array(d->momentXY, s->momentXY, per);
  copy_array(d->momentYY, s->momentYY, per);
  copy_array(d->classStatus, s->classStatus, per);
  return 0;
}

extern "C" int32_t vexa_mlev_remap_shortestDistance(int32_t *dx, int32_t *dy, int32_t level,
                                                    int32_t a, int32_t b,
                                                    const vexa_mlev_state *state) {
  // The search uses the class boxes, so vexa_mlev_remap_sophisticated must have filled them for
  // this level.
  if (!initialised(state) || !valid_level(level, state->nLevels)) return -1;
  const int32_t count = state->classCount[level];
  if (a < 0 || b < 0 || a >= count || b >= count) return -1;
  const int32_t fa = vexa_mlev_feature_index(state, level, a);
  const int32_t fb = vexa_mlev_feature_index(state, level, b);
  int32_t best = -1, bestDx = 0, bestDy = 0;
  for (int32_t ya = state->minY[fa]; ya <= state->maxY[fa]; ++ya) {
    for (int32_t xa = state->minX[fa]; xa <= state->maxX[fa]; ++xa) {
      // The box may contain nodes of other classes, hence the label test; a is an index from 0 and
      // labels start at 1.
      if (state->nodeRecords[ya * state->cols + xa][level] != a + 1) continue;
      for (int32_t yb = state->minY[fb]; yb <= state->maxY[fb]; ++yb) {
        for (int32_t xb = state->minX[fb]; xb <= state->maxX[fb]; ++xb) {
          if (state->nodeRecords[yb * state->cols + xb][level] != b + 1) continue;
          const int32_t ddx = xa > xb ? xa - xb : xb - xa;
          const int32_t ddy = ya > yb ? ya - yb : yb - ya;
          // Distance is columns plus rows: nodes (2, 3) and (5, 4) give dx 3, dy 1 and a result of
          // 4. On a tie the pair found first stays. The cost grows with the product of the two box
          // areas.
          if (best < 0 || ddx + ddy < best) {
            best = ddx + ddy;
            bestDx = ddx;
            bestDy = ddy;
          }
        }
      }
    }
  }
  // No pair was found, for instance because a class has no nodes; dx and dy are left untouched.
  if (best < 0) return -1;
  if (dx != nullptr) *dx = bestDx;
  if (dy != nullptr) *dy = bestDy;
  return best;
}
