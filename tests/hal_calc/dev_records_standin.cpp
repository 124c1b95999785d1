// The device model's records that the calculations read, for builds without the device model.
#include "afe_hal_dev_bu21150.h"

afe_hal_dev_param *g_param = nullptr;
uint16_t *g_current_reg = nullptr;
