// Makes writes fail for a while, even for root: files may not grow beyond a
// few bytes while an instance lives (SIGXFSZ ignored, so the write returns
// an error instead of ending the process).
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace vm {

class Tfilesizelimit {
 public:
  explicit Tfilesizelimit(rlim_t bytes) {
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit small = saved_;
    small.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &small);
  }
  ~Tfilesizelimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }
  Tfilesizelimit(const Tfilesizelimit&) = delete;
  Tfilesizelimit& operator=(const Tfilesizelimit&) = delete;

 private:
  rlimit saved_{};
  void (*previous_)(int) = nullptr;
};

}  // namespace vm
