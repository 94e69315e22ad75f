/*
 * Finds the highest-numbered unit that is not open, or gives -1 when none is free.
 */
#include "common/text.h"
#include "common/units.h"

namespace gmpe {

void get_lun(std::int32_t& lun) {
  for (std::int32_t i = unit_last; i >= unit_first; --i) {
    if (!unit_is_open(i)) {
      lun = i;
      return;
    }
  }
  lun = -1;
}

}  // namespace gmpe
