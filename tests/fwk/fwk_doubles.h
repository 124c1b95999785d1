/* Test doubles of the framework's neighbours: a fake AFE controller, a fake algorithm adapter,
 * a fake frame producer in place of the frame-loop pass (it hands its frames to the real log
 * packet writer) and, while the touch platform driver client is not linked, a recorder of
 * micro-image votes. */
#ifndef FWK_DOUBLES_H
#define FWK_DOUBLES_H

#include <cstdint>
#include <vector>

#include "orva_handle.h"

namespace fake {

enum Op { AfeOpen, AfeClose, AfeInit, AfeDeInit, AfeStart, AfeStop, AlgoInit, AlgoDeInit, AlgoReset, OpCount };

/* Everything back to defaults; the producer is stopped. */
void reset();
/* The next call of op fails. */
void fail(Op op);
int calls(Op op);

/* Geometry the fake adapter and AFE report at Init. */
void set_geometry(int rows, int cols, int noiseUnits, uint32_t visSize);

/* Frames the producer may still deliver; -1 = unlimited (1 kHz in virtual time). */
void add_frames(int n);
void set_unlimited(bool on);
/* Waits until the producer has delivered n frames in total since reset. */
void wait_frames(uint64_t n);
uint64_t frames();
/* Producer pushes that found the queue full. */
uint64_t dropped();
/* The producer's next frame has more lines than a ring buffer holds, so its packet fails. */
void fail_packet();

/* Micro-image votes seen by the recorder (1 enter, 0 exit) and client opens. */
std::vector<int> votes();
int uimage_opens();

}  // namespace fake

#endif
