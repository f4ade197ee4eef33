// Bitmap fonts: glyph rectangles of one image, pair kerning, colour tags
// inside texts, and the font list of a device.
#include <algorithm>
#include <cmath>

#include "gfx/gfx_local.h"
#include "gfx/catalogues.h"
#include "core/codepage.h"
#include "core/convert.h"

namespace vm {

namespace {

// Turns strings into glyph quads cut from one image, and measures and wraps text. Drawing,
// rectangles and extents all go through walktext, so they agree on what is a tag and what is a
// character. Tags work on a style stack that the output methods reset before and after use, and
// their names are looked up in the owning font list. That list loads fonts by name through Resolve
// and drops them when the device is destroyed, so do not keep font pointers or indices beyond
// that.
constexpr char fontsclass[] = "TGfxFonts";

// Walks a text as the fonts see it: a "<" that is not the last character
// and has a ">" somewhere after it opens a tag, whose name runs up to that
// ">"; every other character is handed on as its UTF-16 code unit. The
// engine's code pages map one byte to one code unit, so text positions and
// code-unit positions agree.
template <typename Ttag, typename Tchar>
void walktext(std::string_view text, Ttag&& ontag, Tchar&& onchar) {
  const std::u16string units = toutf16(text);
  const std::size_t n = std::min(units.size(), text.size());
  for (std::size_t p = 0; p < n; ++p) {
    // "a<b>c" gives the character a, the tag "b" and the character c. "a<b" has no closing ">" and
    // gives three characters.
    if (text[p] == '<' && p + 1 < n) {
      const std::size_t close = text.find('>', p + 1);
      if (close != std::string_view::npos && close < n) {
        ontag(text.substr(p + 1, close - p - 1));
        // The loop's own increment then steps past the ">".
        p = close;
        continue;
      }
    }
    onchar(static_cast<int>(units[p]));
  }
}

}  // namespace

// ---- kerning pairs --------------------------------------------------------------------------

TFontLetterGroups::TFontLetterGroups() : HashArray(65536, 0) {}

// Pairs with both codes below 256 live in a flat table at Code1 * 256 + Code2, so 65 and 86 go to
// slot 16726; other pairs go to the searched list. The shift is clamped to fit the table's signed
// bytes, and setting a pair again replaces its value. Negative codes are ignored.
void TFontLetterGroups::Spec(int Code1, int Code2, int AShift) {
  if (Code1 < 0 || Code2 < 0) return;
  const int shift = ClampInt(AShift, -128, 127);
  if (Code1 < 256 && Code2 < 256) {
    HashArray[static_cast<std::size_t>(Code1 * 256 + Code2)] = static_cast<std::int8_t>(shift);
    return;
  }
  int i = ExtArray.IndexOf(TPoint2px(Code1, Code2));
  if (i < 0) i = ExtArray.Insert(TPoint2px(Code1, Code2));
  ExtArray.Item(i)->Data = shift;
}

int TFontLetterGroups::GetShift(int Code1, int Code2) const {
  // The text walks start with -1 as the previous character, so the first glyph gets no shift
  // without a special case.
  if (Code1 < 0 || Code2 < 0) return 0;
  if (Code1 < 256 && Code2 < 256) return HashArray[static_cast<std::size_t>(Code1 * 256 + Code2)];
  auto& ext = const_cast<TPointList&>(ExtArray);
  const int i = ext.IndexOf(TPoint2px(Code1, Code2));
  return i < 0 ? 0 : static_cast<int>(ext.Item(i)->Data);
}

// Adds to the pairs already present, and a later entry for the same pair wins. The value is
// clamped at its full width before the cast, so a large one cannot wrap into a small shift.
void TFontLetterGroups::CopyFrom(const TPointList& Source) {
  auto& src = const_cast<TPointList&>(Source);
  for (int i = 0; i < src.Count(); ++i) {
    const TPointHolder* h = src.Item(i);
    Spec(h->Point.x, h->Point.y, static_cast<int>(std::clamp<std::intptr_t>(h->Data, -128, 127)));
  }
}

// ---- font -----------------------------------------------------------------------------------

TGfxFont::TGfxFont(TGfxFonts* AOwner) : FOwner(AOwner), Entries(65536) {}

bool TGfxFont::ParseLink(std::string_view Link) {
  const std::unique_ptr<TXMLNode> root = ReadXMLLink(Link);
  return root && ParseXML(*root);
}

bool TGfxFont::ParseXML(const TXMLNode& Root) {
  FontSize = TPoint2px(ParseIntText(Root.FieldValue("width"), 0), ParseIntText(Root.FieldValue("height"), 0));
  for (const auto& item : Root.Children()) {
    if (!sameic(item->Name(), "item")) continue;
    int code = ParseIntText(item->FieldValue("ascii"), -1);
    // "ascii" counts only from 0 to 255; outside that range "ucode" decides, and an item without a
    // usable code is skipped.
    if (code < 0 || code > 255) code = ParseIntText(item->FieldValue("ucode"), -1);
    if (code < 0 || code > 65535) continue;
    TFontEntry& e = Entries[static_cast<std::size_t>(code)];
    e.top = ParseIntText(item->FieldValue("top"), 0);
    e.x = ParseIntText(item->FieldValue("x"), 0);
    e.y = ParseIntText(item->FieldValue("y"), 0);
    e.width = ParseIntText(item->FieldValue("width"), 0);
    e.height = ParseIntText(item->FieldValue("height"), 0);
    e.leading = ParseIntText(item->FieldValue("leading"), 0);
    e.trailing = ParseIntText(item->FieldValue("trailing"), 0);
  }
  return true;
}

// The count goes up even when the stack is full and nothing is stored, so that each later pop
// still matches its own push. While the count is above StackSize, CurrentStyle returns null and
// Draw only advances by blanks.
void TGfxFont::PushStyle(const TColor2& Colors, std::uint32_t Style) {
  if (StyleCount < StackSize) StyleStack[static_cast<std::size_t>(StyleCount)] = Tstyle{Colors, Style};
  ++StyleCount;
}

void TGfxFont::PopStyle() {
  if (StyleCount > 0) --StyleCount;
}

// "/" returns to the style before. A name that is not found pushes nothing, so it needs no closing
// "/", but the tag itself is still not drawn.
void TGfxFont::ApplyTag(std::string_view Tag) {
  if (Tag == "/") {
    PopStyle();
  } else if (const TFontTag* t = FOwner != nullptr ? FOwner->FindTag(Tag) : nullptr) {
    PushStyle(t->Colors, t->Style);
  }
}

const TGfxFont::Tstyle* TGfxFont::CurrentStyle() const {
  return StyleCount >= 1 && StyleCount <= StackSize ? &StyleStack[static_cast<std::size_t>(StyleCount - 1)] : nullptr;
}

// Needs a style on the stack, so callers push one first; without it each character only moves the
// position on. A canvas is needed only when no event takes over the output.
void TGfxFont::Draw(const TPoint2& Pos, std::string_view Text, float Alpha, const TCustomTextEvent* Event, void* User) {
  if (FOwner == nullptr || FOwner->Images == nullptr || (FOwner->Canvas == nullptr && Event == nullptr)) return;
  TGfxImage* image = FOwner->Images->Items(ImageIndex);
  if (image == nullptr) return;
  // An alpha of 1.0 gives 255, and larger values stay at 255.
  const int a = ClampInt(roundint(double{Alpha} * 255.0), 0, 255);
  double x = Pos.x;
  int prev = -1;
  walktext(
      Text, [&](std::string_view tag) { ApplyTag(tag); },
      [&](int c) {
        // The index is a 16-bit code unit and the table has 65536 entries, so it needs no range
        // check.
        const TFontEntry& g = Entries[static_cast<std::size_t>(c)];
        const Tstyle* style = CurrentStyle();
        if (g.width < 1 || g.height < 1 || style == nullptr) {
          // prev is left alone, so the next glyph is kerned against the last one drawn, even
          // across a blank.
          x += double{Whitespace} * Scale;
          return;
        }
        // The shift is added without Scale, here as in TextRects and TextExtent. Change all three
        // together, or measured and drawn text drift apart.
        x += Kernings.GetShift(prev, c);
        prev = c;
        x += double(g.leading) * Scale;
        const double top = double{Pos.y} + double(g.top) * Scale;
        const double w = double(g.width) * Scale, h = double(g.height) * Scale;
        // Without a line height the glyph takes the top colour throughout.
        const float ftop = FontSize.y > 0 ? static_cast<float>(double(g.top) / FontSize.y) : 0.0f;
        // The gradient spans the line height, not the single glyph. With a line height of 20, a
        // glyph at top 5 with height 10 runs from 0.25 to 0.75 of the way between the two colours,
        // so neighbouring glyphs blend alike.
        const float fbottom = FontSize.y > 0 ? static_cast<float>(double(g.top + g.height) / FontSize.y) : 0.0f;
        const std::uint32_t ctop = ScaleAlpha(LerpColors(style->Colors[0], style->Colors[1], ftop), a);
        const std::uint32_t cbottom = ScaleAlpha(LerpColors(style->Colors[0], style->Colors[1], fbottom), a);
        const TColor4 colours{ctop, ctop, cbottom, cbottom};
        if (Event != nullptr) {
          const TRect src{g.x, g.y, g.x + g.width, g.y + g.height};
          // The event gets whole-pixel corners, while the canvas path below keeps the fractions.
          const TRect dest{roundint(x), roundint(top), roundint(x + w), roundint(top + h)};
          (*Event)(*this, image, src, dest, colours, User);
        } else {
          FOwner->Canvas->UseImagePx(image,
                                     MakeQuadBounds(static_cast<float>(g.x), static_cast<float>(g.y),
                                                    static_cast<float>(g.width), static_cast<float>(g.height)),
                                     0);
          FOwner->Canvas->TexMap(MakeQuadBounds(static_cast<float>(x), static_cast<float>(top), static_cast<float>(w),
                                                static_cast<float>(h)),
                                 colours, beNormal);
        }
        // The leading was added before the glyph, the rest follows here: width 10, trailing 1 and
        // Kerning 2 at Scale 2 move x on by 26.
        x += (double(g.width) + g.trailing + Kerning) * Scale;
      });
}

void TGfxFont::TextOut(const TPoint2& Pos, std::string_view Text, const TColor2& Colors, float Alpha) {
  StyleCount = 0;
  // The base style for untagged text. Resetting the count on both sides keeps unclosed tags from
  // reaching the next call.
  PushStyle(Colors, 0);
  Draw(Pos, Text, Alpha);
  StyleCount = 0;
}

void TGfxFont::CustomOut(const TPoint2& Pos, std::string_view Text, const TColor2& Colors, float Alpha,
                         const TCustomTextEvent& Event, void* User) {
  StyleCount = 0;
  PushStyle(Colors, 0);
  Draw(Pos, Text, Alpha, &Event, User);
  StyleCount = 0;
}

void TGfxFont::TextMid(const TPoint2px& Pos, std::string_view Text, const TColor2& Colors, float Alpha) {
  TextMidF(ToPoint2(Pos), Text, Colors, Alpha);
}

// Centres across only, with Pos.y as the top: a text 100 wide at x 200 starts at 150.
void TGfxFont::TextMidH(const TPoint2px& Pos, std::string_view Text, const TColor2& Colors, float Alpha) {
  const TPoint2 e = TextExtent(Text);
  TextOut(MakePoint2(static_cast<float>(Pos.x - roundint(e.x / 2.0)), static_cast<float>(Pos.y)), Text, Colors, Alpha);
}

// Only the half extent is rounded, so a fraction in Pos survives.
void TGfxFont::TextMidF(const TPoint2& Pos, std::string_view Text, const TColor2& Colors, float Alpha) {
  const TPoint2 e = TextExtent(Text);
  TextOut(MakePoint2(static_cast<float>(Pos.x - roundint(e.x / 2.0)), static_cast<float>(Pos.y - roundint(e.y / 2.0))),
          Text, Colors, Alpha);
}

// Rounds nothing, so an odd extent can put the text on half pixels.
void TGfxFont::TextMidFF(const TPoint2& Pos, std::string_view Text, const TColor2& Colors, float Alpha) {
  const TPoint2 e = TextExtent(Text);
  TextOut(MakePoint2(Pos.x - e.x / 2, Pos.y - e.y / 2), Text, Colors, Alpha);
}

// Adds one rectangle per character, blanks included and tags left out, measured from x 0. List is
// appended to, not cleared.
void TGfxFont::TextRects(std::string_view Text, TRectList& List) {
  StyleCount = 0;
  PushStyle(TColor2{}, 0);  // a style to walk with; nothing is drawn
  const int bottom = roundint(double(FontSize.y) * Scale);
  double x = 0;
  int prev = -1;
  walktext(
      Text, [&](std::string_view tag) { ApplyTag(tag); },
      [&](int c) {
        const TFontEntry& g = Entries[static_cast<std::size_t>(c)];
        if (g.width < 1 || g.height < 1 || CurrentStyle() == nullptr) {
          List.Add(TRect{roundint(x), 0, roundint(x + double{Whitespace} * Scale), bottom});
          x += double{Whitespace} * Scale;
          return;
        }
        x += Kernings.GetShift(prev, c);
        prev = c;
        x += double(g.leading) * Scale;
        // The right edge leaves out Kerning and gets one extra pixel: at x 0, width 10 and
        // trailing 1 at Scale 1 end at 12.
        List.Add(TRect{roundint(x), 0, roundint(x + (double(g.width) + g.trailing) * Scale) + 1, bottom});
        x += (double(g.width) + g.trailing + Kerning) * Scale;
      });
  StyleCount = 0;
}

void TGfxFont::TextRect(const TPoint2& Pos, const TPoint2& Size, const TPoint2& Paragraph, std::string_view Text,
                        const TColor2& Colors, float Alpha) {
  if (FOwner == nullptr || FOwner->Canvas == nullptr) return;
  double snap = double{FOwner->Canvas->ExternalScale()} / FOwner->Canvas->DeviceScale();
  // Keeps the ratio only when it is a whole number or barely above one: 2.01 stays, 1.5 becomes 1,
  // which turns the snapping off.
  if (snap - std::floor(snap) >= 0.025) snap = 1;
  // Words with their paragraph numbers.
  struct Tword {
    std::string_view text;
    int para;
  };
  std::vector<Tword> words;
  auto isdiv = [&](char c) { return c == ' ' || DivSet.find(c) != std::string::npos; };
  auto ispara = [&](char c) { return ParaSet.find(c) != std::string::npos; };
  int para = 0;
  for (std::size_t p = 0; p < Text.size();) {
    if (isdiv(Text[p])) {
      ++p;
    } else if (ispara(Text[p])) {
      // Several paragraph marks in a row raise the number several times, but the layout only
      // compares numbers, so empty paragraphs add no extra space.
      ++para;
      ++p;
    } else {
      const std::size_t start = p;
      while (p < Text.size() && !isdiv(Text[p]) && !ispara(Text[p])) ++p;
      // The words are views into Text, not copies. Dividers are dropped, so a tag name that
      // contains one would be torn apart here.
      words.push_back(Tword{Text.substr(start, p - start), para});
    }
  }
  StyleCount = 0;
  PushStyle(Colors, 0);
  const double space = double{Whitespace} * Scale;
  double x = Pos.x, y = Pos.y;
  std::size_t start = 0;
  // No word has paragraph -1, so the first pass always takes the branch that opens a paragraph.
  int curpara = -1;
  bool firstpara = true;
  while (start < words.size()) {
    // Only the first line of a paragraph starts at an indent, and its room shrinks by that much.
    const double avail = double{Size.x} - (x - Pos.x);
    double sum = 0, spaces = 0, fitted = 0;
    std::size_t i = start;
    // Gathers until one word too many is in, either because the room is used up or because it
    // opens the next paragraph. With room 100, spaces of 5 and words of 40, 30 and 50, the loop
    // stops after the third with fitted at 70, and n becomes 2.
    while (i < words.size() && sum + spaces < avail && (i == start || words[i - 1].para == curpara)) {
      fitted = sum;
      sum += TextWidth(words[i].text);
      spaces += space;
      ++i;
    }
    std::ptrdiff_t n = static_cast<std::ptrdiff_t>(i - start) - 1;
    bool allincur = true;
    for (std::size_t k = start; k < i; ++k) allincur = allincur && words[k].para == curpara;
    // The text ran out before the room did, so there is no surplus word to give back and the last
    // one counts too.
    if (i == words.size() && sum + spaces < avail && allincur) {
      n = static_cast<std::ptrdiff_t>(i - start);
      fitted = sum;
    }
    // Nothing fits yet, usually because the next word belongs to a new paragraph. This moves to
    // its start and tries again with curpara set, so the same word cannot come back here for that
    // reason.
    if (n <= 0) {
      if (words[start].para == curpara) break;  // a word wider than the room ends the text
      x = double{Pos.x} + Paragraph.x;
      y = firstpara ? double{Pos.y} : y + Paragraph.y;
      firstpara = false;
      curpara = words[start].para;
      continue;
    }
    const std::size_t next = start + static_cast<std::size_t>(n);
    const bool lastofpara = next >= words.size() || words[next].para != curpara;
    // Full lines are justified: with room 100 and two words totalling 70, the gap is 30. The last
    // line of a paragraph keeps the normal space, and a lone word needs no gap.
    const double gap = lastofpara ? space : (n > 1 ? (avail - fitted) / static_cast<double>(n - 1) : 0);
    double offset = 0, lineheight = 0;
    for (std::size_t k = start; k < next; ++k) {
      TPoint2 at;
      if (snap > 1)
        at = MakePoint2(static_cast<float>(roundint((x + offset) / snap) * snap),
                        static_cast<float>(roundint(y / snap) * snap));
      else
        at = MakePoint2(static_cast<float>(x + roundint(offset)), static_cast<float>(y));
      // The style stack is not reset between words, so a tag in one word colours the following
      // ones until it is closed.
      Draw(at, words[k].text, Alpha);
      const TPoint2 e = TextExtent(words[k].text);
      offset += double{e.x} + gap;
      lineheight = std::max(lineheight, double{e.y});
    }
    x = Pos.x;
    y += lineheight + Linespace;
    start = next;
  }
  StyleCount = 0;
}

// Measures a single line, skipping tags. The height is the scaled line height, even for an empty
// text.
TPoint2 TGfxFont::TextExtent(std::string_view Text) const {
  double w = 0, last = 0;
  int prev = -1;
  walktext(
      Text, [](std::string_view) {},
      [&](int c) {
        const TFontEntry& g = Entries[static_cast<std::size_t>(c)];
        if (g.width < 1 || g.height < 1) {
          w += double{Whitespace} * Scale;
          return;
        }
        w += Kernings.GetShift(prev, c);
        w += (double(g.width) + g.leading + g.trailing + Kerning) * Scale;
        prev = c;
        // Each glyph adds Kerning behind it, and the last one's is taken off at the end: two
        // glyphs of width 10 with Kerning 2 at Scale 1 measure 22.
        last = double{Kerning} * Scale;
      });
  return TPoint2{static_cast<float>(w - last), static_cast<float>(double(FontSize.y) * Scale)};
}

int TGfxFont::TexWidth(std::string_view Text) const { return roundint(TextWidth(Text)); }
int TGfxFont::TexHeight(std::string_view Text) const { return roundint(TextHeight(Text)); }

// Counts past StackSize without storing, like PushStyle, so nested saves and restores stay paired.
// The kerning pairs are not part of the saved state.
void TGfxFont::SaveState() {
  if (StateCount < StackSize)
    StateStack[static_cast<std::size_t>(StateCount)] =
        Tstate{ImageIndex, FontSize, DivSet, ParaSet, Scale, Kerning, Whitespace, Linespace};
  ++StateCount;
}

void TGfxFont::RestoreState() {
  if (StateCount <= 0) return;
  --StateCount;
  if (StateCount >= StackSize) return;  // matches a save that was not stored
  const Tstate& s = StateStack[static_cast<std::size_t>(StateCount)];
  ImageIndex = s.ImageIndex;
  FontSize = s.FontSize;
  DivSet = s.DivSet;
  ParaSet = s.ParaSet;
  Scale = s.Scale;
  Kerning = s.Kerning;
  Whitespace = s.Whitespace;
  Linespace = s.Linespace;
}

// ---- font list ------------------------------------------------------------------------------

TGfxFonts::TGfxFonts() {
  // The handler captures this, so the subscription must not outlive the list. Priority -1 runs it
  // ahead of subscribers with 0 or more.
  DeviceDestroyEvents().Subscribe(
      fontsclass, [this](void*, void*, bool&) { RemoveAll(); }, -1);
}

TGfxFonts::~TGfxFonts() {
  EventProviders().Unsubscribe(fontsclass);
  RemoveAll();
}

// Adds the font only after its image and description have both loaded, so a failure leaves the
// list as it was. The name is not set here; Resolve does that.
int TGfxFonts::Insert(std::string_view DescLink, std::string_view ImageName) {
  if (Images == nullptr) return -1;
  const int image = Images->Resolve(ImageName);
  if (image < 0) return -1;
  auto font = std::make_unique<TGfxFont>(this);
  if (!font->ParseLink(DescLink)) return -1;
  font->ImageIndex = image;
  Fonts.push_back(std::move(font));
  return Count() - 1;
}

// The fonts behind the removed one move down, so their indices change.
void TGfxFonts::RemoveFont(int Index) {
  if (Index >= 0 && Index < Count()) Fonts.erase(Fonts.begin() + Index);
}

void TGfxFonts::RemoveAll() {
  while (!Fonts.empty()) Fonts.pop_back();
}

int TGfxFonts::IndexOf(std::string_view AFontName) const {
  for (std::size_t i = 0; i < Fonts.size(); ++i)
    if (sameic(Fonts[i]->Name, AFontName)) return static_cast<int>(i);
  return -1;
}

// Finds loaded fonts only and returns null for others; Resolve is the call that loads.
TGfxFont* TGfxFonts::Font(std::string_view Name) const { return Items(IndexOf(Name)); }

TGfxFont* TGfxFonts::Items(int Index) const {
  return Index >= 0 && Index < Count() ? Fonts[static_cast<std::size_t>(Index)].get() : nullptr;
}

// Returns the index of a loaded font or loads it from the catalogue. OnItemFail gets an empty link
// when the catalogue has no such font, and the real link when loading failed.
int TGfxFonts::Resolve(std::string_view FontName) {
  const int i = IndexOf(FontName);
  if (i >= 0) return i;
  const TFontDesc* found = FontGroups().FindFont(FontName);
  if (found == nullptr) {
    if (OnItemFail) OnItemFail(this, std::string(FontName), std::string());
    return -1;
  }
  const TFontDesc desc = *found;  // the events may change the catalogue
  const std::string& link = desc.DataLink;
  if (OnItemLoad) OnItemLoad(this, std::string(FontName), link);
  const int index = Insert(link, desc.ImageName);
  if (index < 0) {
    if (OnItemFail) OnItemFail(this, std::string(FontName), link);
    return -1;
  }
  TGfxFont& font = *Fonts[static_cast<std::size_t>(index)];
  // Later lookups go by this name; without it Resolve would load another copy on each call.
  font.Name = desc.FontName;
  font.Kerning = desc.Kerning;
  font.Whitespace = desc.Whitespace;
  font.Linespace = desc.Linespace;
  font.Kernings.CopyFrom(desc.LetterShifts);
  return index;
}

void TGfxFonts::InsertTag(std::string_view Name, const TColor2& Colors, std::uint32_t Style) {
  Tags.push_back(TFontTag{std::string(Name), Colors, Style});
  TagsDirty = true;
}

void TGfxFonts::RemoveTag(std::string_view Name) {
  const TFontTag* t = FindTag(Name);
  if (t == nullptr) return;
  // t points into Tags, so its distance from the start is the index to erase.
  Tags.erase(Tags.begin() + (t - Tags.data()));
  TagsDirty = true;
}

void TGfxFonts::RemoveTags() {
  Tags.clear();
  TagsDirty = false;
}

// Sorts only when tags have changed, so adding many costs one sort at the next lookup. The result
// points into Tags and is good only until the tags change.
const TFontTag* TGfxFonts::FindTag(std::string_view Name) {
  if (TagsDirty) {
    // Stable, so tags with equal names keep the order they were added in.
    std::stable_sort(Tags.begin(), Tags.end(),
                     [](const TFontTag& a, const TFontTag& b) { return lessic(a.Name, b.Name); });
    TagsDirty = false;
  }
  const int i = searchbyname(Tags, Name, [](const TFontTag& t) -> const std::string& { return t.Name; });
  return i < 0 ? nullptr : &Tags[static_cast<std::size_t>(i)];
}

}  // namespace vm
