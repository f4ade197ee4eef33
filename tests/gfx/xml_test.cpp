// XML documents, media links, file-name aliases and the attribute readers.
#include <gtest/gtest.h>

#include <fstream>

#include "gfx/gfx.h"
#include "support/tempdir.h"

namespace vm {
namespace {

TEST(Xml, MixedDocumentParsesIntoElementsAndAttributes) {
  const auto root = ReadXMLText(
      "<?xml version=\"1.0\"?>\r\n<!-- a comment -->\n<!DOCTYPE font>\n"
      "<Font width='8' height=\"12\" bold>text > stray <!-- inner --><?pi ?>"
      "<item ascii=65 x=\"&amp;1\"/> more text <image-group/></FONT>trailing <junk");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->Name(), "Font");
  ASSERT_EQ(root->FieldCount(), 3);
  EXPECT_EQ(root->FieldValue("WIDTH"), "8");
  EXPECT_EQ(root->FieldValue("height"), "12");
  EXPECT_EQ(root->FindFieldByName("bold"), 2);  // an attribute without "=" has an empty value
  EXPECT_EQ(root->FieldValue("bold"), "");
  ASSERT_EQ(root->ChildCount(), 2);
  EXPECT_EQ(root->Child(0)->FieldValue("ascii"), "65");
  EXPECT_EQ(root->Child(0)->FieldValue("x"), "&amp;1");  // no entities
  EXPECT_EQ(root->Child(1)->Name(), "image-group");
  EXPECT_EQ(root->ChildNode("IMAGE-GROUP"), root->Child(1));
  EXPECT_EQ(root->Child(2), nullptr);
}

TEST(Xml, MalformedDocumentsGiveNothing) {
  const char* bad[] = {
      "",                         // empty
      "x<a/>",                    // text before the root
      "<a>",                      // root never closed
      "<a><b></a>",               // closing name differs
      "<a></a",                   // closing tag without ">"
      "<a b",                     // attribute at the very end
      "<a b=1.5/>",               // unquoted value stops at "."
      "<a $/>",                   // no name start in a start tag
      "<!-- only a comment -->",  // no element
  };
  for (const char* text : bad) EXPECT_EQ(ReadXMLText(text), nullptr) << text;
  ASSERT_NE(ReadXMLText("<a b=12/>"), nullptr);
  EXPECT_EQ(ReadXMLText("<a b=12/>")->FieldValue("b"), "12");
  // A name that starts with "-" is empty (and the "-" then fails the start
  // tag); an empty closing name matches an empty name only.
  EXPECT_EQ(ReadXMLText("<-x/>"), nullptr);
  const auto empty = ReadXMLText("<></>");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->Name(), "");
  EXPECT_EQ(ReadXMLText("<a></>"), nullptr);
}

TEST(Xml, NestingIsBoundedSoDeepDocumentsFailCleanly) {
  auto nested = [](int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "<a>";
    for (int i = 0; i < depth; ++i) s += "</a>";
    return s;
  };
  EXPECT_NE(ReadXMLText(nested(XMLMaxDepth)), nullptr);
  EXPECT_EQ(ReadXMLText(nested(XMLMaxDepth + 1)), nullptr);
  EXPECT_EQ(ReadXMLText(std::string(1000000, '<')), nullptr);  // would overflow the stack unbounded
}

TEST(Xml, WriterOutputIsByteExactAndReadsBack) {
  TXMLNode root("font");
  root.AddField("width", "8");
  root.AddChild("item");
  EXPECT_EQ(root.GetCode(), "<font width=\"8\">\r\n <item />\r\n</font>\r\n");

  TXMLNode quoted("a");
  quoted.AddField("say", "he said \"hi\"");
  quoted.AddField("both", "'\"");
  quoted.SetFieldValue("SAY", "\"x\"");
  EXPECT_EQ(quoted.GetCode(), "<a say='\"x\"' both=\"'\"\" />\r\n");
  const auto back = ReadXMLText(quoted.GetCode().substr(0, 15) + " />");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->FieldValue("say"), "\"x\"");

  Ttempdir dir;
  ASSERT_TRUE(root.SaveToFile(dir.path() / "f.xml"));
  const auto file = ReadXMLFile(dir.path() / "f.xml");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->GetCode(), root.GetCode());
  EXPECT_FALSE(root.SaveToFile(dir.path() / "missing" / "f.xml"));
}

TEST(Xml, NamelessElementWithAttributesIsWrittenAsItIsButNotMisread) {
  // A comment may stand between "<" and the first attribute, so the reader
  // makes a nameless element with attributes. Its written form puts a blank
  // there, which the reader skips before a name: it would take the attribute
  // for the element's name, and refuses the document at the "=" instead.
  const auto root = ReadXMLText("<<!---->t/>");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->Name(), "");
  ASSERT_EQ(root->FieldCount(), 1);
  EXPECT_EQ(root->Field(0)->Name, "t");
  EXPECT_EQ(root->GetCode(), "< t=\"\" />\r\n");
  EXPECT_EQ(ReadXMLText(root->GetCode()), nullptr);
  TXMLNode parent("a");
  parent.AddChild("")->AddField("n", "1");
  EXPECT_EQ(ReadXMLText(parent.GetCode()), nullptr);
  // Without attributes a nameless element reads back as written.
  TXMLNode nameless("");
  nameless.AddChild("");
  const auto back = ReadXMLText(nameless.GetCode());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetCode(), "<>\r\n < />\r\n</>\r\n");
}

TEST(Xml, ByteOrderMarksSelectTheEncoding) {
  // "<a n='É'/>" as UTF-8 and UTF-16 in both orders; without a mark the
  // bytes are code-page bytes (0xC9 is É in code page 1252).
  const std::string utf8 = "\xEF\xBB\xBF<a n='\xC3\x89'/>";
  std::string le = "\xFF\xFE", be = "\xFE\xFF";
  for (char16_t c : std::u16string(u"<a n='\u00C9'/>")) {
    le += static_cast<char>(c & 0xFF);
    le += static_cast<char>(c >> 8);
    be += static_cast<char>(c >> 8);
    be += static_cast<char>(c & 0xFF);
  }
  for (const std::string& bytes : {utf8, le, be, std::string("<a n='\xC9'/>")}) {
    const auto root = ReadXMLBytes(bytes);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->FieldValue("n"), "\xC9");
  }
}

TEST(Links, ArchiveLinksAndTheirParts) {
  struct {
    const char* link;
    bool archived;
  } cases[] = {{"a|b", true}, {"|ab", false}, {"ab|", false}, {"abc", false}, {"a||b", true}, {"|", false}};
  for (const auto& c : cases) EXPECT_EQ(LinkIsArchived(c.link), c.archived) << c.link;
  EXPECT_EQ(LinkArchiveKey("a||b"), "|b");
  EXPECT_EQ(LinkArchiveKey("  media.dat |  fonts/big.xml  "), "fonts/big.xml");
  GfxProgramFolder() = "/games/demo";
  EXPECT_EQ(LinkFilePath("  media.dat |  fonts/big.xml  "), "\\games\\demo\\media.dat");
  EXPECT_EQ(LinkFilePath("\\data\\font.xml"), "\\games\\demo\\data\\font.xml");
  EXPECT_EQ(LinkFilePath("C:/x.xml"), "\\games\\demo\\C:\\x.xml");  // absolute paths are not recognised
  EXPECT_EQ(MediaPath(LinkFilePath("/data/font.xml")), std::filesystem::path("/games/demo/data/font.xml"));
  EXPECT_EQ(LinkItemName(" /sprites/hero.png|key"), "sprites\\hero.png");
  GfxProgramFolder().clear();
}

TEST(Links, AliasesReplaceThePathAndUndefineKeepsTheRest) {
  TFileNameAliases& a = FileNameAliases();
  a.Define("fonts", "/elsewhere/fonts.dat");
  a.Define("zeta", "z");
  a.Define("alpha", "a");
  a.Define("FONTS", "/other/fonts.dat");
  EXPECT_EQ(a.FileName("Fonts"), "/other/fonts.dat");
  EXPECT_EQ(LinkFilePath("fonts|big.xml"), "/other/fonts.dat");
  a.Undefine("fonts");
  EXPECT_EQ(a.FileName("fonts"), "");
  EXPECT_EQ(a.FileName("zeta"), "z");
  EXPECT_EQ(a.FileName("alpha"), "a");
  a.Undefine("zeta");
  a.Undefine("alpha");
  EXPECT_EQ(a.Count(), 0);
}

TEST(Links, AttributeValueReaders) {
  EXPECT_TRUE(ParseBoolText("YES", false));
  EXPECT_FALSE(ParseBoolText("False", true));
  EXPECT_TRUE(ParseBoolText("1", true));  // not a word it knows: the default
  EXPECT_EQ(ParseIntText("0x1F", 0), 31);
  EXPECT_EQ(ParseIntText("$10", 0), 16);
  EXPECT_EQ(ParseIntText("-12", 0), -12);
  EXPECT_EQ(ParseIntText("12ab", 7), 7);
  EXPECT_EQ(ParseIntText("", 7), 7);
  EXPECT_FLOAT_EQ(ParseFloatText("2.5"), 2.5f);
  EXPECT_FLOAT_EQ(ParseFloatText("2,5"), 0.0f);
}

TEST(Links, MissingArchivesAndFilesFindNothing) {
  EXPECT_EQ(ReadXMLLink("fonts.dat|font.xml"), nullptr);
  EXPECT_EQ(ReadXMLLink("no such file.xml"), nullptr);
}

}  // namespace
}  // namespace vm
