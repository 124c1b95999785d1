/* A record with one field of every kind and its descriptor table, for loader tests and the
 * entry fuzz target. */
#ifndef LOADER_FIXTURE_H
#define LOADER_FIXTURE_H

#include <cstddef>
#include <cstdint>

#include "CfgParser.h"

namespace loader_fixture {

struct Pair {
  uint16_t a;
  uint16_t b;
};

struct Inner {
  uint32_t x;
  uint8_t flag;
  uint8_t pad[3];
};

/* No implicit padding: every byte is a field or an explicit pad. */
struct Body {
  uint32_t u32v;
  int32_t i32v;
  uint16_t u16v;
  int16_t i16v;
  float f32v;
  uint8_t boolv;
  uint8_t u8v;
  int8_t i8v;
  uint8_t depthMark;
  char name[96];
  uint8_t bytes[21];
  uint8_t pad1[3];
  Pair pairs[4];
  Inner inner;
  int32_t wrongKind;
  uint8_t misaligned[8];
  uint16_t words[2];
};
static_assert(sizeof(Body) == 180, "Body has no implicit padding");

/* The loader writes into the body; the fences on both sides must never change. */
struct alignas(8) Fenced {
  uint8_t head[16];
  Body body;
  uint8_t tail[16];
};

constexpr CfgEntryDesc Row(uint32_t id, uint8_t kind, uint32_t sizeMin, uint32_t sizeMax, uint32_t offset,
                           uint32_t fieldSize, int32_t intMin = 0, int32_t intMax = 0, float fMin = 0,
                           float fMax = 0, uint32_t elemKind = 0, uint32_t elemMin = 0, uint32_t elemMax = 0) {
  return CfgEntryDesc{id, 1, kind, 0, sizeMin, sizeMax, elemKind, offset, fieldSize, elemMin, elemMax,
                      intMin, intMax, fMin, fMax};
}

#define LF_OFF(f) ((uint32_t)offsetof(Body, f))
const CfgEntryDesc kTable[] = {
    Row(0x100, CFG_KIND_U32, 12, 12, LF_OFF(u32v), 4, 0, -1),
    Row(0x101, CFG_KIND_I32, 12, 12, LF_OFF(i32v), 4, -1000, 1000),
    Row(0x102, CFG_KIND_U16, 10, 10, LF_OFF(u16v), 2, 0, 4095),
    Row(0x103, CFG_KIND_I16, 10, 10, LF_OFF(i16v), 2, -100, 100),
    Row(0x104, CFG_KIND_F32, 12, 12, LF_OFF(f32v), 4, 0, 0, -1.0f, 1.0f),
    Row(0x105, CFG_KIND_BOOL, 9, 9, LF_OFF(boolv), 1, 0, 1),
    Row(0x106, CFG_KIND_U8, 9, 9, LF_OFF(u8v), 1, 0, 255),
    Row(0x107, CFG_KIND_I8, 9, 9, LF_OFF(i8v), 1, -10, 10),
    Row(0x108, CFG_KIND_STRING, 9, 104, LF_OFF(name), 96),
    /* 21 u8 elements of 9 bytes: 8 + 21 * 9 = 197 */
    Row(0x109, CFG_KIND_ARRAY, 8, 197, LF_OFF(bytes), 1, 0, 200, 0, 0, CFG_KIND_U8, 9, 9),
    /* 4 map elements {0x10B, 0x10C} of 28 bytes: 8 + 4 * 28 = 120 */
    Row(0x10A, CFG_KIND_ARRAY, 8, 120, LF_OFF(pairs), sizeof(Pair), 0, 0, 0, 0, CFG_KIND_MAP, 28, 28),
    Row(0x10B, CFG_KIND_U16, 10, 10, offsetof(Pair, a), 2, 0, 1000),
    Row(0x10C, CFG_KIND_U16, 10, 10, offsetof(Pair, b), 2, 0, 1000),
    /* the first row of an id wins: an u32 entry of 0x110 is never matched to the second */
    Row(0x110, CFG_KIND_I32, 12, 12, LF_OFF(wrongKind), 4, -5, 5),
    Row(0x110, CFG_KIND_U32, 12, 12, LF_OFF(wrongKind), 4, 0, -1),
    Row(0x120, CFG_KIND_MAP, 8, 64, LF_OFF(inner), sizeof(Inner)),
    Row(0x121, CFG_KIND_U32, 12, 12, offsetof(Inner, x), 4, 0, -1),
    Row(0x122, CFG_KIND_BOOL, 9, 9, offsetof(Inner, flag), 1, 0, 1),
    Row(0x130, CFG_KIND_U32, 12, 12, LF_OFF(misaligned) + 1, 4, 0, -1),
    Row(0x131, CFG_KIND_U32, 12, 12, sizeof(Body), 4, 0, -1),
    Row(0x132, CFG_KIND_STRING, 9, 24, sizeof(Body) - 8, 16),
    /* a map at offset 0: nesting it does not move the base */
    Row(0x140, CFG_KIND_MAP, 8, 4096, 0, 0),
    Row(0x141, CFG_KIND_U8, 9, 9, LF_OFF(depthMark), 1, 0, 255),
    /* 2 u16 elements of 10 bytes: 8 + 2 * 10 = 28 */
    Row(0x150, CFG_KIND_ARRAY, 8, 28, LF_OFF(words), 2, 0, 1000, 0, 0, CFG_KIND_U16, 10, 10),
};
#undef LF_OFF
const uint32_t kRows = sizeof kTable / sizeof kTable[0];

}  // namespace loader_fixture

#endif /* LOADER_FIXTURE_H */
