/* Whole configuration images through Orva_SetParams on an open framework: the parser and
 * every consumer over arbitrary input. At most one consumer fails, and the one that fails
 * leaves its record as it was. */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "CoreParser.h"
#include "MMOSAL.h"
#include "afe_hal_config.h"
#include "orva_config.h"
#include "platform_config.h"
#include "pym.h"

namespace {

OrvaHandle *Framework() {
  static OrvaHandle *p = nullptr;
  if (p == nullptr) {
    pym_host_set_print_mask(0);
    p = static_cast<OrvaHandle *>(calloc(1, sizeof(OrvaHandle)));
    if (p == nullptr || MM_CriticalSection_Create(&p->stateLock) != 0) abort();
    p->mState = STATE_OPENED;
  }
  return p;
}

/* How often id occurs among the image's sub-packets. */
uint32_t Occurrences(const uint8_t *data, uint32_t size, uint32_t id) {
  ParserInstance *parser = nullptr;
  CfgSubPktEntry *table = nullptr;
  uint32_t count = 0, n = 0;
  if (ParserCreateInstance(&parser, data, size) != 0) return 0;
  if (ParserGetSubPktTable(parser, &table, &count) == 0)
    for (uint32_t i = 0; i < count; ++i) n += table[i].id == id;
  ParserDestroyInstance(parser);
  return n;
}

struct Records {
  OrvaFrameworkConfig fwk;
  OrvaMetaConfig meta;
  touch_platform platform;
  tsc_config tsc;
  sensor_config sensor;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static vexa_config algoBefore;
  if (size > 0x100000u) return 0;
  OrvaHandle *p = Framework();
  const Records before = {p->fwkConfig, p->metaConfig, g_touch_platform, g_tsc_config, g_sensor_config};
  memcpy(&algoBefore, &p->vexaConfig, sizeof algoBefore);

  const OrvaConfigProp config = {data, (uint32_t)size};
  uint32_t bitmap = 0xFFFFFFFFu;
  const uint8_t result = Orva_SetParams(p, &config, &bitmap);
  if (result > 1 || (bitmap & (bitmap - 1)) != 0 || (bitmap & ~0xFEu) != 0) abort();
  if (bitmap == 0) return 0;

  struct {
    uint32_t bit, id;
    const void *now, *then;
    size_t size;
  } owners[] = {
      {ORVA_SUBPKT_BIT_META, ORVA_SUBPKT_META, &p->metaConfig, &before.meta, sizeof before.meta},
      {ORVA_SUBPKT_BIT_FRAMEWORK, ORVA_SUBPKT_FRAMEWORK, &p->fwkConfig, &before.fwk, sizeof before.fwk},
      {ORVA_SUBPKT_BIT_PLATFORM, ORVA_SUBPKT_PLATFORM, &g_touch_platform, &before.platform, sizeof before.platform},
      {ORVA_SUBPKT_BIT_TSC, ORVA_SUBPKT_TSC, &g_tsc_config, &before.tsc, sizeof before.tsc},
      {ORVA_SUBPKT_BIT_SENSOR, ORVA_SUBPKT_SENSOR, &g_sensor_config, &before.sensor, sizeof before.sensor},
      {ORVA_SUBPKT_BIT_ALGO, ORVA_SUBPKT_ALGO, &p->vexaConfig, &algoBefore, sizeof algoBefore},
  };
  for (const auto &o : owners) {
    /* A failing sub-packet behind a good one of the same id meets that one's record. */
    if (bitmap != o.bit || Occurrences(data, (uint32_t)size, o.id) != 1) continue;
    if (memcmp(o.now, o.then, o.size) != 0) abort();
  }
  return 0;
}
