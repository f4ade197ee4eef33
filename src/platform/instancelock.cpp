// The single-instance lock over flock.
#include "platform/instancelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/base.h"
#include "core/codepage.h"
#include "core/files.h"
#include "platform/folders.h"

namespace vm {

int acquireinstancelock(std::string_view filteredtitle) {
  if (!plainname(filteredtitle)) raiseerror(Errorkind::io, "\"" + toutf8(filteredtitle) + "\" cannot name a lock");
  // Lock files sit beside the "games" folder, so no title's temp folder can
  // take a lock file's name.
  const fs::path file = usertemproot() / (toutf8(filteredtitle) + ".lock");
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) raiseerror(Errorkind::io, "Cannot open lock file \"" + file.string() + "\": " + std::strerror(errno));
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    if (errno == EINTR) continue;
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return -1;
    raiseerror(Errorkind::io, "Cannot lock \"" + file.string() + "\": " + std::strerror(err));
  }
}

void releaseinstancelock(int handle) {
  if (handle >= 0) ::close(handle);
}

}  // namespace vm
