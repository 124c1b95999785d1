/* Finger-count classifier: the calls threshold detection makes after each labelling. */
#ifndef VEXA_GMM_H
#define VEXA_GMM_H

#include <stdint.h>

#include "vexa_config.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vexa_mlev_state vexa_mlev_state;
typedef struct vexa_gmm_internal_obj vexa_gmm_internal_obj;

/* Flag bit 0 of vexa_gmm_process: clear the blob history. */
#define VEXA_GMM_CLEAR 0x1u

/* 1 after a classification, 0 when cleared or disabled, -1 when the blobs cannot be boxed. */
int32_t vexa_gmm_process(vexa_mlev_state *mlev, vexa_gmm_internal_obj *object, int32_t *image,
                         int32_t *levels, uint32_t unused, uint32_t flags,
                         const vexa_cfg_mlp *mlp);
/* 1 after a completed classification this frame, else 0. */
uint8_t vexa_gmm_procStatus(void);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_GMM_H */
