// The library as the framework sets it up for the simulated panel: the touch-processing
// configuration of the default image with the words the framework writes from the AFE's
// hardware capability, and the input record of a mutual frame.
#ifndef TESTS_DETECTION_LIBRARY_SETUP_H
#define TESTS_DETECTION_LIBRARY_SETUP_H

#include <cstring>
#include <memory>

#include "CoreParser.h"
#include "default_config.h"
#include "vexa.h"

namespace detection_test {

constexpr int kPanelRows = 21, kPanelCols = 40, kPanelNoiseRows = 3;
constexpr int kPanelSamples = (kPanelRows + kPanelNoiseRows) * kPanelCols;
/* The touch-processing sub-packet of a configuration image. */
constexpr uint32_t kAlgoSubPacket = 0xC100u;

/* Null when the image holds no loadable touch-processing sub-packet. */
inline std::unique_ptr<vexa_config> default_library_config() {
  std::unique_ptr<vexa_config> config(new vexa_config);
  ParserInstance *parser = nullptr;
  CfgSubPktEntry *table = nullptr;
  uint32_t count = 0;
  bool loaded = false;
  if (ParserCreateInstance(&parser, default_config_image, default_config_size) == 0 &&
      ParserGetSubPktTable(parser, &table, &count) == 0) {
    for (uint32_t i = 0; i < count; ++i) {
      if (table[i].id == kAlgoSubPacket) {
        loaded = vexa_init_config(config.get(), table[i].payload, table[i].size) == 0;
      }
    }
  }
  ParserDestroyInstance(parser);
  if (!loaded) return nullptr;
  vexa_cfg_geometry &g = config->geometry;
  g.rows = kPanelRows;
  g.cols = g.cols2 = kPanelCols;
  g.extraLines = kPanelNoiseRows;
  config->envGov.reportRate = 120;
  config->envGov.scanMode = VEXA_SCAN_MODE_MUTUAL;
  /* The AFE's ACTIVE operating points: two classes of four frequencies. */
  vexa_cfg_power_mode_op_pts &active = config->envGov.powerModeOpPts[2];
  active.supported = 1;
  active.noiseHandlingMode[0].numOfClasses = 2;
  active.noiseHandlingMode[0].numOfOpPtsPerClass = 4;
  config->envGov.activeClasses = 2;
  config->envGov.activeOpPtsPerClass = 4;
  return config;
}

/* A mutual frame at the maximum report rate over the given samples. */
inline vexa_frame_input mutual_frame_input(int16_t *samples) {
  vexa_frame_input in;
  std::memset(&in, 0, sizeof in);
  in.frameType = VEXA_FRAME_TYPE_MUTUAL;
  in.scanMode = VEXA_SCAN_MODE_MUTUAL;
  in.samples = samples;
  in.reportRate = 120;
  in.modeByte = 2;
  return in;
}

}  // namespace detection_test

#endif
