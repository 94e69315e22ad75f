// Every public header together, as an application would include them (the
// consumer project also compiles each one alone).
#include <gmpe/coeffs/coeffs.h>
#include <gmpe/coeffs/freeform.h>
#include <gmpe/common/fatal.h>
#include <gmpe/common/fields.h>
#include <gmpe/common/site_amp.h>
#include <gmpe/common/text.h>
#include <gmpe/common/units.h>
#include <gmpe/kv_gm_sub4y.h>
#include <gmpe/layouts.h>
