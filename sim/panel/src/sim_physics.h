/* The real panel's physics: how one contact's signal spreads over the nodes, what two touches
 * of one hand do to each other, the rest of the hand hovering, and the scan-to-scan noise.
 * Lengths are millimetres on the sensor (x along the columns, y along the rows), signals are
 * delivered-image units. Every draw comes from the seed and the time, as in the rest of the
 * panel. */
#ifndef SIM_PHYSICS_H
#define SIM_PHYSICS_H

#include <cstdint>
#include <vector>

#include "sim_panel.h"
#include "sim_random.h"

namespace sim {
namespace physics {

struct Grid {
  int tx = 0, rx = 0;
  double pitch = 4;
};

/* One contact as the nodes see it: an ellipse whose edge the finger's body blurs, more along
 * the finger than across it. */
struct Footprint {
  double xc = 0, yc = 0;  /* centre */
  double ca = 1, sa = 0;  /* cosine and sine of the long axis' angle */
  double a = 1, b = 1;    /* semi-axes */
  double blur_along = 1, blur_across = 1;
  double peak = 0;        /* signal at the centre */
  double reach = 0;       /* beyond this distance from the centre the signal is nil */
};

/* Axis ratio and angle (degrees) of a finger drawn from two uniform numbers in [0, 1). */
void drawn_shape(double u1, double u2, double *axis_ratio, double *angle_deg);
/* Peak factor of one person and session. */
double session_gain(uint64_t seed);
/* Peak of a contact of that kind, size and strength; skin (a finger, a palm) carries the
 * session's factor. */
double contact_peak(ContactKind kind, double size_mm, double strength, double session);
/* A firm finger's peak before the session's factor: what stray signal is measured against. */
double firm_finger_peak();

Footprint footprint(ContactKind kind, double xc, double yc, double size_mm, double axis_ratio,
                    double angle_deg, double peak);
/* Signal at (x, y) over the peak. */
double response(const Footprint &f, double x, double y);
/* Adds the contact's signal to every node (sig is tx x rx). */
void add_footprint(const Grid &g, const Footprint &f, double *sig);

/* Touches of one hand couple the drive of one touch's rows into the columns of the others:
 * for every ordered pair, the first one's row profile times the second one's column profile,
 * negative, in proportion to the hand's coupling at t_ns. */
double hand_coupling(uint64_t seed, uint64_t t_ns);
void add_crossings(const Grid &g, const std::vector<Footprint> &hand, double coupling, double *sig);

/* The rest of the hand hovering: in some stretches of time a faint broad cluster away from the
 * touches. false when there is none at t_ns. hand[0] is the touch it belongs to. */
bool stray_cluster(uint64_t seed, uint64_t t_ns, const Grid &g, const std::vector<Footprint> &hand,
                   double firm_peak, Footprint *out);
void add_stray(const Grid &g, const Footprint &cluster, double *sig);

/* Scan-to-scan noise of rows x cols samples with standard deviation sigma, added to out. */
void add_noise(FrameRng &rng, int rows, int cols, double sigma, double *out);
/* Standard deviation of the static per-node residual, relative to the noise. */
double residual_share();

}  // namespace physics
}  // namespace sim

#endif /* SIM_PHYSICS_H */
