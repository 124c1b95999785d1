/* The hand-biometric user case (user case 1) as the engine sees it: its context, whose head is
 * the user-case handle, and the adapter functions of the engine's operation table
 * (declared in aueUcAdapters.h) over the hand-biometric classifier. */
#ifndef AUE_HAND_BIO_H
#define AUE_HAND_BIO_H

#include "aueHandBioTypes.h"
#include "aueHbClassifier.h"
#include "aueInf.h"
#include "aueUcAdapters.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct AueHandBioContext {
  AueUcHandle head; /* written by the engine thread after hbInit */
  AueHbClassifierContext *pClassifier;
  AueHandBioEvent event; /* the result of the current run */
} AueHandBioContext;

#ifdef __cplusplus
}
#endif

#endif /* AUE_HAND_BIO_H */
