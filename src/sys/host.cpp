// The headless host and the host services' current implementation.
#include "sys/host.h"

#include <cstdio>

#include "core/codepage.h"

namespace vm {

namespace {

// Holds a built-in headless host and a pointer to the host in use, which starts there, so calls
// have a target before a window is installed.
Theadlesshost defaulthost;
Thostservices* currenthost = &defaulthost;

}  // namespace

void Theadlesshost::repaint() {
  ++repaints;
  if (onrepaint) onrepaint();
}

void Theadlesshost::messagebox(const std::string& text, const std::string& caption, bool error) {
  messages.push_back(text);
  if (echo) {
    // The temporary strings live until fprintf returns, so their c_str pointers stay valid.
    std::fprintf(stderr, "%s%s%s\n", error ? "error: " : "", caption.empty() ? "" : (toutf8(caption) + ": ").c_str(),
                 toutf8(text).c_str());
  }
}

Thostservices& host() { return *currenthost; }
void sethost(Thostservices* services) { currenthost = services ? services : &defaulthost; }
Theadlesshost& headlesshost() { return defaulthost; }

}  // namespace vm
