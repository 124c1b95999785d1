/* Centroids of labelled blobs in display coordinates (Q4 display pixels in the fine fields,
 * whole pixels in x and y). */
#include "vexa_connectedComponentsCentroids.h"

#include <string.h>

#include "MMDebug.h"
#include "MMMalloc.h"
#include "vexa_fixed_point.h"

namespace {

/* Fixed pull of a stylus centroid near the edges, per Q4 pixel squared. */
constexpr float kStylusColEdgeGain = 0.46f / 16.0f;
// Multiplied by the squared distance into the zone: at 16 Q4 units (one pixel) the row gain gives
// 256 * 0.18125 = 46 units, the column gain only 7.
constexpr float kStylusRowEdgeGain = 2.9f / 16.0f;
/* Stylus blobs up to this many nodes are too small to show a shadow. */
constexpr int32_t kDeshadowMinNodes = 4;

// Negative input becomes 0, so a bad scale can't wrap to a huge unsigned value.
uint32_t trunc_u32(double v) {
  const int32_t t = vexa_trunc_i32(v);
  return t < 0 ? 0u : (uint32_t)t;
}

// Saturates at both ends: -3.5 gives 0 and 70000 gives 65535, where a plain cast would wrap.
uint16_t trunc_u16(double v) {
  const int32_t t = vexa_trunc_i32(v);
  return t < 0 ? 0 : (t > 0xFFFF ? 0xFFFF : (uint16_t)t);
}

/* Half-pixel position of a line: 2v / p rounded half away from zero. */
int32_t table_entry(float position, float pitch) {
  // With position 10 and pitch 4 this is (20 + 2) / 4 = 5.5, cut to 5 half pixels, which is 2.5
  // pixels. The work is done in double so that the half added before truncation isn't lost to
  // float precision.
  const double v = position, p = pitch;
  return vexa_trunc_i32(v >= 0 ? (2.0 * v + p / 2.0) / p : (2.0 * v - p / 2.0) / p);
}

/* Signed division rounded half away from zero; the weight is positive. */
int64_t divide_rounded(int64_t sum, int64_t weight) {
  // Integer division truncates towards zero, so negative sums are negated first to round the same
  // way as positive ones: 7 / 2 gives 4 and -7 / 2 gives -4. A zero weight would divide by zero;
  // the caller has to rule it out.
  return sum >= 0 ? (sum + weight / 2) / weight : -((-sum + weight / 2) / weight);
}

// Keeps the 64-bit type, so the caller can narrow the result without changing its value.
int64_t clamp_i32(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : v);
}

/* Finger edge correction: positions inside an edge zone move outwards by a quadratic in the
 * distance from the zone's inner border. */
int64_t finger_edge(int64_t v, int32_t edge, int32_t edgeFar, float nearA, float nearB,
                    float farA, float farB) {
  // The correction is 0 when v equals the border, so positions don't jump on entering the zone.
  // With d = 10, nearA = 0.01 and nearB = 0.1 it is 10 * (0.1 + 0.1) = 2, and v moves 2 units
  // further out.
  if (v <= edge) {
    const float d = (float)(edge - v);
    return v - vexa_trunc_i32((double)(d * (d * nearA + nearB)));
  }
  if (v >= edgeFar) {
    const float d = (float)(v - edgeFar);
    return v + vexa_trunc_i32((double)(d * (d * farA + farB)));
  }
  return v;
}

// Purely quadratic, unlike the finger version, so the pull starts with zero slope at the zone
// border. The distance is squared as a 64-bit integer before the conversion to float, and its sign
// drops out.
int64_t stylus_edge(int64_t v, int32_t edge, int32_t edgeFar, float nearGain, float farGain) {
  if (v <= edge) {
    const int64_t d = v - edge;
    return v - vexa_trunc_i32((double)((float)(d * d) * nearGain));
  }
  if (v >= edgeFar) {
    const int64_t d = v - edgeFar;
    return v + vexa_trunc_i32((double)((float)(d * d) * farGain));
  }
  return v;
}

// Negative values are mirrored before the shift, because a right shift alone would round them
// downwards: with rounding 8, 24 gives 2 and -24 gives -2. Widening to 64 bits keeps the addition
// from overflowing near the int32 limits.
int32_t round_to_pixel(int32_t fine, int32_t rounding) {
  const int64_t v = fine;
  return (int32_t)(v >= 0 ? (v + rounding) >> 4 : -((rounding - v) >> 4));
}

}  // namespace

// Copies the geometry the later calls need and keeps the caller's params pointer, so that record
// must outlive the state. The rounding field of params isn't written here; the owner has to set
// it. The edge zones and margins stay unset until the reset call.
extern "C" int32_t vexa_centroid_conncomp_create(vexa_centroid_state *state,
                                                 const vexa_config *config, int32_t fingerRadius,
                                                 int32_t stylusRadius, int32_t,
                                                 vexa_centroid_params *params) {
  if (state == nullptr || config == nullptr || params == nullptr) return -1;
  const vexa_cfg_geometry &g = config->geometry;
  state->cols = g.cols;
  state->rows = g.rows;
  state->rowPitch = g.pixelPitchY;
  state->colPitch = g.pixelPitchX;
  state->fingerRadius = fingerRadius;
  state->stylusRadius = stylusRadius;
  state->invertColumns = g.flipX;
  state->invertRows = g.flipY;
  state->swapAxes = g.swapAxes;
  state->params = params;
  state->attachedMap = nullptr;

  // Fine units per sensor node, cut to an integer: a sensor pitch of 4.0 and a pixel pitch of 0.5
  // give 4 * 16 / 0.5 = 128, or 8 pixels per node.
  params->colScale = trunc_u32((double)(g.sensorPitchX * 16.0f / g.pixelPitchX));
  params->rowScale = trunc_u32((double)(g.sensorPitchY * 16.0f / g.pixelPitchY));
  params->colLimitQ4 = vexa_q4(g.displayX);
  params->rowLimitQ4 = vexa_q4(g.displayY);
  // Offsets are held in node units so that they can be added to a mean node index before scaling.
  params->colOffset = g.sensorOffsetX / g.sensorPitchX;
  params->rowOffset = g.sensorOffsetY / g.sensorPitchY;
  params->positionTables = g.positionTables;
  params->rowPositions = nullptr;
  params->colPositions = nullptr;
  // The table pointers stay null on this path, and the destroy call then has nothing to free.
  if (!g.positionTables) return 0;

  // Checked before the counts are used as an allocation size and as loop bounds over the
  // configured line positions.
  if (g.rows < 1 || g.rows > VEXA_CFG_MAX_LINES || g.cols < 1 || g.cols > VEXA_CFG_MAX_LINES) {
    MM_LOG(MM_LOG_ERROR, "%s: Unexpected number of Tx/Rx lines", __func__);
    return -1;
  }
  // One allocation serves both tables, rows first and columns right behind. Only rowPositions may
  // be passed to the free call; colPositions points into the middle of the block.
  int32_t *block = static_cast<int32_t *>(MM_MALLOC((size_t)(g.rows + g.cols) * sizeof(int32_t)));
  if (block == nullptr) {
    MM_LOG(MM_LOG_ERROR, "%s: Memory allocation for sensor position tables failed", __func__);
    return -1;
  }
  params->rowPositions = block;
  params->colPositions = block + g.rows;
  for (int32_t i = 0; i < g.rows; ++i) {
    params->rowPositions[i] = table_entry(g.rowPositions[i], g.pixelPitchY);
  }
  for (int32_t i = 0; i < g.cols; ++i) {
    params->colPositions[i] = table_entry(g.colPositions[i], g.pixelPitchX);
  }
  return 0;
}

/* The stylus constants go straight into the parameters: the configuration copy stays as
 * loaded. */
extern "C" int32_t vexa_centroid_conncomp_reset(vexa_centroid_state *state,
                                                const float *deshadowGain,
                                                const vexa_cfg_centroid_block *block,
                                                const vexa_cfg_detection *detection) {
  // The params pointer and the display limits come from the create call, so a reset has to follow
  // it. A refused call changes nothing.
  if (state == nullptr || state->params == nullptr || deshadowGain == nullptr ||
      block == nullptr || detection == nullptr) {
    return -1;
  }
  vexa_centroid_params &p = *state->params;
  const float colPitch = state->colPitch, rowPitch = state->rowPitch;
  state->deshadowGain = *deshadowGain;

  // The zone is half the configured width in Q4 pixels: a zone of 5 with a pitch of 0.5 gives 160,
  // halved to 80 units, or 5 pixels.
  p.colEdge = vexa_trunc_i32((double)((float)detection->fingerEdgeZone * 16.0f / colPitch)) / 2;
  p.colEdgeFar = p.colLimitQ4 - p.colEdge;
  p.rowEdge = vexa_trunc_i32((double)((float)detection->fingerEdgeZone * 16.0f / rowPitch)) / 2;
  p.rowEdgeFar = p.rowLimitQ4 - p.rowEdge;

  /* The coefficient sets follow the display axes. */
  const int colSet = state->swapAxes ? 2 : 0;
  // Each axis takes two neighbouring entries, near then far: columns use 0 and 1 and rows 2 and 3,
  // or the reverse when the axes are swapped.
  const int rowSet = state->swapAxes ? 0 : 2;
  // The distances are in sixteenths of a pixel. Squaring brings in a factor of 256 where the
  // result needs only 16, so the quadratic terms are divided by 16 and the linear ones need no
  // scaling.
  p.colNearA = block->edgeQuadratic[colSet] / 16.0f;
  p.colFarA = block->edgeQuadratic[colSet + 1] / 16.0f;
  p.rowNearA = block->edgeQuadratic[rowSet] / 16.0f;
  p.rowFarA = block->edgeQuadratic[rowSet + 1] / 16.0f;
  p.colNearB = block->edgeLinear[colSet];
  p.colFarB = block->edgeLinear[colSet + 1];
  p.rowNearB = block->edgeLinear[rowSet];
  p.rowFarB = block->edgeLinear[rowSet + 1];

  const int32_t stylusZone =
      vexa_trunc_i32((double)((float)detection->stylusEdgeZone * 16.0f / rowPitch)) / 2;
  p.colStylusEdge = stylusZone;
  p.colStylusEdgeFar = p.colLimitQ4 - stylusZone;
  p.rowStylusEdge = stylusZone;
  p.rowStylusEdgeFar = p.rowLimitQ4 - stylusZone;
  p.colStylusNear = kStylusColEdgeGain;
  p.colStylusFar = kStylusColEdgeGain;
  p.rowStylusNear = kStylusRowEdgeGain;
  p.rowStylusFar = kStylusRowEdgeGain;

  p.marginClamp = block->marginClamp;
  // Dividing by the pitch turns the margins into whole pixels, saturated to the 16-bit range.
  p.marginYLow = trunc_u16((double)(block->marginYLow / rowPitch));
  p.marginYHigh = trunc_u16((double)(block->marginYHigh / rowPitch));
  p.marginXLow = trunc_u16((double)(block->marginXLow / colPitch));
  p.marginXHigh = trunc_u16((double)(block->marginXHigh / colPitch));
  return 0;
}

// Frees the shared table block through its start and clears both pointers, so a second call does
// nothing. The parameter record itself is left to its owner.
extern "C" void vexa_centroid_conncomp_destroy(vexa_centroid_state *state) {
  if (state == nullptr || state->params == nullptr) return;
  if (state->params->rowPositions != nullptr) MM_FREE(state->params->rowPositions);
  state->params->rowPositions = nullptr;
  state->params->colPositions = nullptr;
}

// Finds how often max must be halved to fit the weight limit and keeps the result for the blobs
// that follow. With a limit of 1000, a max of 5000 passes through 2500 and 1250 to 625, giving
// three shifts. Run it before the blobs of an image, or they are weighted with the earlier shift.
extern "C" int32_t vexa_centroid_conncomp_compute_nshifts(vexa_centroid_state *state,
                                                          int32_t max) {
  int32_t shifts = 0;
  while (max > VEXA_CENTROID_MAX_WEIGHT) {
    max >>= 1;
    ++shifts;
  }
  state->nShifts = shifts;
  return 0;
}

// Starts a pass by emptying the map and attaching it. A second start is refused until the final
// call detaches the map, so two passes can't mix their touches. The map is borrowed and must stay
// valid until then.
extern "C" int32_t vexa_centroid_conncomp_process_init(vexa_centroid_state *state,
                                                       vexa_touch_idmap *map) {
  if (state == nullptr || map == nullptr || state->attachedMap != nullptr) return -1;
  state->attachedMap = map;
  map->nIDs = 0;
  return 0;
}

// Turns the weighted sums into a position in four steps: mean, mirroring, edge correction, axis
// swap. A weight of zero or less returns -1 and leaves out untouched. Without position tables the
// two table sums are ignored; with them xWeighted and yWeighted are.
extern "C" int32_t vexa_centroid_pixmap(const vexa_centroid_state *state, int64_t colPosWeighted,
                                        int64_t rowPosWeighted, int64_t xWeighted,
                                        int64_t yWeighted, int64_t weight, int64_t sumX,
                                        int64_t sumY, int32_t count, int32_t *out, uint8_t kind) {
  const vexa_centroid_params &p = *state->params;
  if (weight <= 0) return -1;
  int64_t c, r;
  if (p.positionTables) {
    /* Half pixels to Q4. */
    c = divide_rounded(colPosWeighted, weight) * 8;
    r = divide_rounded(rowPosWeighted, weight) * 8;
  } else {
    // Mean node index plus offset, scaled to Q4: a mean of 3, an offset of 0.5 and a scale of 128
    // give 448, or 28 pixels.
    c = vexa_trunc_i32(
        (double)(((float)xWeighted / (float)weight + p.colOffset) * (float)p.colScale));
    r = vexa_trunc_i32(
        (double)(((float)yWeighted / (float)weight + p.rowOffset) * (float)p.rowScale));
  }
  // The extra 16 is one pixel, so the first pixel maps onto the last one and not past it: with a
  // limit of 16000, position 0 becomes 15984, which is pixel 999.
  if (state->invertColumns) c = (int64_t)p.colLimitQ4 - 16 - c;
  if (state->invertRows) r = (int64_t)p.rowLimitQ4 - 16 - r;

  if (kind == VEXA_TOUCH_KIND_STYLUS) {
    if (count > kDeshadowMinNodes) {
      /* The geometric centre against the weighted one: a stylus tip's shadow drags the
       * weighted centroid away from the tip. */
      const int64_t mc = (int64_t)((uint64_t)p.colScale * (uint64_t)sumX / (uint64_t)count);
      const int64_t mr = (int64_t)((uint64_t)p.rowScale * (uint64_t)sumY / (uint64_t)count);
      const int64_t half = p.colScale / 2;
      const int64_t dc = half - c + mc;
      const int64_t dr = half - r + mr;
      MM_LOG(MM_LOG_ERROR, "DESHADOW Metric: %ld", (long)dc);
      // A positive gain moves the point away from the geometric centre: with dc = 40 and a gain of
      // 0.25, c drops by 10.
      c -= vexa_trunc_i32((double)((float)dc * state->deshadowGain));
      r -= vexa_trunc_i32((double)((float)dr * state->deshadowGain));
    }
    c = stylus_edge(c, p.colStylusEdge, p.colStylusEdgeFar, p.colStylusNear, p.colStylusFar);
    r = stylus_edge(r, p.rowStylusEdge, p.rowStylusEdgeFar, p.rowStylusNear, p.rowStylusFar);
  } else {
    c = finger_edge(c, p.colEdge, p.colEdgeFar, p.colNearA, p.colNearB, p.colFarA, p.colFarB);
    r = finger_edge(r, p.rowEdge, p.rowEdgeFar, p.rowNearA, p.rowNearB, p.rowFarA, p.rowFarB);
  }
  // The edge corrections work in 64 bits and can leave the int32 range, so the values are limited
  // before the casts below.
  c = clamp_i32(c);
  r = clamp_i32(r);
  // Swapping comes last because the scales, limits and edge zones above are all held per sensor
  // column and row.
  out[0] = (int32_t)(state->swapAxes ? r : c);
  out[1] = (int32_t)(state->swapAxes ? c : r);
  return 0;
}

// Sums the blob's nodes in a square window around its peak, lets vexa_centroid_pixmap turn the
// sums into a position, and appends one touch to the attached map. Each failure path returns
// before the map is written.
extern "C" int32_t vexa_centroid_conncomp_process_single_blob(vexa_centroid_state *state,
                                                              const vexa_mlev_state *mlev,
                                                              int32_t level, int32_t classIdx,
                                                              const int32_t *image,
                                                              const int32_t *levels,
                                                              uint8_t kind) {
  if (state == nullptr || state->attachedMap == nullptr) {
    MM_LOG(MM_LOG_ERROR, "%s: called without initialization", __func__);
    return -1;
  }
  vexa_touch_idmap *map = state->attachedMap;
  /* The blob must exist in a labelling of this sensor, and the map must have a free slot. */
  if (mlev == nullptr || mlev->magic != VEXA_MLEV_MAGIC || image == nullptr ||
      levels == nullptr || level < 0 || level >= mlev->nLevels || classIdx < 0 ||
      classIdx >= mlev->classCount[level] || mlev->cols != state->cols ||
      mlev->rows != state->rows || map->nIDs >= VEXA_MAX_TOUCH_IDS ||
      map->elem[map->nIDs] == nullptr) {
    MM_LOG(MM_LOG_ERROR, "%s: invalid blob (level %d, class %d)", __func__, level, classIdx);
    return -1;
  }
  const vexa_centroid_params &p = *state->params;
  // One index addresses this blob in all the per-feature arrays of the labelling.
  const int32_t f = vexa_mlev_feature_index(mlev, level, classIdx);
  const int32_t radius = kind == VEXA_TOUCH_KIND_STYLUS ? state->stylusRadius : state->fingerRadius;
  const int32_t px = mlev->peakX[f], py = mlev->peakY[f];
  // The window is cut at the sensor borders, so the node index below stays inside the image.
  const int32_t x0 = px - radius > 0 ? px - radius : 0;
  const int32_t y0 = py - radius > 0 ? py - radius : 0;
  const int32_t x1 = px + radius < mlev->cols - 1 ? px + radius : mlev->cols - 1;
  const int32_t y1 = py + radius < mlev->rows - 1 ? py + radius : mlev->rows - 1;
  // Shifting a 32-bit value by 32 or more is undefined, hence the cap.
  const int32_t shifts = state->nShifts < 31 ? state->nShifts : 31;
  // Labels are one above the class index: class 0 carries label 1.
  const uint8_t label = (uint8_t)(classIdx + 1);

  int64_t weight = 0, sumX = 0, sumY = 0, colPosW = 0, rowPosW = 0, xW = 0, yW = 0;
  int32_t count = 0;
  for (int32_t y = y0; y <= y1; ++y) {
    for (int32_t x = x0; x <= x1; ++x) {
      const int32_t node = y * mlev->cols + x;
      const int32_t v = image[node];
      // Skipping values of zero or less keeps negative nodes from cancelling the total weight; the
      // label test keeps out neighbouring blobs that reach into the window.
      if (v <= 0 || vexa_mlev_label(mlev, node, level) != label) continue;
      // A weak node can shift down to weight 0. It still enters count, sumX and sumY, which
      // describe the blob's shape and not its signal.
      const int64_t w = v >> shifts;
      weight += w;
      ++count;
      sumX += x;
      sumY += y;
      if (p.positionTables) {
        colPosW += (int64_t)p.colPositions[x] * w;
        rowPosW += (int64_t)p.rowPositions[y] * w;
      } else {
        xW += x * w;
        yW += y * w;
      }
    }
  }
  // Reached when no node matched or when all weights were shifted to zero. Leaving here also
  // avoids a division by zero.
  if (weight == 0) {
    MM_LOG(MM_LOG_ERROR, "%sTouch Warning: totweight for id=%d is 0\n", __func__, classIdx);
    return -1;
  }
  int32_t position[2];
  // The weight is positive at this point, so the call can't take its failure return and position
  // is always filled.
  vexa_centroid_pixmap(state, colPosW, rowPosW, xW, yW, weight, sumX, sumY, count, position,
                       kind);

  vexa_touch_elem *e = map->elem[map->nIDs];
  e->fineX = position[0];
  e->fineY = position[1];
  e->x = round_to_pixel(position[0], p.rounding);
  e->y = round_to_pixel(position[1], p.rounding);
  e->kind = kind;
  e->area = mlev->sumSignalCoarse[f];
  e->signalSum = mlev->sumSignal[f];
  e->peak3 = mlev->peak3Sum[f];
  e->peak = mlev->peakValue[f] >> 4;
  e->size = mlev->attributedArea[f];
  e->quality = mlev->attributedSignal[f];
  e->major = e->minor = e->orientation = e->hasOrientation = 0;
  e->levelRef = 0;
  e->level = level;
  e->classIdx = classIdx;
  e->levelValue = levels[level];
  // The slot counts as used only after its fields are filled.
  map->nIDs += 1;
  return 0;
}

// Ends the pass: reports the number of touches if asked and detaches the map, which keeps its
// contents. The next pass can't start before this call.
extern "C" int32_t vexa_centroid_conncomp_process_final(vexa_centroid_state *state,
                                                        int32_t *count) {
  if (state == nullptr || state->attachedMap == nullptr) {
    MM_LOG(MM_LOG_ERROR, "%s: final called when IDmap is not initialized", __func__);
    return -1;
  }
  if (count != nullptr) *count = (int32_t)state->attachedMap->nIDs;
  state->attachedMap = nullptr;
  return 0;
}

// Sets the verdict to 0 only for a blob that isn't both strong and large and has too many strongly
// negative nodes in or around its bounding box. A disabled check, a skip request and invalid
// arguments all leave it at 1.
extern "C" int32_t vexa_water_process_single_blob(const vexa_water_blob_params *params,
                                                  int32_t lowLimit, const vexa_image_size *size,
                                                  const vexa_mlev_state *mlev, int32_t level,
                                                  int32_t classIdx, const int32_t *image,
                                                  int32_t count, uint8_t skip, uint8_t *verdict) {
  if (verdict == nullptr) return -1;
  *verdict = 1;
  if (params == nullptr || !params->enabled || skip) return 0;
  if (size == nullptr || mlev == nullptr || image == nullptr || level < 0 ||
      level >= mlev->nLevels + VEXA_MLEV_SPARE_LEVELS || classIdx < 0 ||
      classIdx >= mlev->maxClasses) {
    return -1;
  }
  const int32_t f = vexa_mlev_feature_index(mlev, level, classIdx);
  const int32_t m = params->margin;
  // The bounding box grows by the margin on each side, since negative nodes may lie just outside
  // the blob, and is then cut to the image.
  const int32_t x0 = mlev->minX[f] - m > 0 ? mlev->minX[f] - m : 0;
  const int32_t y0 = mlev->minY[f] - m > 0 ? mlev->minY[f] - m : 0;
  const int32_t x1 = mlev->maxX[f] + m < size->cols - 1 ? mlev->maxX[f] + m : size->cols - 1;
  const int32_t y1 = mlev->maxY[f] + m < size->rows - 1 ? mlev->maxY[f] + m : size->rows - 1;
  // A lowLimit of 5 gives -80, and only nodes strictly below that are counted.
  const int64_t low = -16 * (int64_t)lowLimit;
  int32_t lowNodes = 0;
  for (int32_t y = y0; y <= y1; ++y) {
    for (int32_t x = x0; x <= x1; ++x) {
      if (image[y * size->cols + x] < low) ++lowNodes;
    }
  }
  // Above a count of 40 the signal needed to pass is halved, so a limit of 1000 becomes 500.
  const int32_t limit = count > 40 ? params->signalLimit >> 1 : params->signalLimit;
  // Signal, height and width must all exceed their limits; such a blob keeps verdict 1 however
  // many low nodes were found.
  if (mlev->sumSignalCoarse[f] > limit && mlev->height[f] > params->minExtent &&
      mlev->width[f] > params->minExtent) {
    return 0;
  }
  *verdict = lowNodes > params->maxLowNodes ? 0 : 1;
  return 0;
}
