/* The default configuration image, built from config/default_config.txt. */
#ifndef DEFAULT_CONFIG_H
#define DEFAULT_CONFIG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern const uint8_t *const default_config_image;
extern const uint32_t default_config_size;

#ifdef __cplusplus
}
#endif

#endif /* DEFAULT_CONFIG_H */
