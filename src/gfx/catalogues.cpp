// The image and font catalogues and their option selection.
#include "gfx/catalogues.h"

#include "gfx/gfx_local.h"
#include "core/codepage.h"
#include "core/convert.h"

namespace vm {

namespace {

// Groups are searched when the catalogue has no option, the group has
// none, or both agree.
bool optionmatches(std::string_view CatalogueOption, std::string_view GroupOption) {
  // An empty string on either side matches everything: with the catalogue set to "small", a group
  // without an option is searched, one marked "SMALL" too, and one marked "1024x768" is passed
  // over.
  return CatalogueOption.empty() || GroupOption.empty() || sameic(CatalogueOption, GroupOption);
}

// The files of the folder a link names, "*.xml" only, in listing order, as
// links of their own.
std::vector<std::string> xmllinks(std::string_view Link) {
  std::string link(Link);
  // The file names found below are appended straight to this text, so it must end in a separator:
  // "ui" becomes "ui\" and gives links such as "ui\1.xml".
  if (link.empty() || link.back() != '\\') link += '\\';
  std::string folder = LinkFilePath(link);
  if (folder.empty() || folder.back() != '\\') folder += '\\';
  std::vector<std::string> out;
  std::error_code ec;
  // The error_code forms keep a missing or unreadable folder from throwing: ec is set, the loop
  // never starts and the result is empty. An error while stepping ends the walk with the links
  // found so far.
  for (std::filesystem::directory_iterator it(MediaPath(folder), ec), end; !ec && it != end; it.increment(ec)) {
    // An entry that cannot be examined also gives false here. The increment that follows sets ec
    // anew, so that entry alone is skipped.
    if (!it->is_regular_file(ec)) continue;
    const std::string name = fromutf8(it->path().filename().string());
    // The length test comes first because size() - 4 would wrap round for a shorter name and make
    // substr throw.
    if (name.size() >= 4 && sameic(std::string_view(name).substr(name.size() - 4), ".xml")) out.push_back(link + name);
  }
  return out;
}

// What a link reads, whatever its spelling ("1.xml", "./1.xml", ".//1.xml"):
// the file's canonical path, and for a record of an archive the record's key
// as keys match, without regard to case.
std::string linkidentity(std::string_view Link) {
  const std::filesystem::path file = MediaPath(LinkFilePath(Link));
  std::error_code ec;
  // The weak form accepts a path whose last parts do not exist, so a link to a missing file still
  // gets an identity.
  std::filesystem::path canonical = std::filesystem::weakly_canonical(file, ec);
  // The fallback works on the text alone: "./1.xml" becomes "1.xml", but symbolic links stay
  // unresolved.
  if (ec) canonical = file.lexically_normal();
  std::string id = canonical.string();
  // Records of one archive share its file path. Without the key, a record that includes another
  // record of the same archive would look like a cycle and be skipped.
  if (LinkIsArchived(Link)) id += '|' + uppercase(LinkArchiveKey(Link));
  return id;
}

// Bounds on one outermost read: how deep catalogues may nest, and how many
// documents it reads in all (catalogues that include each other many times
// over multiply without a cycle).
constexpr std::size_t deepestnesting = 16;
constexpr int mostdocuments = 4096;

// Reads a catalogue unless the same file is already being read further out
// (a catalogue that includes itself, directly or not, ends there) or a
// bound is reached.
template <typename Parse>
void parsecatalogue(TCatalogueReading& Reading, std::string_view Link, const Parse& parse) {
  // An empty stack means this is the outermost read, so the count starts again. Nested reads find
  // at least one file there and add to the same count.
  if (Reading.Files.empty()) Reading.Documents = 0;
  if (Reading.Files.size() >= deepestnesting || Reading.Documents >= mostdocuments) return;
  std::string file = linkidentity(Link);
  // Only catalogues still open are compared. One that has been read to its end may be read again,
  // and its entries are then appended a second time.
  for (const std::string& r : Reading.Files)
    if (r == file) return;
  const std::unique_ptr<TXMLNode> root = ReadXMLLink(Link);
  if (!root) return;
  ++Reading.Documents;
  // The push must come before parse, which can come back here through ParseLink for a "resource"
  // and has to find this file on the stack.
  Reading.Files.push_back(std::move(file));
  parse(*root);
  Reading.Files.pop_back();
}

// A catalogue's root: each Element (with a name) adds to the group of that
// name, made when new; each "resource" reads the catalogue its source names.
template <class Group, class Owner, class ParseGroup>
void parseroot(const TXMLNode& Root, std::string_view Element, std::vector<std::unique_ptr<Group>>& Groups,
               Owner& owner, ParseGroup parsegroup) {
  // Children are taken in document order, so groups made by a "resource" stand before those of
  // later siblings. The searches return the first match, so this order decides between equal
  // names.
  for (const auto& child : Root.Children()) {
    if (sameic(child->Name(), Element)) {
      const std::string name = child->FieldValue("name");
      if (name.empty()) continue;
      int i = owner.IndexOf(name);
      if (i < 0) {
        Groups.push_back(std::make_unique<Group>(name));
        i = static_cast<int>(Groups.size()) - 1;
      }
      parsegroup(*Groups[static_cast<std::size_t>(i)], *child);
    } else if (sameic(child->Name(), "resource")) {
      const std::string source = child->FieldValue("source");
      // The nested read may add to Groups while this loop runs. That is harmless because no group
      // reference is held across the call and the loop walks the XML, not Groups.
      if (!source.empty()) owner.ParseLink(source);
    }
  }
}

}  // namespace

// ---- images ---------------------------------------------------------------------------------

TImageDesc* TImageGroup::Item(int Index) {
  return Index >= 0 && Index < Count() ? &Elements[static_cast<std::size_t>(Index)] : nullptr;
}

// The first match wins, so a later image with the same name can be reached only by index.
TImageDesc* TImageGroup::Find(std::string_view AName) {
  for (TImageDesc& d : Elements)
    if (sameic(d.Name, AName)) return &d;
  return nullptr;
}

// Elements is not cleared, so a second "image-group" of the same name extends the group that the
// first one made.
void TImageGroup::ParseXML(const TXMLNode& Node) {
  if (!sameic(Node.Name(), "image-group")) return;
  Name = Node.FieldValue("name");
  // The latest element decides the option of the whole group, including images that earlier
  // elements added.
  Option = Node.FieldValue("option");
  for (const auto& child : Node.Children()) {
    if (!sameic(child->Name(), "image")) continue;
    TImageDesc d;
    d.Name = child->FieldValue("name");
    d.MediaLink = child->FieldValue("link");
    if (const TXMLNode* format = child->ChildNode("format")) {
      d.Format = ParsePixelFormat(format->FieldValue("type"));
      d.MipMapping = ParseBoolText(format->FieldValue("mipmapping"), false);
    }
    if (const TXMLNode* pattern = child->ChildNode("pattern")) {
      d.PatternSize = TPoint2px(ParseIntText(pattern->FieldValue("width"), 0),
                                ParseIntText(pattern->FieldValue("height"), 0));
      // A pattern without a count means 1, while an image without a pattern element keeps the 0 of
      // TImageDesc.
      d.PatternCount = ParseIntText(pattern->FieldValue("count"), 1);
      d.VisibleSize = TPoint2px(ParseIntText(pattern->FieldValue("viewx"), 0),
                                ParseIntText(pattern->FieldValue("viewy"), 0));
    }
    Elements.push_back(std::move(d));
  }
}

// Groups are held by pointer, so the result survives the adding of further groups and ends with
// Clear.
TImageGroup* TImageGroups::Item(int Index) const {
  return Index >= 0 && Index < Count() ? Groups[static_cast<std::size_t>(Index)].get() : nullptr;
}

int TImageGroups::IndexOf(std::string_view AName) const {
  for (std::size_t i = 0; i < Groups.size(); ++i)
    if (sameic(Groups[i]->Name, AName)) return static_cast<int>(i);
  return -1;
}

TImageGroup* TImageGroups::Group(std::string_view AName) const { return Item(IndexOf(AName)); }

// Counts every group whatever its option, so the total can exceed what Find is able to reach.
int TImageGroups::TotalElements() const {
  int n = 0;
  for (const auto& g : Groups) n += g->Count();
  return n;
}

// When groups "a" (option "small") and "b" (option "large") both hold "button", a catalogue option
// of "large" skips "a" and returns the one from "b". With no catalogue option, the group made
// first wins.
TImageDesc* TImageGroups::Find(std::string_view AName) {
  for (const auto& g : Groups) {
    if (!optionmatches(Option, g->Option)) continue;
    if (TImageDesc* d = g->Find(AName)) return d;
  }
  return nullptr;
}

void TImageGroups::ParseRoot(const TXMLNode& Root) {
  parseroot(Root, "image-group", Groups, *this, [](TImageGroup& group, const TXMLNode& node) { group.ParseXML(node); });
}

// Reading is a member, so it carries the open files through the recursion from ParseLink to
// ParseRoot to parseroot and back.
void TImageGroups::ParseLink(std::string_view Link) {
  parsecatalogue(Reading, Link, [this](const TXMLNode& root) { ParseRoot(root); });
}

// Called from outside a parse, each file is an outermost read with its own document count. A file
// that another one in the folder also includes is therefore read twice.
void TImageGroups::ParseFolder(std::string_view Link) {
  for (const std::string& link : xmllinks(Link)) ParseLink(link);
}

TImageGroups& ImageGroups() {
  static TImageGroups groups;
  return groups;
}

// ---- fonts ----------------------------------------------------------------------------------

void TFontDesc::ParseXMLNode(const TXMLNode& Node) {
  FontName = Node.FieldValue("name");
  DataLink = Node.FieldValue("link");
  ImageName = Node.FieldValue("image");
  if (const TXMLNode* attrib = Node.ChildNode("attrib")) {
    Kerning = ParseFloatText(attrib->FieldValue("kerning"), 0);
    Whitespace = ParseFloatText(attrib->FieldValue("whitespace"), 0);
    Linespace = ParseFloatText(attrib->FieldValue("linespace"), 0);
  }
  if (const TXMLNode* letters = Node.ChildNode("letters")) {
    for (const auto& delta : letters->Children()) {
      if (!sameic(delta->Name(), "delta")) continue;
      const std::string ascii = delta->FieldValue("ascii");
      int code1 = -1, code2 = -1;
      if (ascii.size() >= 2) {
        // The cast keeps bytes above 127 positive; as a signed char they could turn negative and
        // fail the test below. "AV" gives 65 and 86, and characters after the second are ignored.
        code1 = static_cast<unsigned char>(ascii[0]);
        code2 = static_cast<unsigned char>(ascii[1]);
      } else {
        code1 = ParseIntText(delta->FieldValue("code1"), -1);
        code2 = ParseIntText(delta->FieldValue("code2"), -1);
      }
      const int shift = ParseIntText(delta->FieldValue("value"), 0);
      // A code of -1 marks a missing one, and a shift of 0 would change nothing, so neither is
      // stored.
      if (code1 >= 0 && code2 >= 0 && shift != 0) LetterShifts.Insert(code1, code2, shift);
    }
  }
}

// Unlike images, fonts are held by pointer, so the result stays valid when more fonts are
// appended.
TFontDesc* TFontGroup::Item(int Index) const {
  return Index >= 0 && Index < Count() ? Elements[static_cast<std::size_t>(Index)].get() : nullptr;
}

TFontDesc* TFontGroup::Find(std::string_view AFontName) const {
  for (const auto& d : Elements)
    if (sameic(d->FontName, AFontName)) return d.get();
  return nullptr;
}

// The element's own name is not checked here, so the caller must pass a "font-group", as parseroot
// does.
void TFontGroup::ParseXMLNode(const TXMLNode& Node) {
  Name = Node.FieldValue("name");
  Option = Node.FieldValue("option");
  for (const auto& child : Node.Children()) {
    if (!sameic(child->Name(), "font")) continue;
    auto d = std::make_unique<TFontDesc>();
    d->ParseXMLNode(*child);
    Elements.push_back(std::move(d));
  }
}

TFontGroup* TFontGroups::Item(int Index) const {
  return Index >= 0 && Index < Count() ? Groups[static_cast<std::size_t>(Index)].get() : nullptr;
}

int TFontGroups::IndexOf(std::string_view AGroupName) const {
  for (std::size_t i = 0; i < Groups.size(); ++i)
    if (sameic(Groups[i]->Name, AGroupName)) return static_cast<int>(i);
  return -1;
}

TFontGroup* TFontGroups::Group(std::string_view AName) const { return Item(IndexOf(AName)); }

int TFontGroups::TotalElements() const {
  int n = 0;
  for (const auto& g : Groups) n += g->Count();
  return n;
}

TFontDesc* TFontGroups::FindFont(std::string_view AFontName) const {
  for (const auto& g : Groups) {
    if (!optionmatches(Option, g->Option)) continue;
    if (TFontDesc* d = g->Find(AFontName)) return d;
  }
  return nullptr;
}

void TFontGroups::ParseRoot(const TXMLNode& Root) {
  parseroot(Root, "font-group", Groups, *this, [](TFontGroup& group, const TXMLNode& node) { group.ParseXMLNode(node); });
}

void TFontGroups::ParseLink(std::string_view Link) {
  parsecatalogue(Reading, Link, [this](const TXMLNode& root) { ParseRoot(root); });
}

void TFontGroups::ParseFolder(std::string_view Link) {
  for (const std::string& link : xmllinks(Link)) ParseLink(link);
}

TFontGroups& FontGroups() {
  static TFontGroups groups;
  return groups;
}

}  // namespace vm
