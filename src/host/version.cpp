// The version line both programs print for --version.
#include "host/host.h"

namespace vm {

std::string versionline(const std::string& program) { return program + " " + VM_VERSION + "\n"; }

}  // namespace vm
