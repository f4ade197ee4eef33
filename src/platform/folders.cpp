// The per-user folders of a game and the title filter that names them.
#include "platform/folders.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "core/base.h"
#include "core/codepage.h"
#include "core/files.h"

namespace vm {

namespace {

[[noreturn]] void folderfailure(const fs::path& folder, const std::string& why) {
  raiseerror(Errorkind::io, "Cannot use folder \"" + folder.string() + "\": " + why);
}

std::string envpath(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

fs::path homefolder() {
  const std::string home = envpath("HOME");
  if (!home.empty()) return home;
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir && *found->pw_dir)
    return found->pw_dir;
  raiseerror(Errorkind::io, "No home folder for this user");
}

// folder / title, for a title that names one folder directly inside.
fs::path titlefolder(const fs::path& folder, std::string_view title) {
  if (!plainname(title)) folderfailure(folder, "\"" + toutf8(title) + "\" is not a folder name");
  return folder / fs::path(toutf8(title));
}

// Creates the folder (mode 0700) when missing and makes sure it is a real
// folder of ours that nobody else can enter. Opened without following a link
// so that the checks and the mode change hit the folder itself.
void makeprivatefolder(const fs::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) folderfailure(folder, std::strerror(errno));
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) folderfailure(folder, errno == ELOOP || errno == ENOTDIR ? "not a folder" : std::strerror(errno));
  struct stat st {};
  std::string why;
  if (::fstat(fd, &st) != 0)
    why = std::strerror(errno);
  else if (st.st_uid != ::geteuid())
    why = "it belongs to another user";
  else if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0)
    why = std::strerror(errno);
  ::close(fd);
  if (!why.empty()) folderfailure(folder, why);
}

// $XDG_RUNTIME_DIR counts only when it is an absolute path to a folder of
// ours that others cannot enter, as the base directory rules require.
bool usableruntime(const std::string& dir) {
  if (dir.empty() || dir.front() != '/') return false;
  struct stat st {};
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

std::optional<std::string> filtertitle(std::string_view title) {
  std::string kept;
  kept.reserve(title.size());
  for (char c : title) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 32 || std::strchr("\"*/:<>?\\|", c) != nullptr) continue;
    kept += c;
  }
  if (kept.empty() || kept == "." || kept == "..") return std::nullopt;
  return kept;
}

fs::path productfolder() {
  const std::string xdg = envpath("XDG_DATA_HOME");
  const fs::path datahome = !xdg.empty() && xdg.front() == '/' ? fs::path(xdg) : homefolder() / ".local" / "share";
  return datahome / "Vellumark Games";
}

fs::path gameuserfolder(std::string_view filteredtitle) { return titlefolder(productfolder(), filteredtitle); }

fs::path markerfile() { return productfolder() / std::string(markerfilename); }

void makefolder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) folderfailure(folder, ec.message());
  if (!fs::is_directory(folder, ec)) folderfailure(folder, "not a folder");
}

fs::path usertemproot() {
  const std::string runtime = envpath("XDG_RUNTIME_DIR");
  fs::path root;
  if (usableruntime(runtime)) {
    root = fs::path(runtime) / "vellumark";
  } else {
    std::error_code ec;
    const fs::path system = fs::temp_directory_path(ec);
    root = (ec ? fs::path("/tmp") : system) / ("vellumark-" + std::to_string(::geteuid()));
  }
  makeprivatefolder(root);
  return root;
}

fs::path tempgamefolder(std::string_view filteredtitle) {
  const fs::path games = usertemproot() / "games";
  makeprivatefolder(games);
  const fs::path folder = titlefolder(games, filteredtitle);
  makeprivatefolder(folder);
  return folder;
}

void emptytempgamefolder(const fs::path& folder) {
  std::error_code ec;
  if (fs::is_symlink(folder, ec)) folderfailure(folder, "a link");
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->symlink_status(ec).type() == fs::file_type::directory) continue;
    if (!ec) fs::remove(it->path(), ec);
    if (ec) break;
  }
  if (ec) folderfailure(folder, ec.message());
}

void removetempgamefolder(const fs::path& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);
}

}  // namespace vm
