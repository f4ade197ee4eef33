// Fuzz target: the image and font catalogues. The first line is the
// catalogue option, the rest up to four XML files (1.xml to 4.xml, cut at
// form feeds) in the program folder, which may name each other and
// themselves as resources. 1.xml is read as an image and as a font
// catalogue: the groups have names, distinct without regard to case, and
// hold the elements they count; every element is found by its name within
// its group and, unless another option excludes its group, in the
// catalogue; the option never lets a group of another option answer;
// kerning pairs have codes and a shift; and reading the same catalogue again
// merges into the same groups, each element once more. The folder's files,
// read all, hold together the same way.
#include <fstream>
#include <string>
#include <string_view>

#include "core/convert.h"
#include "fuzzing.h"
#include "gfx/catalogues.h"

using namespace vm;

namespace {

constexpr int files = 4;

// The documents cut at form feeds into 1.xml, 2.xml ...; the files of an
// earlier input that this one does not write are gone.
void writefiles(std::string_view documents) {
  bool more = true;
  for (int n = 1; n <= files; ++n) {
    const std::filesystem::path file = fuzz::tempfolder() / (std::to_string(n) + ".xml");
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    if (!more) continue;
    const std::size_t cut = documents.find('\f');
    const std::string_view doc = documents.substr(0, cut);
    std::ofstream(file, std::ios::binary).write(doc.data(), static_cast<std::streamsize>(doc.size()));
    more = cut != std::string_view::npos;
    if (more) documents.remove_prefix(cut + 1);
  }
}

bool searched(std::string_view catalogue, std::string_view group) {
  return catalogue.empty() || group.empty() || sameic(catalogue, group);
}

// The group of a catalogue that holds the element, or nullptr.
template <class Groups, class Element>
auto holder(const Groups& all, const Element* e) {
  for (int i = 0; i < all.Count(); ++i) {
    auto* group = all.Item(i);
    for (int j = 0; j < group->Count(); ++j)
      if (group->Item(j) == e) return group;
  }
  return decltype(all.Item(0))(nullptr);
}

void checkimages(TImageGroups& all) {
  int total = 0;
  fuzz::check(all.Item(-1) == nullptr && all.Item(all.Count()) == nullptr);
  for (int i = 0; i < all.Count(); ++i) {
    TImageGroup* group = all.Item(i);
    fuzz::check(!group->Name.empty() && all.IndexOf(group->Name) == i && all.Group(group->Name) == group);
    fuzz::check(group->Item(-1) == nullptr && group->Item(group->Count()) == nullptr);
    total += group->Count();
    for (int j = 0; j < group->Count(); ++j) {
      const TImageDesc* d = group->Item(j);
      const TImageDesc* first = group->Find(d->Name);
      fuzz::check(first != nullptr && sameic(first->Name, d->Name));
      const TImageDesc* found = all.Find(d->Name);
      if (searched(all.Option, group->Option)) fuzz::check(found != nullptr);
      if (found != nullptr) {
        const TImageGroup* owner = holder(all, found);
        fuzz::check(owner != nullptr && sameic(found->Name, d->Name) && searched(all.Option, owner->Option));
      }
    }
  }
  fuzz::check(all.TotalElements() == total);
}

void checkfonts(TFontGroups& all) {
  int total = 0;
  fuzz::check(all.Item(-1) == nullptr && all.Item(all.Count()) == nullptr);
  for (int i = 0; i < all.Count(); ++i) {
    TFontGroup* group = all.Item(i);
    fuzz::check(!group->Name.empty() && all.IndexOf(group->Name) == i && all.Group(group->Name) == group);
    fuzz::check(group->Item(-1) == nullptr && group->Item(group->Count()) == nullptr);
    total += group->Count();
    for (int j = 0; j < group->Count(); ++j) {
      TFontDesc* d = group->Item(j);
      const TFontDesc* first = group->Find(d->FontName);
      fuzz::check(first != nullptr && sameic(first->FontName, d->FontName));
      const TFontDesc* found = all.FindFont(d->FontName);
      if (searched(all.Option, group->Option)) fuzz::check(found != nullptr);
      if (found != nullptr) {
        const TFontGroup* owner = holder(all, found);
        fuzz::check(owner != nullptr && sameic(found->FontName, d->FontName) && searched(all.Option, owner->Option));
      }
      for (int k = 0; k < d->LetterShifts.Count(); ++k) {
        const TPointHolder* pair = d->LetterShifts.Item(k);
        fuzz::check(pair->Point.x >= 0 && pair->Point.y >= 0 && pair->Data != 0);
      }
    }
  }
  fuzz::check(all.TotalElements() == total);
}

// Read again, a catalogue merges into the groups it made: each element once
// more, no new group.
template <class Groups>
void checkmerge(Groups& all, std::string_view link) {
  const int groups = all.Count(), total = all.TotalElements();
  all.ParseLink(link);
  fuzz::check(all.Count() == groups && all.TotalElements() == 2 * total);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    GfxProgramFolder() = fuzz::tempfolder();
    return true;
  }();
  (void)ready;
  fuzz::Tinput in(data, size);
  const std::string option(in.part());
  writefiles(in.rest());

  TImageGroups images;
  images.Option = option;
  images.ParseLink("1.xml");
  checkimages(images);
  checkmerge(images, "1.xml");
  checkimages(images);

  TFontGroups fonts;
  fonts.Option = option;
  fonts.ParseLink("1.xml");
  checkfonts(fonts);
  checkmerge(fonts, "1.xml");
  checkfonts(fonts);

  TImageGroups folderimages;
  folderimages.ParseFolder("");
  checkimages(folderimages);
  TFontGroups folderfonts;
  folderfonts.ParseFolder("");
  checkfonts(folderfonts);
  return 0;
}
