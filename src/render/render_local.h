// What the renderers' files share: the drawing helpers of single elements
// (pictures by key, room objects, characters, particles, inventory grids,
// text lines and speech) and the small pieces of colour and texture work
// under them. Everything draws in game pixels through g.rendercanvas into
// whatever target is bound; with no canvas nothing is drawn.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base.h"
#include "gfx/gfx.h"

namespace vm {

struct Rroom;
struct Rimg;

// ---- pictures -----------------------------------------------------------------------------
// The image table slot of prefix "_" name, else -1; an empty name is -1
// without a search. With extract, a picture not yet registered is taken from
// data/gfx.dat into the temp game folder and registered; one that cannot be
// had is reported in a message box once per file name and run (later calls
// return -1 quietly), so a picture asked for every frame cannot stop the game.
int findimage(std::string_view prefix, std::string_view name, bool extract);
// Forgets which missing pictures were reported (a new game, the tests).
void resetmissingpictures();
// The framework image of a loaded picture (an image table slot, or a record
// such as loadingimage), nullptr when there is none.
const TGfxImage* slotimage(int slot);
const TGfxImage* pictureimage(const Rimg& img);
// True when the key of image table slot `slot` is prefix [number] "_" name
// (number left out when negative): the check of a cached slot, without
// building the key.
bool slotholds(int slot, std::string_view prefix, int number, std::string_view name);

// ---- colours ------------------------------------------------------------------------------
constexpr Cardinal opaqueblack = 0xFF000000u;
constexpr Cardinal opaquewhite = 0xFFFFFFFFu;
inline Cardinal alphabits(int alpha) { return static_cast<Cardinal>(alpha & 0xFF) << 24; }
// round(e / 255 x r / 255 x 255), channel values 0..255.
int lightchannel(int e, int r);
// The room's light as an opaque colour.
Cardinal roomlight(const Rroom& room);

// ---- rooms and characters ----------------------------------------------------------------
// The perspective factor of the active room: zoomfactor 1, 2, 4..9 give 0.01
// x that number, anything else 0.03.
double roomzoomfactor();
bool mirrorframeflip(int state, int definition, int direction);
// The image key prefix of a room's pictures and objects.
std::string_view roomprefix(int room);
// The scale of a room character at depth d (coarse lines) in the active room,
// before its stored zoom is applied.
double charscale(int slot, double d);

// ---- elements -----------------------------------------------------------------------------
// Room object `slot` of rooms[room] at its current frame.
void drawroomobj(int slot, int room);
// Room character `slot` (1..127) of the active room; mirrored draws the
// picture left-right exchanged. Stores the scale in the character's zoom
// unless stopzoom holds it.
void drawchar(int slot, bool mirrored);
// The upside-down copy of drawchar below the feet, for reflections.
void drawcharflipped(int slot, bool mirrored);
// The copy of a character a mirror shape shows: the state facing the other
// way, scaled for the depth as far in front of the mirror's middle line
// (coarse lines) as the character stands behind it, moved by the mirror's
// view (or about the room's middle when useroompos is set).
void drawcharmirrored(int slot, double viewx, double viewy, int middle, bool useroompos);
void drawparticle(int n);
// An inventory grid: name is a room character's instance, or "\"none\""
// for the global inventory; ys is taken off and ya added to y; colour the
// pictures' colour, countalpha the alpha byte of the stacked counts; xo, yo
// the grid's offset.
void drawinventory(std::string_view name, int room, int ys, int ya, Cardinal colour, int countalpha, int xo, int yo);

// ---- text -----------------------------------------------------------------------------------
// The width in pixels of a line: font 100 measured with the system font, a
// game font as the sum of its advances and spacing (the state's
// gettextwidth, without building a copy of the text).
int textwidth(std::string_view text, int font);
// One line: colour $00BBGGRR, alpha a byte, align 0 left, 1 centre, 2 right
// (not applied to the system font, number 100).
void printtext(std::string_view text, Cardinal colour, int font, int x, int y, int alpha, int align);
// A block wrapped at a third of the game width, its bottom line ending at y;
// step is the fade step of fonts that fade in; align "center", "left" or
// "right" (any other word draws nothing).
void drawspeech(std::string_view text, int x, int y, Cardinal colour, int font, int step, std::string_view align);

// ---- drawing ----------------------------------------------------------------------------
// A texture mapped (0, 0)-(mw, mh) in texels over a quad, one colour.
void texquad(TGfxCustomTexture* texture, const TPoint4& quad, double mw, double mh, Cardinal colour,
             TBlendingEffect effect);
// The same with the first page of a picture; nothing without one.
void imagequad(const TGfxImage* image, const TPoint4& quad, double mw, double mh, Cardinal colour,
               TBlendingEffect effect);
// The render target `index` of g.rendertargets, nullptr when there is none.
TGfxCustomTexture* targettexture(int index);

// ---- interface -------------------------------------------------------------------------
// Whether the text entry's "_" shows at step counter value `step` (0..49):
// it blinks twice a second.
bool textentrycursorshown(int step);
// One line of the developer overlays in the system font: its text, top
// left corner and colour ($AARRGGBB).
struct Roverlayline {
  std::string text;
  int x = 0, y = 0;
  Cardinal colour = 0;
  friend bool operator==(const Roverlayline&, const Roverlayline&) = default;
};
// The developer line: what is under the mouse, the game speed, the pause
// and the frame rate.
Roverlayline developerline();
// The lines of the game-info page shown (headings first); sets
// gameinfomore when the page is full.
std::vector<Roverlayline> gameinfolines();
// The number of entries a game-info page holds.
int gameinfopagesize();
// The console's lines: the banner, the newest log lines at the scroll
// position (at most 15) and the input line, in drawing order.
std::vector<Roverlayline> consolelines();
// The debug line, the game-info pages, the console and the frame-time graph.
void drawdeveloperoverlays();

// ---- effect passes --------------------------------------------------------------------------
// The parity of the targets drawn in this frame (the other half of each pair
// is the one shown).
int drawnparity();
// Runs a pass with render target `index` bound, cleared to background first
// when clear is set; nothing without a device or such a target.
void renderinto(void (*pass)(), int index, bool clear, Cardinal background);
// The divisor of a pixelation level: 2, 4, 8 for levels 1..3, else 0.
int pixeldivisor(int level);

}  // namespace vm
