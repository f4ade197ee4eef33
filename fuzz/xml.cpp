// Fuzz target: the XML reader. Whatever the bytes, it returns a tree or
// nothing; a tree it returns is written out and read back to the same text,
// unless the form has no way to write it (see below).
#include "fuzzing.h"
#include "gfx/gfx.h"

using namespace vm;

namespace {

// Values holding both kinds of quote cannot be written so that they read
// back (the format has no escapes).
bool writable(const TXMLNode& node) {
  auto& n = const_cast<TXMLNode&>(node);
  for (int i = 0; i < n.FieldCount(); ++i) {
    const std::string& v = n.Field(i)->Value;
    if (v.find('"') != std::string::npos && v.find('\'') != std::string::npos) return false;
  }
  for (const auto& c : node.Children())
    if (!writable(*c)) return false;
  return true;
}

// A nameless element with attributes is written as "<", one space and its
// first attribute; the reader skips the space and takes that attribute's
// name for the element's, and the "=" after it then fails the document. A
// name is the only thing that can stand between "<" and the attributes, so
// such a tree has no written form; the reader refuses what is written
// rather than misreading it.
bool namelesswithattributes(const TXMLNode& node) {
  if (node.Name().empty() && node.FieldCount() > 0) return true;
  for (const auto& c : node.Children())
    if (namelesswithattributes(*c)) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto root = ReadXMLBytes(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!root || !writable(*root)) return 0;
  const std::string code = root->GetCode();
  const auto again = ReadXMLText(code);
  if (namelesswithattributes(*root)) {
    fuzz::check(again == nullptr);
    return 0;
  }
  fuzz::check(again != nullptr);
  fuzz::check(again->GetCode() == code);
  return 0;
}
