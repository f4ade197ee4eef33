// The image and font catalogues: XML description files that tell the image
// list and the font list where a resource asked for by name lives and how
// to set it up. Groups carry an option ("1024x768", "small"...): with the
// catalogue's option set, only groups without an option or with the same
// option are searched.
//
// Image catalogue:
//   <images>
//     <image-group name="ui" option="small">
//       <image name="button" link="gfx.asvf|button">
//         <format type="A8R8G8B8" mipmapping="no" />
//         <pattern width="32" height="32" count="4" viewx="32" viewy="32" />
//       </image>
//     </image-group>
//     <resource source="more-images.xml" />
//   </images>
// Font catalogue:
//   <fonts>
//     <font-group name="text">
//       <font name="small" link="fonts\small.xml" image="smallfont">
//         <attrib kerning="-1" whitespace="5" linespace="2" />
//         <letters><delta ascii="AV" value="-2" /><delta code1="84" code2="111" value="-1" /></letters>
//       </font>
//     </font-group>
//   </fonts>
// Names compare without regard to ASCII case. A "resource" element reads
// another catalogue at its place; one whose file is already being read,
// however the link spells it, is skipped, so a catalogue that includes
// itself ends; nesting and the documents of one read are bounded.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/gfx.h"

namespace vm {

struct TImageDesc {
  std::string Name;
  TGfxPixelFormat Format = apf_Unknown;
  bool MipMapping = false;
  TPoint2px PatternSize;
  int PatternCount = 0;  // 0: the loaded image keeps its own
  TPoint2px VisibleSize;
  std::string MediaLink;
};

class TImageGroup {
 public:
  explicit TImageGroup(std::string AName = {}) : Name(std::move(AName)) {}
  std::string Name, Option;
  TImageDesc* Item(int Index);  // nullptr out of range; valid until the next change
  int Count() const { return static_cast<int>(Elements.size()); }
  TImageDesc* Find(std::string_view AName);
  // An "image-group" element: its name and option, and its images appended.
  void ParseXML(const TXMLNode& Node);

 private:
  std::vector<TImageDesc> Elements;
};

// The catalogues being read, outermost first, each by its file, and how
// many documents the outermost read has read so far.
struct TCatalogueReading {
  std::vector<std::string> Files;
  int Documents = 0;
};

class TImageGroups {
 public:
  std::string Option;
  TImageGroup* Item(int Index) const;  // nullptr out of range
  TImageGroup* Group(std::string_view AName) const;
  int IndexOf(std::string_view AName) const;
  int Count() const { return static_cast<int>(Groups.size()); }
  int TotalElements() const;
  void Clear() { Groups.clear(); }
  TImageDesc* Find(std::string_view AName);
  // A catalogue by media link; a missing or unreadable one changes nothing.
  void ParseLink(std::string_view Link);
  // Every "*.xml" file of the folder the link names.
  void ParseFolder(std::string_view Link);

 private:
  void ParseRoot(const TXMLNode& Root);
  std::vector<std::unique_ptr<TImageGroup>> Groups;
  TCatalogueReading Reading;
};
TImageGroups& ImageGroups();

class TFontDesc {
 public:
  std::string FontName, ImageName, DataLink;
  float Kerning = 0, Whitespace = 0, Linespace = 0;
  TPointList LetterShifts;  // (code 1, code 2), the shift as data
  void ParseXMLNode(const TXMLNode& Node);  // one "font" element
};

class TFontGroup {
 public:
  explicit TFontGroup(std::string AName = {}) : Name(std::move(AName)) {}
  std::string Name, Option;
  TFontDesc* Item(int Index) const;
  int Count() const { return static_cast<int>(Elements.size()); }
  TFontDesc* Find(std::string_view AFontName) const;
  void ParseXMLNode(const TXMLNode& Node);  // one "font-group" element
  void Clear() { Elements.clear(); }

 private:
  std::vector<std::unique_ptr<TFontDesc>> Elements;
};

class TFontGroups {
 public:
  std::string Option;
  TFontGroup* Item(int Index) const;
  TFontGroup* Group(std::string_view AName) const;
  int IndexOf(std::string_view AGroupName) const;
  int Count() const { return static_cast<int>(Groups.size()); }
  int TotalElements() const;
  void Clear() { Groups.clear(); }
  TFontDesc* FindFont(std::string_view AFontName) const;
  void ParseLink(std::string_view Link);
  void ParseFolder(std::string_view Link);

 private:
  void ParseRoot(const TXMLNode& Root);
  std::vector<std::unique_ptr<TFontGroup>> Groups;
  TCatalogueReading Reading;
};
TFontGroups& FontGroups();

}  // namespace vm
