// The framework objects the renderers draw through, for their tests: an
// image list, render targets and a canvas installed in g, pictures made in
// memory (filled with one colour) and registered in the image table, and a
// draw log that names the texture of every quad.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gfx/gfx.h"
#include "gfx/recordingprovider.h"
#include "support/enginefixture.h"
#include "sys/imagelist.h"

namespace vm {

struct Rroom;
struct Rroomchar;
struct Rroomobj;

// The framework's image list as the image table uses it (the program's
// host has its own).
class Tframeworkimagelist : public Timagelist {
 public:
  explicit Tframeworkimagelist(TGfxImages& list) : images(list) {}
  int addfromfile(const std::filesystem::path& file, const std::string& key, bool mipmapping) override {
    return images.AddFromFile(file, key, mipmapping);
  }
  int texturewidthsum(int id) override;
  int textureheightsum(int id) override;
  void remove(int id) override { images.Remove(id); }
  TGfxImages& images;
};

class Trenderobjects {
 public:
  // Installs the objects (and the canvas, not owned) in g; the destructor
  // takes them out again.
  explicit Trenderobjects(TGfxCanvas* canvas);
  ~Trenderobjects();
  Trenderobjects(const Trenderobjects&) = delete;
  Trenderobjects& operator=(const Trenderobjects&) = delete;

  // A framework image of one colour, its index.
  int image(const std::string& name, int width, int height, std::uint32_t colour = 0xFFFFFFFFu);
  // The same registered in the image table under key; its slot.
  int picture(const std::string& key, int width, int height, std::uint32_t colour = 0xFFFFFFFFu);
  // The frame's targets: scene and interface pairs and the transition
  // snapshot, size x size.
  void maketargets(int size);
  std::string nameof(const TGfxCustomTexture* texture) const;

  TGfxImages images;
  TGfxRenderTargets targets;
  std::map<const TGfxCustomTexture*, std::string> names;
};

// Room 1, "hall", in white light, the only room and the one shown.
Rroom& hallroom();
// Room object `slot` of room 1 at (x, y), of a definition of its own whose
// first frame shows a picture w x h of one colour ("roo_o<slot>").
Rroomobj& roomobject(Trenderobjects& objects, int slot, float x, float y, int w, int h,
                     std::uint32_t colour = 0xFFFFFFFFu);
// Room character `slot` in the hall at (x, y), of a definition of its own
// whose states 1 and 2 (the other way, for mirrors) show a picture w x h of
// one colour ("cha<slot>_c<slot>") with its middle at the feet (w / 2, h).
Rroomchar& roomcharacter(Trenderobjects& objects, int slot, float x, float y, int w = 20, int h = 40,
                         std::uint32_t colour = 0xFFFFFFFFu);

// One primitive as drawn: the texture's name ("fill" for an untextured
// shape), the bounding box, the first corner's colour and the blend; for a
// textured quad the clip it was drawn with.
struct Tdrawn {
  std::string what;
  float x = 0, y = 0, w = 0, h = 0;
  std::uint32_t colour = 0;
  TBlendingEffect effect = beUnknown;
  TPoint4 quad{};
  TRect clip{};
};

// The recording canvas that also keeps a draw log.
class Tlogcanvas : public recording::TRecordingCanvas {
 public:
  void UseTexture(TGfxCustomTexture* Texture, const TPoint4& Mapping) override;
  void TexMap(const TPoint4& Points, const TColor4& Colors, TBlendingEffect Effect) override;
  using TRecordingCanvas::Line;
  // Logged as "line", from (x, y) by (w, h), which may be negative.
  void Line(const TPoint2& Src, const TPoint2& Dest, std::uint32_t Color1, std::uint32_t Color2) override;
  void DrawIndexedTriangles(const TPoint2* Vertices, const std::uint32_t* Colors, const int* Indices, int NoVertices,
                            int NoTriangles, TBlendingEffect Effect) override;
  // The entries that are not of the named textures (nor fills when "fill" is named).
  std::vector<Tdrawn> only(std::initializer_list<std::string> what) const;

  const Trenderobjects* objects = nullptr;
  std::vector<Tdrawn> drawn;
  TPoint4 mapping{};  // of the last texture chosen, in 0..1 units

 private:
  TGfxCustomTexture* current = nullptr;
};

// A test on the engine fixture with the recording provider started, a
// fresh state in game (640 x 480, the room shown), a log canvas and the
// frame's targets (1024 square); all put back at the end.
class Trecordedrender : public Tenginetest {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::vector<std::string> order() const;  // the names drawn
  // Each primitive as "name x,y wxh colour" (colour in 8 hex digits).
  std::vector<std::string> described() const;
  static std::string box(const Tdrawn& d);
  // Game font `number`: every character `advance` pixels wide and `height`
  // high, its glyphs drawn from an image named `image`.
  void gamefont(int number, const std::string& image, int advance, int height);
  // The draws of one name grouped into rows: each row's top and its count.
  std::vector<std::pair<int, int>> rows(const std::string& what) const;

  std::unique_ptr<Tlogcanvas> canvas;
  std::unique_ptr<Trenderobjects> objects;
};

// A noise picture is made of 513 x 513 points, column by column, each one
// number 0..254 of the game's random sequence (colour noise three: blue,
// green, red); the last point of each column and the last column lie
// outside the 512 x 512 texture. Texels and the point each shows:
struct Tnoiseprobe {
  int x, y, point;
};
inline constexpr int noisepoints = 263169;  // 513 x 513
inline constexpr Tnoiseprobe noiseprobes[] = {{0, 0, 0},   {0, 1, 1},          {0, 511, 511},    {1, 0, 513},
                                              {1, 1, 514}, {200, 300, 102900}, {511, 0, 262143}, {511, 511, 262654}};
// The next count numbers of the game's random sequence, each 0..254.
std::vector<int> randomnumbers(int count);
// The texel of noise point `point` from the numbers, those of the picture
// starting at numbers[first].
std::uint32_t noisetexel(const std::vector<int>& numbers, int first, int point, bool colour);

}  // namespace vm
