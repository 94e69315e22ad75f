#include "programs/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "common/fatal.h"
#include "programs/console.h"

namespace gmpe {

void start_run() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      // The lowest free descriptor: fd itself, those below it being open.
      if (::open("/dev/null", O_RDWR) < 0) break;
    }
  }
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  clear_stdout_failure();
}

int finish_run() {
  write_stdout("", true);
  if (stdout_failure() == 0) return 0;
  report_stdout_failure();
  return exit_io;
}

}  // namespace gmpe
