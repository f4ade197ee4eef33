// XML documents: a tolerant reader of elements and attributes for the
// framework's description files, and the writer of the same form.
#include <fstream>

#include "gfx/gfx_local.h"
#include "core/codepage.h"
#include "core/convert.h"

namespace vm {

// ---- the tree -------------------------------------------------------------------------------

TXMLNode::~TXMLNode() {
  while (!Nodes.empty()) Nodes.pop_back();
}

TXMLNode* TXMLNode::AddChild(std::string AName) {
  Nodes.push_back(std::make_unique<TXMLNode>(std::move(AName)));
  // The parent owns the child. Each node has its own allocation, so this pointer stays valid when
  // more children are added.
  return Nodes.back().get();
}

TXMLNodeField* TXMLNode::AddField(std::string AName, std::string Value) {
  // Duplicate names are not checked; lookups by name find the first one added.
  Fields.push_back(TXMLNodeField{std::move(AName), std::move(Value)});
  return &Fields.back();
}

int TXMLNode::FindChildByName(std::string_view AName) const {
  for (std::size_t i = 0; i < Nodes.size(); ++i)
    if (sameic(Nodes[i]->FName, AName)) return static_cast<int>(i);
  return -1;
}

int TXMLNode::FindFieldByName(std::string_view AName) const {
  for (std::size_t i = 0; i < Fields.size(); ++i)
    if (sameic(Fields[i].Name, AName)) return static_cast<int>(i);
  return -1;
}

TXMLNode* TXMLNode::Child(int Index) const {
  return Index >= 0 && Index < ChildCount() ? Nodes[static_cast<std::size_t>(Index)].get() : nullptr;
}

// A missing name gives -1, which Child turns into nullptr, so the result must be tested before
// use.
TXMLNode* TXMLNode::ChildNode(std::string_view AName) const { return Child(FindChildByName(AName)); }

TXMLNodeField* TXMLNode::Field(int Index) {
  return Index >= 0 && Index < FieldCount() ? &Fields[static_cast<std::size_t>(Index)] : nullptr;
}

std::string TXMLNode::FieldValue(std::string_view AName) const {
  const int i = FindFieldByName(AName);
  // A missing field and an empty one look the same here; call FindFieldByName to tell them apart.
  return i < 0 ? std::string() : Fields[static_cast<std::size_t>(i)].Value;
}

void TXMLNode::SetFieldValue(std::string_view AName, std::string Value) {
  // An existing field keeps its position and the spelling of its name, since the match ignores
  // case; only the value changes.
  const int i = FindFieldByName(AName);
  if (i < 0)
    AddField(std::string(AName), std::move(Value));
  else
    Fields[static_cast<std::size_t>(i)].Value = std::move(Value);
}

// ---- the writer -----------------------------------------------------------------------------

namespace {

void writenode(const TXMLNode& node, int depth, std::string& out) {
  out.append(static_cast<std::size_t>(depth), ' ');
  out += '<';
  out += node.Name();
  // Field() is not const, hence the cast; the node is only read through it.
  auto& self = const_cast<TXMLNode&>(node);
  for (int i = 0; i < node.FieldCount(); ++i) {
    const TXMLNodeField& f = *self.Field(i);
    // A value with a double quote and no apostrophe goes in apostrophes, so
    // that the reader gets it back; the reader knows no escapes.
    const char quote = (f.Value.find('"') != std::string::npos && f.Value.find('\'') == std::string::npos) ? '\'' : '"';
    out += ' ';
    out += f.Name;
    out += '=';
    out += quote;
    out += f.Value;
    out += quote;
  }
  // A childless element closes itself, and the reader's "/>" branch accepts that form.
  if (node.ChildCount() == 0) {
    out += " />\r\n";
    return;
  }
  out += ">\r\n";
  for (const auto& c : node.Children()) writenode(*c, depth + 1, out);
  out.append(static_cast<std::size_t>(depth), ' ');
  out += "</";
  out += node.Name();
  out += ">\r\n";
}

}  // namespace

std::string TXMLNode::GetCode() const {
  std::string out;
  writenode(*this, 0, out);
  return out;
}

bool TXMLNode::SaveToStream(std::string& Out) const {
  // Appends, so text already in Out is kept.
  Out += GetCode();
  return true;
}

bool TXMLNode::SaveToFile(const std::filesystem::path& FileName) const {
  // Binary mode keeps the "\r\n" written by writenode from being translated again on Windows.
  std::ofstream f(FileName, std::ios::binary | std::ios::trunc);
  if (!f) return false;
  const std::string code = GetCode();
  f.write(code.data(), static_cast<std::streamsize>(code.size()));
  // Closing flushes the buffer, so a write that fails only at that point still shows in the
  // result.
  f.close();
  return static_cast<bool>(f);
}

// ---- the reader -----------------------------------------------------------------------------

namespace {

bool isblank(char c) { return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' '; }

bool isnamestart(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (isblank(c)) return false;
  // Rules out ASCII punctuation up to '^'. Digits, '_' and all bytes from 128 up pass, so names in
  // a non-ASCII encoding work. A colon or dot ends a name.
  return !((u >= 33 && u <= 47) || (u >= 58 && u <= 64) || (u >= 91 && u <= 94));
}

bool isnamechar(char c) { return isnamestart(c) || c == '-'; }

class Treader {
 public:
  // Only a view is kept; the text must outlive the reader.
  explicit Treader(std::string_view text) : t(text) {}

  std::unique_ptr<TXMLNode> document() {
    for (;;) {
      skipblanks();
      if (end()) return nullptr;
      if (skipspecial()) continue;
      // Text before the root element makes the document invalid. Whatever follows the root's end
      // tag is never looked at.
      if (t[p] != '<') return nullptr;
      ++p;
      auto root = std::make_unique<TXMLNode>(name());
      element(*root, 1);
      if (failed) return nullptr;
      return root;
    }
  }

 private:
  bool end() const { return p >= t.size(); }
  void skipblanks() {
    while (!end() && isblank(t[p])) ++p;
  }
  bool at(std::string_view literal) const {
    // Needs p <= t.size(), or the unsigned subtraction would wrap around.
    return t.size() - p >= literal.size() && sameic(t.substr(p, literal.size()), literal);
  }
  // Moves just after the next Close (ASCII case ignored), or to the end.
  void skippast(std::string_view close) {
    while (!end() && !at(close)) ++p;
    if (!end()) p += close.size();
  }
  // Comments, processing instructions and the document type.
  bool skipspecial() {
    if (at("<!--")) {
      // Stepping over the opening first stops its own dashes from counting as part of the closing
      // "-->".
      p += 4;
      skippast("-->");
    } else if (at("<?")) {
      p += 2;
      skippast("?>");
    } else if (at("<!doctype")) {
      p += 9;
      skippast(">");
    } else {
      return false;
    }
    return true;
  }
  std::string name() {
    skipblanks();
    // Returns an empty name without consuming the offending character, leaving the caller to deal
    // with it.
    if (end() || !isnamestart(t[p])) return {};
    const std::size_t start = p;
    while (!end() && isnamechar(t[p])) ++p;
    return std::string(t.substr(start, p - start));
  }
  std::string value() {
    skipblanks();
    if (end()) return {};
    const auto u = static_cast<unsigned char>(t[p]);
    // Punctuation that cannot begin an unquoted value. The gaps at 34 and 39 are the two quote
    // characters handled next.
    if (u == 33 || (u >= 35 && u <= 38) || (u >= 40 && u <= 47) || (u >= 58 && u <= 64) || (u >= 91 && u <= 94))
      return {};
    if (t[p] == '"' || t[p] == '\'') {
      // Only the same quote ends the value, so the other kind may appear inside. Without a closing
      // quote the value runs to the end of the text, and the element then fails.
      const char quote = t[p++];
      const std::size_t start = p;
      while (!end() && t[p] != quote) ++p;
      std::string v(t.substr(start, p - start));
      if (!end()) ++p;
      return v;
    }
    // An unquoted value follows the rules for names: in a=1.5 it ends at "1", and the dot then
    // fails the element. Such values need quotes.
    const std::size_t start = p;
    while (!end() && isnamechar(t[p])) ++p;
    return std::string(t.substr(start, p - start));
  }
  void attribute(TXMLNode& node) {
    std::string n = name();
    skipblanks();
    if (end()) {
      if (!n.empty()) node.AddField(std::move(n), {});
      failed = true;
      return;
    }
    // An attribute without '=' is kept with an empty value.
    if (t[p] == '=') {
      ++p;
      std::string v = value();
      if (!n.empty()) node.AddField(std::move(n), std::move(v));
    } else if (!n.empty()) {
      node.AddField(std::move(n), {});
    }
  }

  // After the element's "<" and name: its start tag, content and end tag.
  void element(TXMLNode& node, int depth) {
    // Bounds the recursion, so deeply nested input fails instead of exhausting the stack. The root
    // counts as depth 1.
    if (depth > XMLMaxDepth) {
      failed = true;
      p = t.size();
      return;
    }
    // First loop: the start tag. It returns at "/>", and goes on to the content after '>'.
    for (;;) {
      skipblanks();
      if (end()) {
        failed = true;
        return;
      }
      if (at("<!--")) {
        p += 4;
        skippast("-->");
      } else if (at("/>")) {
        p += 2;
        return;
      } else if (t[p] == '>') {
        ++p;
        break;
      } else if (isnamestart(t[p])) {
        attribute(node);
        if (failed) return;
      } else {
        failed = true;
        return;
      }
    }
    for (;;) {
      skipblanks();
      if (end()) {
        failed = true;
        return;
      }
      // Comments and "</" must be tested before the plain '<' below, which would take them for a
      // child element.
      if (skipspecial()) continue;
      if (at("</")) {
        p += 2;
        const std::string closing = name();
        // The end tag must name the element being read, ignoring case: </ITEM> closes <item>, any
        // other name fails the document.
        if (closing.size() != node.Name().size() || !sameic(closing, node.Name())) {
          failed = true;
          return;
        }
        skipblanks();
        if (end() || t[p] != '>') {
          failed = true;
          return;
        }
        ++p;
        return;
      }
      if (t[p] == '<') {
        ++p;
        // The child is attached before it is parsed, so the tree owns it even if parsing fails;
        // document() then discards the whole tree.
        TXMLNode* child = node.AddChild(name());
        element(*child, depth + 1);
        if (failed) return;  // the whole document is lost; nothing more to read
        continue;
      }
      // Text is skipped, not stored, so writing a tree back out loses it.
      ++p;  // text content
    }
  }

  std::string_view t;
  std::size_t p = 0;
  bool failed = false;
};

// UTF-16 code units (little- or big-endian bytes) as UTF-8; an unpaired
// surrogate becomes U+FFFD.
std::string utf16toutf8(std::string_view bytes, bool bigendian) {
  std::string out;
  auto unit = [&](std::size_t i) {
    const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    return bigendian ? static_cast<char32_t>(a << 8 | b) : static_cast<char32_t>(b << 8 | a);
  };
  // A trailing odd byte is ignored.
  const std::size_t n = bytes.size() / 2;
  for (std::size_t i = 0; i < n; ++i) {
    char32_t c = unit(i * 2);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n) {
      const char32_t d = unit((i + 1) * 2);
      if (d >= 0xDC00 && d <= 0xDFFF) {
        // Joins a surrogate pair: D83D DE00 gives 0xF400 + 0x200 + 0x10000 = U+1F600. The extra
        // ++i consumes the second unit.
        c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
        ++i;
      } else {
        // Only the first unit is replaced; the next one is decoded on its own in the following
        // pass.
        c = 0xFFFD;
      }
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

std::unique_ptr<TXMLNode> ReadXMLText(std::string_view Text) {
  if (Text.empty()) return nullptr;
  return Treader(Text).document();
}

std::unique_ptr<TXMLNode> ReadXMLBytes(std::string_view Bytes) {
  // The byte order mark selects the decoding and is cut off before parsing, since it would
  // otherwise count as text ahead of the root.
  if (Bytes.starts_with("\xEF\xBB\xBF")) return ReadXMLText(fromutf8(Bytes.substr(3)));
  if (Bytes.starts_with("\xFF\xFE")) return ReadXMLText(fromutf8(utf16toutf8(Bytes.substr(2), false)));
  if (Bytes.starts_with("\xFE\xFF")) return ReadXMLText(fromutf8(utf16toutf8(Bytes.substr(2), true)));
  // Without a mark the bytes are parsed as they stand, with no conversion.
  return ReadXMLText(Bytes);
}

std::unique_ptr<TXMLNode> ReadXMLFile(const std::filesystem::path& FileName) {
  std::string bytes;
  // An unreadable file and a malformed document both come back as nullptr.
  if (!readwholefile(FileName, bytes)) return nullptr;
  return ReadXMLBytes(bytes);
}

std::unique_ptr<TXMLNode> ReadXMLArchiveFile(std::string_view Key, const std::filesystem::path& ArchiveFileName) {
  std::string bytes;
  if (!readarchiverecord(ArchiveFileName, Key, bytes)) return nullptr;
  return ReadXMLBytes(bytes);
}

}  // namespace vm
