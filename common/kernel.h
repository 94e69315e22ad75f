#pragma once
// How the element kernels are declared (common/elementary_kernels.h,
// common/site_amp_kernels.h, kv_gm_kernels.h).  A kernel is the arithmetic of
// one stage for one element, written once: the scalar function is the kernel
// at width 1, and each target of the lanes (lanes.cpp) inlines it into its
// loops, which the compiler turns into vector code of that target.  The bits
// of a lane are then those of its scenario evaluated alone because the
// operations are the same ones, in the same order.
//
// A kernel is static (internal linkage: each translation unit has its own)
// and always inlined.  An inline function of external linkage, instantiated
// both in baseline code and inside a function compiled for a wider target,
// may be emitted once and that copy shared by every caller (the linker keeps
// one), so that code compiled for AVX-512 could run on a processor without
// it; a kernel leaves neither a shared copy nor a call.  Internal to the
// library: not installed.
#define GMPE_KERNEL [[gnu::always_inline]] static inline
