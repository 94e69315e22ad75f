#pragma once
// What the tests of geo/distance.h reach besides it.  Internal to the
// library: not installed.
namespace gmpe::geo {

// Use the loops of target name ("portable", "avx2", "avx512") from now on,
// in every thread; false, and no change, when the processor lacks it.
bool set_rjb_target(const char* name);

}  // namespace gmpe::geo
