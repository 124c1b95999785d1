/* Calling convention of the remote runtime, as a skeleton and the host client share it:
 * the argument entry, the scalars word and the interface descriptor records. */
#ifndef CALYX_REMOTE_H
#define CALYX_REMOTE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One argument entry: a buffer {pointer, length in bytes} or a 64-bit remote handle.
 * Pointers are pointer-sized on this host. */
typedef struct {
  void *pv;
  uint32_t nLen;
} remote_buf;

typedef union {
  remote_buf buf;
  uint64_t h;
} remote_arg;

/* Scalars word: method in bits 24-28, input buffers 16-23, output buffers 8-15,
 * input handles 4-7, output handles 0-3. Bits 29-31 are not read. */
#define REMOTE_SCALARS_METHOD(sc) (((uint32_t)(sc) >> 24) & 0x1Fu)
#define REMOTE_SCALARS_INBUFS(sc) (((uint32_t)(sc) >> 16) & 0xFFu)
#define REMOTE_SCALARS_OUTBUFS(sc) (((uint32_t)(sc) >> 8) & 0xFFu)
#define REMOTE_SCALARS_INHANDLES(sc) (((uint32_t)(sc) >> 4) & 0x0Fu)
#define REMOTE_SCALARS_OUTHANDLES(sc) ((uint32_t)(sc) & 0x0Fu)
#define REMOTE_SCALARS_MAKEX(method, nIn, nOut, nInH, nOutH)                              \
  ((((uint32_t)(method) & 0x1Fu) << 24) | (((uint32_t)(nIn) & 0xFFu) << 16) |            \
   (((uint32_t)(nOut) & 0xFFu) << 8) | (((uint32_t)(nInH) & 0x0Fu) << 4) |               \
   ((uint32_t)(nOutH) & 0x0Fu))
#define REMOTE_SCALARS_MAKE(method, nIn, nOut) REMOTE_SCALARS_MAKEX(method, nIn, nOut, 0, 0)
#define REMOTE_SCALARS_LENGTH(sc)                                                          \
  (REMOTE_SCALARS_INBUFS(sc) + REMOTE_SCALARS_OUTBUFS(sc) + REMOTE_SCALARS_INHANDLES(sc) + \
   REMOTE_SCALARS_OUTHANDLES(sc))

/* Method numbers above 30 travel as this one; the real number leads the primary input. */
#define REMOTE_METHOD_EXTENDED 31u

/* Results of the skeleton itself. */
#define REMOTE_EBADPARM 14
#define REMOTE_EUNSUPPORTED 20

/* A skeleton's entry point. */
typedef int (*remote_skel_invoke_fn)(uint64_t remoteHandle, uint32_t scalars, remote_arg *args);

/* ---- interface descriptor ---- */

/* Parameter types. */
enum {
  SLIM_TYPE_U8 = 1,
  SLIM_TYPE_U16,
  SLIM_TYPE_U32,
  SLIM_TYPE_I32,
  SLIM_TYPE_U64,
  SLIM_TYPE_ENUM,
  SLIM_TYPE_STRUCT,
  SLIM_TYPE_STRING,
  SLIM_TYPE_SEQ,
  SLIM_TYPE_HANDLE
};

#define SLIM_DIR_IN 0
#define SLIM_DIR_OUT 1
/* Flag: the sequence travels inside a structure ({pointer, count} pair). */
#define SLIM_FLAG_IN_STRUCT 1u
#define SLIM_NO_OFFSET (-1)
#define SLIM_NO_BUFFER 0xFFu

typedef struct {
  const char *name;
  uint8_t type;     /* SLIM_TYPE_* */
  uint8_t dir;      /* SLIM_DIR_* */
  uint8_t flags;    /* SLIM_FLAG_* */
  uint8_t elemSize; /* sequences and strings: bytes per element */
  uint8_t buffer;   /* sequences and strings: argument entry of the data; handles: their entry */
  int16_t offset;   /* byte offset in the primary buffer of its direction (for a sequence or a
                     * string: of its element count, in the primary input); SLIM_NO_OFFSET */
  uint16_t size;    /* scalars and structures: bytes in the primary buffer */
} slim_param;

typedef struct {
  const char *name;
  uint32_t scalars;   /* counts only; method bits zero */
  uint32_t primInLen; /* bytes, the extended number included */
  uint32_t primOutLen;
  uint32_t nParams;
  const slim_param *params;
} slim_method;

typedef struct {
  uint32_t nMethods;
  const slim_method *methods;
  uint32_t nIIds;
  const uint32_t *iids;
} slim_interface;

#ifdef __cplusplus
}
#endif

#endif /* CALYX_REMOTE_H */
