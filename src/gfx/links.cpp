// Media links and file-name aliases: how the framework's description files
// name files and archive records, and the readers of attribute values.
#include <algorithm>
#include <fstream>

#include "gfx/gfx_local.h"
#include "core/codepage.h"
#include "core/convert.h"

namespace vm {

namespace {

// Blanks and control characters at both ends.
std::string_view trimcontrols(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

// A link without a bar passes as a whole, because find then gives npos and substr takes everything
// up to the end.
std::string_view filepart(std::string_view link) { return link.substr(0, link.find('|')); }

}  // namespace

std::string backslashed(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c == '/') c = '\\';
  return out;
}

// ---- aliases --------------------------------------------------------------------------------

int TFileNameAliases::Find(std::string_view Alias) {
  // Sorting waits for the first lookup after an addition. A lookup can therefore move entries, and
  // an index from Find holds only until the next change or sort.
  if (SearchDirty) {
    std::sort(Items.begin(), Items.end(),
              [](const TFileNameAlias& a, const TFileNameAlias& b) { return lessic(a.Alias, b.Alias); });
    SearchDirty = false;
  }
  return searchbyname(Items, Alias, [](const TFileNameAlias& a) -> const std::string& { return a.Alias; });
}

void TFileNameAliases::Define(std::string_view Alias, std::string_view AFileName) {
  const int i = Find(Alias);
  if (i >= 0) {
    // The alias text itself stays as it was, so the sorted order still holds and SearchDirty need
    // not be set.
    Items[static_cast<std::size_t>(i)].FileName = std::string(AFileName);
    return;
  }
  // The new entry goes to the end whatever its name, so the order is lost until Find sorts again.
  Items.push_back(TFileNameAlias{std::string(Alias), std::string(AFileName)});
  SearchDirty = true;
}

void TFileNameAliases::Undefine(std::string_view Alias) {
  const int i = Find(Alias);
  // Erasing keeps the remaining entries in order, so no new sort is needed. An unknown alias is
  // ignored.
  if (i >= 0) Items.erase(Items.begin() + i);
}

std::string TFileNameAliases::FileName(std::string_view Alias) {
  const int i = Find(Alias);
  // An unknown alias gives an empty string, which LinkFilePath takes to mean that no alias exists.
  return i < 0 ? std::string() : Items[static_cast<std::size_t>(i)].FileName;
}

TFileNameAliases& FileNameAliases() {
  static TFileNameAliases aliases;
  return aliases;
}

std::filesystem::path& GfxProgramFolder() {
  // Starts empty; programfolder then returns an empty prefix and linked names stay relative.
  static std::filesystem::path folder;
  return folder;
}

// ---- links ----------------------------------------------------------------------------------

bool LinkIsArchived(std::string_view Link) {
  // Both sides of the first bar must hold at least one character: "a|b" is the shortest archived
  // link, while "|b" and "a|" are not archived.
  const std::size_t bar = Link.find('|');
  return Link.size() >= 3 && bar != std::string_view::npos && bar != 0 && bar != Link.size() - 1;
}

namespace {

std::string itemname(std::string_view file) {
  // The outer trim returns a view into the temporary made by backslashed. That temporary lives to
  // the end of this declaration, so s is copied in time.
  std::string s(trimcontrols(backslashed(trimcontrols(file))));
  // Just one leading backslash goes, so that the name can be appended to a folder: "/media/a.png"
  // becomes "media\a.png".
  if (!s.empty() && s.front() == '\\') s.erase(0, 1);
  return s;
}

std::string programfolder() {
  std::string folder = fromutf8(GfxProgramFolder().generic_string());
  for (char& c : folder)
    if (c == '/') c = '\\';
  // An empty folder gets no separator, since that would turn a relative name into one starting at
  // the root.
  if (!folder.empty() && folder.back() != '\\') folder += '\\';
  return folder;
}

}  // namespace

std::string LinkFilePath(std::string_view Link) {
  // The alias is looked up with its slashes as written in the link. Its file name is returned
  // unchanged, without the program folder in front.
  const std::string_view file = trimcontrols(filepart(Link));
  const std::string alias = FileNameAliases().FileName(file);
  if (!alias.empty()) return alias;
  return programfolder() + itemname(file);
}

std::string LinkArchiveKey(std::string_view Link) {
  // The split is at the first bar, so later bars belong to the key: "a|b|c" gives "b|c". Without a
  // bar the whole link is the key.
  const std::size_t bar = Link.find('|');
  return std::string(trimcontrols(bar == std::string_view::npos ? Link : Link.substr(bar + 1)));
}

std::string LinkItemName(std::string_view Link) { return itemname(filepart(Link)); }

std::filesystem::path MediaPath(std::string_view Path) {
  std::string s(Path);
  // A forward slash separates folders on every platform, whereas a backslash is an ordinary name
  // character on POSIX systems.
  for (char& c : s)
    if (c == '\\') c = '/';
  return std::filesystem::path(toutf8(s));
}

std::unique_ptr<TXMLNode> ReadXMLLink(std::string_view Link) {
  // A link such as "a.xml|" does not count as archived and is read as the plain file "a.xml",
  // because LinkFilePath cuts it at the bar.
  if (LinkIsArchived(Link)) return ReadXMLArchiveFile(LinkArchiveKey(Link), MediaPath(LinkFilePath(Link)));
  return ReadXMLFile(MediaPath(LinkFilePath(Link)));
}

// ---- attribute values -----------------------------------------------------------------------

int ParseIntText(std::string_view Text, int Default) {
  int v = 0;
  // The integer reader takes leading blanks; the platform's conversion
  // does not.
  if (Text.empty() || Text.front() == ' ' || !tryint(Text, v)) return Default;
  return v;
}

bool ParseBoolText(std::string_view Text, bool Default) {
  if (sameic(Text, "no") || sameic(Text, "false")) return false;
  if (sameic(Text, "yes") || sameic(Text, "true")) return true;
  // Any other text, "1" and "0" included, gives the default.
  return Default;
}

float ParseFloatText(std::string_view Text, float Default) {
  double v = 0;
  if (Text.empty() || !tryreal(Text, v)) return Default;
  return static_cast<float>(v);
}

// ---- files ----------------------------------------------------------------------------------

bool readwholefile(const std::filesystem::path& FileName, std::string& Bytes) {
  std::ifstream f(FileName, std::ios::binary | std::ios::ate);
  if (!f) return false;
  // The file was opened at its end, so the position is its size; a failed tellg gives -1.
  const std::streamoff size = f.tellg();
  if (size < 0) return false;
  Bytes.resize(static_cast<std::size_t>(size));
  f.seekg(0);
  f.read(Bytes.data(), size);
  // A file that yields fewer bytes than its size fails, with Bytes already resized. An empty file
  // succeeds.
  return f.gcount() == size;
}

}  // namespace vm
