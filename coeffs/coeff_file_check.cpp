/*
 * Returns quietly when the coefficient file exists; otherwise names it on the console and ends the
 * run through stop_run.
 */
#include <string>

#include "coeffs/coeffs.h"
#include "common/console_line.h"
#include "common/fatal.h"
#include "common/units.h"

namespace gmpe {

void coeff_file_check(std::string_view f_coeff) {
  if (file_exists(f_coeff)) return;
  console_line(" ******* COEFF FILE " + std::string(f_coeff) + " DOES NOT EXIST ******* ");
  stop_run(" QUITTING!!!!", exit_stop);
}

}  // namespace gmpe
