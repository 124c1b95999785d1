// The device model's records that the calculations read, for builds without the device model.
#include "afe_hal_calc_bu21150.h"
#include "afe_hal_dev_bu21150.h"

afe_hal_dev_param *g_param = nullptr;
uint16_t *g_current_reg = nullptr;
afe_hal_calc_param *g_request_calc_param = nullptr;
afe_hal_calc_param *g_current_calc_param = nullptr;
