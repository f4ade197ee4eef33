// The state file of the window program's test hooks: the whole dump written
// at listed frames, after SIGUSR1 and at the end, replaced in one rename.
#include <csignal>
#include <cstdio>

#include "core/base.h"
#include "core/codepage.h"
#include "core/files.h"
#include "host/dump.h"
#include "host/mainwin.h"

namespace vm {

namespace {

volatile std::sig_atomic_t stateasked = 0;

void askstate(int) { stateasked = 1; }

}  // namespace

Tstatefile::Tstatefile(const Rprogramhooks& hooks) : file_(hooks.statefile), frames_(hooks.stateframes) {
  if (file_.empty()) return;
  stateasked = 0;
  struct sigaction action = {};
  action.sa_handler = askstate;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGUSR1, &action, nullptr);
}

Tstatefile::~Tstatefile() {
  if (!file_.empty()) std::signal(SIGUSR1, SIG_DFL);
}

void Tstatefile::composed(long frame) {
  if (!file_.empty() && frames_.count(frame)) write();
}

void Tstatefile::passed() {
  if (file_.empty() || !stateasked) return;
  stateasked = 0;
  write();
}

void Tstatefile::write() {
  if (file_.empty()) return;
  std::vector<Rdumpline> lines;
  dumpstate("all", lines);
  std::string text;
  for (const Rdumpline& l : lines) text += l.text + "\n";
  try {
    writefilebytes(file_, text);
  } catch (const TEngineError& e) {
    std::fprintf(stderr, "vellumark: %s\n", toutf8(e.what()).c_str());
  }
  cleartrace();
}

}  // namespace vm
