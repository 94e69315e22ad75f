// The process a program runs in: how it starts and how a normal run ends.
#pragma once

namespace gmpe {

// The start of every program, before any file is opened: descriptors 0, 1
// and 2 that are closed are opened on /dev/null (or the first file opened
// would take their place, and the console would write into it); SIGPIPE and
// SIGXFSZ are ignored, so that a write to a pipe whose reader has gone or
// past a file-size limit fails and is reported like any failed write.
void start_run();
// The normal end of a run, its files written and closed: 0, or exit_io after
// a line on standard error when a console write failed (see write_stdout).
int finish_run();

}  // namespace gmpe
