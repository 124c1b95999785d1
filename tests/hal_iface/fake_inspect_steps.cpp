/*
 * Gives the production-test steps bodies that all go through step(), which logs the name, runs the
 * test's hook, clears scripted bits in the result word and returns the scripted status. Tests fill
 * the shared script first and read its call list afterwards.
 */
#include "fake_inspect_steps.h"

#include "afe_hal_inspect_bu21150.h"

namespace fake_inspect {

namespace {
Script g_script;

uint32_t step(const char *name, uint32_t *result = nullptr) {
  g_script.calls.push_back(name);
  // Runs before the lookups below, so a hook can still change this step's bits or status.
  if (g_script.onCall) g_script.onCall(name);
  auto bits = g_script.clearBits.find(name);
  // Bits are cleared even when the step goes on to report a failure.
  if (result && bits != g_script.clearBits.end()) *result &= ~bits->second;
  auto it = g_script.status.find(name);
  return it == g_script.status.end() ? 0u : it->second;
}
}  // namespace

Script &script() { return g_script; }
void reset() { g_script = Script(); }

}  // namespace fake_inspect

using fake_inspect::step;

extern "C" {

uint32_t afe_hal_init_inspection_data(void) { return step("init"); }
uint32_t afe_hal_free_inspection_data(void) { return step("free"); }
uint32_t afe_hal_init_inspection_data_sensor_short(void) { return step("init_sensor_short"); }
uint32_t afe_hal_free_inspection_data_sensor_short(void) { return step("free_sensor_short"); }
uint32_t afe_hal_inspect_comm(uint32_t *result) { return step("comm", result); }
uint32_t afe_hal_inspect_get_data(void) { return step("get_data"); }
uint32_t afe_hal_inspect_all(uint32_t *result) { return step("all", result); }
uint32_t afe_hal_inspect_get_data_sensor_short(void) { return step("get_data_sensor_short"); }
uint32_t afe_hal_inspect_sensor_short(uint32_t *result) { return step("sensor_short", result); }

}  // extern "C"
