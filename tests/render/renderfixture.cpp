/*
 * Sets up a small game in the globals and records what the renderers draw, so that tests can check
 * names, places and colours without a screen. Trenderobjects owns the images and targets,
 * publishes them through g and remembers a name for each texture it makes. Tlogcanvas asks it for
 * that name at each textured quad and appends a Tdrawn entry before passing the call on to the
 * recording canvas. Trecordedrender ties the two together and turns the log into lists that are
 * easy to compare, while the free functions fill in a room, its objects and characters.
 */
#include "render/renderfixture.h"

#include <algorithm>
#include <cstdio>

#include "core/clock.h"
#include "state/globals.h"
#include "render/render_local.h"
#include "state/lookups.h"
#include "support/ingame.h"
#include "support/memoryimage.h"

namespace vm {

// An id without an image gives 0, since the loop condition tests the pointer before each use.
int Tframeworkimagelist::texturewidthsum(int id) {
  const TGfxImage* image = images.Items(id);
  int sum = 0;
  for (int k = 0; image != nullptr && k < image->TextureCount(); ++k) sum += image->Texture(k)->Width();
  return sum;
}

int Tframeworkimagelist::textureheightsum(int id) {
  const TGfxImage* image = images.Items(id);
  int sum = 0;
  for (int k = 0; image != nullptr && k < image->TextureCount(); ++k) sum += image->Texture(k)->Height();
  return sum;
}

// The globals get plain pointers to the canvas and to this object's own lists, so it must stay in
// place while anything renders, and the canvas must outlive that use.
Trenderobjects::Trenderobjects(TGfxCanvas* canvas) {
  g.rendercanvas = canvas;
  g.imagelist = &images;
  g.rendertargets = &targets;
}

// Clears the pointers whoever set them last, so two of these must not overlap.
Trenderobjects::~Trenderobjects() {
  g.rendercanvas = nullptr;
  g.imagelist = nullptr;
  g.rendertargets = nullptr;
}

int Trenderobjects::image(const std::string& name, int width, int height, std::uint32_t colour) {
  auto img = memoryimage(name, width, height, [colour](int, int) { return colour; });
  TGfxLockableTexture* texture = img->Texture(0);
  if (texture == nullptr) return -1;
  // Keyed by the texture's address, which stays the same when the image moves into the list below.
  names[texture] = name;
  return images.Include(std::move(img));
}

// The key serves as both the image's name and its registered name, so the log shows a picture
// under the key the renderers look up.
int Trenderobjects::picture(const std::string& key, int width, int height, std::uint32_t colour) {
  return registerimage(image(key, width, height, colour), key, width, height);
}

// Meant for one call on an empty list: the names go to slots 0 to 4 in the order of the Add calls,
// scene 0 and 1, interface 2 and 3, transition 4. Changing that order means changing kinds as
// well.
void Trenderobjects::maketargets(int size) {
  g.scenetarget = targets.Add(2, size, size, apf_A8R8G8B8, false, true, 0);
  g.uitarget = targets.Add(2, size, size, apf_A8R8G8B8, false, true, 0);
  g.transitiontarget = targets.Add(1, size, size, apf_A8R8G8B8, false, true, 0);
  const char* kinds[] = {"scene0", "scene1", "ui0", "ui1", "transition"};
  for (int k = 0; k < 5; ++k) names[targets.Texture(k)] = kinds[k];
}

std::string Trenderobjects::nameof(const TGfxCustomTexture* texture) const {
  const auto it = names.find(texture);
  if (it != names.end()) return it->second;
  // Images loaded from files: the name they were added under.
  for (int i = 0; i < images.ItemCount(); ++i) {
    // Only an image's first texture is compared, so a later one of a split image comes out as "?".
    const TGfxImage* image = images.Items(i);
    if (image != nullptr && image->TextureCount() > 0 && image->Texture(0) == texture) return image->Name;
  }
  return "?";
}

namespace {

// Reduces the vertices to the upright box around them, so a rotated or mirrored shape still has a
// width and height of 0 or more. n must be at least 1, because v[0] starts the search. The exact
// corners are kept only for four vertices.
Tdrawn box(std::string what, const TPoint2* v, int n, std::uint32_t colour, TBlendingEffect effect) {
  float x1 = v[0].x, y1 = v[0].y, x2 = v[0].x, y2 = v[0].y;
  for (int k = 1; k < n; ++k) {
    x1 = std::min(x1, v[k].x), y1 = std::min(y1, v[k].y);
    x2 = std::max(x2, v[k].x), y2 = std::max(y2, v[k].y);
  }
  Tdrawn d{std::move(what), x1, y1, x2 - x1, y2 - y1, colour, effect, {}, {}};
  if (n == 4) d.quad = {v[0], v[1], v[2], v[3]};
  return d;
}

}  // namespace

// Draws nothing itself: the texture is kept because TexMap is not told which one it uses.
void Tlogcanvas::UseTexture(TGfxCustomTexture* Texture, const TPoint4& Mapping) {
  current = Texture;
  mapping = Mapping;
  TRecordingCanvas::UseTexture(Texture, Mapping);
}

void Tlogcanvas::TexMap(const TPoint4& Points, const TColor4& Colors, TBlendingEffect Effect) {
  // The first corner's colour stands for the whole quad, so a gradient is not visible in the log.
  drawn.push_back(box(objects == nullptr ? "?" : objects->nameof(current), Points.data(), 4, Colors[0], Effect));
  drawn.back().clip = ClipRect();
  TRecordingCanvas::TexMap(Points, Colors, Effect);
}

void Tlogcanvas::DrawIndexedTriangles(const TPoint2* Vertices, const std::uint32_t* Colors, const int* Indices,
                                      int NoVertices, int NoTriangles, TBlendingEffect Effect) {
  // Logged as "fill" whatever texture is current. An empty call is left out of the log, as box
  // reads the first vertex.
  if (NoVertices > 0) drawn.push_back(box("fill", Vertices, NoVertices, Colors[0], Effect));
  TRecordingCanvas::DrawIndexedTriangles(Vertices, Colors, Indices, NoVertices, NoTriangles, Effect);
}

// Unlike a box, the size is end minus start and may be negative: a line from (10, 5) to (4, 5) has
// width -6.
void Tlogcanvas::Line(const TPoint2& Src, const TPoint2& Dest, std::uint32_t Color1, std::uint32_t Color2) {
  drawn.push_back(Tdrawn{"line", Src.x, Src.y, Dest.x - Src.x, Dest.y - Src.y, Color1, beNormal, {}, {}});
  TRecordingCanvas::Line(Src, Dest, Color1, Color2);
}

// Keeps the drawing order, whatever the order of the names asked for.
std::vector<Tdrawn> Tlogcanvas::only(std::initializer_list<std::string> what) const {
  std::vector<Tdrawn> out;
  for (const Tdrawn& d : drawn)
    if (std::find(what.begin(), what.end(), d.what) != what.end()) out.push_back(d);
  return out;
}

void Trecordedrender::SetUp() {
  GfxStartup(TGfxProviderUnits{{}, [] { return new recording::TRecordingProvider(); }, {}});
  GfxFactory().UseProvider(recording::RecordingProviderId);
  freshingame();
  // As the loader leaves them.
  for (int i = 1; i <= g.imagetable.high; ++i) g.imagetable[i].id = -1;
  g.effects.zoomnow = 100;
  g.loadingimage.id = -1;
  g.holeimage.id = -1;
  canvas = std::make_unique<Tlogcanvas>();
  // The canvas comes first because the objects publish its pointer; it is then given the objects
  // so that it can name textures.
  objects = std::make_unique<Trenderobjects>(canvas.get());
  canvas->objects = objects.get();
  objects->maketargets(1024);
}

void Trecordedrender::TearDown() {
  // The objects go first, taking the global pointer to the canvas with them, and both are gone
  // before the framework they were made on shuts down.
  objects.reset();
  canvas.reset();
  GfxShutdown();
  resetglobals();
  resetmissingpictures();
}

std::vector<std::string> Trecordedrender::order() const {
  std::vector<std::string> names;
  for (const Tdrawn& d : canvas->drawn) names.push_back(d.what);
  return names;
}

std::vector<std::string> Trecordedrender::described() const {
  std::vector<std::string> out;
  for (const Tdrawn& d : canvas->drawn) {
    // Room for the eight digits of a 32-bit colour and the closing zero.
    char colour[12];
    std::snprintf(colour, sizeof colour, "%08x", d.colour);
    out.push_back(d.what + " " + box(d) + " " + colour);
  }
  return out;
}

// The casts cut toward zero, so 315.9 is shown as 315 and -0.5 as 0.
std::string Trecordedrender::box(const Tdrawn& d) {
  return std::to_string(static_cast<int>(d.x)) + "," + std::to_string(static_cast<int>(d.y)) + " " +
         std::to_string(static_cast<int>(d.w)) + "x" + std::to_string(static_cast<int>(d.h));
}

// Cells are 2 pixels wider than the advance, and 16 x 14 of them hold the 224 codes from 32 to
// 255. Advance 10 and height 20 give cells of 12 x 20 and an image of 192 x 280.
void Trecordedrender::gamefont(int number, const std::string& image, int advance, int height) {
  Rfont& f = g.fontlist[number];
  f.patwidth = advance + 2;
  f.patheight = height;
  f.rowcount = 16;
  f.colcount = 14;
  for (int b = 32; b <= 255; ++b) f.charwidths[b] = f.charwidths2[b] = advance;
  f.images[1] = objects->image(image, 16 * f.patwidth, 14 * height);
}

// Counts runs of neighbouring entries with the same whole y: entries at 460, 460, 440 give (460,
// 2), (440, 1). A return to an earlier row starts a new pair instead of adding to the old one.
std::vector<std::pair<int, int>> Trecordedrender::rows(const std::string& what) const {
  std::vector<std::pair<int, int>> out;
  for (const Tdrawn& d : canvas->drawn) {
    if (d.what != what) continue;
    const int y = static_cast<int>(d.y);
    if (out.empty() || out.back().first != y) {
      out.emplace_back(y, 1);
    } else {
      ++out.back().second;
    }
  }
  return out;
}

// Call it before roomobject, which adds to room 1, and roomcharacter, which places its character
// by the name "hall".
Rroom& hallroom() {
  g.roomcount = 1;
  Rroom& r = g.rooms[1];
  r.name = "hall";
  for (int k = 1; k <= 3; ++k) r.lightist[k] = 255;
  g.activeroom = 1;
  return r;
}

Rroomobj& roomobject(Trenderobjects& objects, int slot, float x, float y, int w, int h, std::uint32_t colour) {
  const std::string name = "o" + std::to_string(slot);
  Robj& def = g.objects[slot];
  def.name = name;
  def.frame[1].image1 = name;
  objects.picture("roo_" + name, w, h, colour);
  Rroom& r = g.rooms[1];
  // Raised but never lowered, so slots can be filled in any order.
  r.maxobj = std::max(r.maxobj, slot);
  Rroomobj& o = r.objekt[slot];
  o.instance = name;
  o.sourcenum = slot;
  o.zustand = 1;
  o.ani_pos[1] = 1;
  o.position = TPoint2{x, y};
  o.alphaist = 255;
  for (int k = 1; k <= 3; ++k) o.lightist[k] = 255;
  return o;
}

// States 1 and 2 share one picture, their first frames being entries 1 and 31 of the table. The
// middle is the bottom centre, (20, 80) for a 40 x 80 picture, so the position is where the feet
// stand.
Rroomchar& roomcharacter(Trenderobjects& objects, int slot, float x, float y, int w, int h, std::uint32_t colour) {
  const std::string name = "c" + std::to_string(slot);
  Rcharacter& def = g.characters[slot];
  def.name = name;
  for (const int state : {1, 2}) {
    def.width[state] = static_cast<Word>(w);
    def.height[state] = static_cast<Word>(h);
    def.middle[state] = TPoint{w / 2, h};
    def.frame[(state - 1) * 30 + 1].image1 = name;
  }
  objects.picture("cha" + std::to_string(slot) + "_" + name, w, h, colour);
  Rroomchar& c = g.roomchars[slot];
  c.instance = name;
  c.sourcenum = slot;
  c.iswhere = "hall";
  c.aktion = 1;
  c.anipos[1] = 1;
  c.anipos[2] = 1;
  c.charzoom_ist = 100;
  c.startdirection = 1;
  c.position = TPoint2{x, y};
  c.alphaist = 255;
  for (int k = 1; k <= 3; ++k) c.lightist[k] = 255;
  return c;
}

// Element k is the k-th draw after the generator's state at the call, so the result depends on
// what was drawn before. A negative count turns into a huge size and throws.
std::vector<int> randomnumbers(int count) {
  std::vector<int> numbers(static_cast<std::size_t>(count));
  for (int& n : numbers) n = random(255);
  return numbers;
}

// A coloured point takes three numbers in the order blue, green, red: point 2 with first 10 reads
// 16, 17 and 18. A grey one takes a single number, here 12, for all three channels. The numbers
// must lie in 0..255 or they spill into the next channel; an index past the end throws.
std::uint32_t noisetexel(const std::vector<int>& numbers, int first, int point, bool colour) {
  const auto at = [&](int k) { return static_cast<std::uint32_t>(numbers.at(static_cast<std::size_t>(first + k))); };
  const std::uint32_t b = colour ? at(3 * point) : at(point);
  const std::uint32_t gr = colour ? at(3 * point + 1) : b;
  const std::uint32_t r = colour ? at(3 * point + 2) : b;
  return 0xFF000000u | r << 16 | gr << 8 | b;
}

}  // namespace vm
