/* The touch-processing record the default configuration image loads, with the words the
 * framework writes from the AFE (the ACTIVE power mode with one class of four operating
 * points, mutual scanning at 120 Hz). For tests and benchmarks on the simulated panel. */
#ifndef ALGO_CONDITIONING_DEFAULT_VEXA_CONFIG_H
#define ALGO_CONDITIONING_DEFAULT_VEXA_CONFIG_H

#include <cstring>
#include <memory>

#include "CoreParser.h"
#include "default_config.h"
#include "vexa.h"
#include "vexa_config_schema.h"

namespace panel_run {

/* Null when the image holds no loadable touch-processing sub-packet. */
inline std::unique_ptr<vexa_config> DefaultConfig() {
  std::unique_ptr<vexa_config> c(new vexa_config);
  std::memset(c.get(), 0, sizeof(vexa_config));
  ParserInstance *parser = nullptr;
  if (ParserCreateInstance(&parser, default_config_image, default_config_size) != 0) return nullptr;
  CfgSubPktEntry *table = nullptr;
  uint32_t count = 0;
  bool loaded = false;
  if (ParserGetSubPktTable(parser, &table, &count) == 0) {
    for (uint32_t i = 0; i < count; ++i) {
      if (table[i].id == VEXA_CFG_SUBPKT_ID) {
        loaded = vexa_init_config(c.get(), table[i].payload, table[i].size) == 0;
      }
    }
  }
  ParserDestroyInstance(parser);
  if (!loaded) return nullptr;
  c->envGov.powerModeOpPts[2].supported = 1;
  c->envGov.powerModeOpPts[2].noiseHandlingMode[0].numOfClasses = 1;
  c->envGov.powerModeOpPts[2].noiseHandlingMode[0].numOfOpPtsPerClass = 4;
  c->envGov.activeClasses = 1;
  c->envGov.activeOpPtsPerClass = 4;
  c->envGov.scanMode = VEXA_SCAN_MODE_MUTUAL;
  c->envGov.reportRate = 120;
  return c;
}

}  // namespace panel_run

#endif /* ALGO_CONDITIONING_DEFAULT_VEXA_CONFIG_H */
