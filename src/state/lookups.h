// Name lookups in the tables, picture names, the image table and picture
// batches, quads and colours for the canvas, "|#" language references, and
// the sound helpers (extraction of sounds ahead of use, effect presets, the
// walk-sound maker).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/base.h"
#include "core/stringlist.h"
#include "sys/audio.h"
#include "sys/zip.h"

namespace vm {

int roomindex(std::string_view name);       // rooms 1..1000, -1
int objectindex(std::string_view name);     // objects 1..3000, -1
int characterindex(std::string_view name);  // characters 1..300, -1
int scriptindex(std::string_view name);     // scripts 1..5000, -1
// gameints 1..3000: the first slot of that name (the empty name: the first
// free slot), -1; findfirst's answer, in constant time.
int variableindex(std::string_view name);
// The room characters scripts and the step see: 1..127 by instance name, -1.
int roomcharindex(std::string_view instance);
// The picture's member name in the image archive (pool name "." extension),
// or "-1".
std::string imagefilename(std::string_view name);
// Loads the picture through the image list into the first free slot of
// imagetable and returns the slot; -1 when it does not load or no slot is
// free (then nothing is loaded).
int registerimage(const std::string& key, const std::filesystem::path& file);
int freeimageslot();  // first slot 1..15100 whose id is -1, or -1
// The image table slot of a picture registered under prefix "_" name, or -1.
int pictureslot(std::string_view prefix, std::string_view name);
// Registers the named pictures (empty names skipped, each once) under
// prefix "_" name: those not yet in the image table are extracted together
// in one pass from data/gfx.dat into the temp game folder (when missing
// there) and then loaded through the image list. Pictures the media table
// does not know are skipped. Linear in the image table and the names.
void registerpictures(std::string_view prefix, const std::vector<std::string>& names);
// Releases every picture whose key begins with prefix (slot name cleared,
// image removed from the image list, id -1); with names given, only those
// of prefix "_" name.
void releasepictures(std::string_view prefix);
void releasepictures(std::string_view prefix, const std::vector<std::string>& names);
int texturewidthsum(int id);
int textureheightsum(int id);
TPoint4 quadfromrect(double x1, double y1, double x2, double y2);
TPoint4 quadfrombounds(double left, double top, double width, double height);
TPoint4 quadfromboundsmirrored(double left, double top, double width, double height);
Cardinal swaprb(Cardinal color);  // bytes 0 and 2 exchanged, the top byte cleared
// A text beginning "|#" and five digits n becomes entry n (from 0) of the
// current language's list of that kind ("row"; or "speech", "voicespeech",
// "offspeech", "voiceoffspeech", "showinfo", "textout", "setstring"). Any
// other text, kind or reference (not five digits, outside the list) is
// returned unchanged.
std::string translaterow(const std::string& text, std::string_view kind);
std::string translatetext(const std::string& text, std::string_view kind);
// The cached words of the action line (walkword, linkword, giveword) and the
// commands' shown texts in the language of langindex: each base-language
// form is looked up in baselang.kommandos (without regard to case) and
// replaced by the entry at that position of the language's kommandos. A
// form the base list lacks, or a language list too short for it, keeps the
// word as it is.
void retranslatewords();
// Extracts from data/sfx.dat into tempfolder, in one batch, the sounds an
// owner's script uses ("cut" scripts, "roo" rooms, "obj" room object objnum
// of rooms[index], "cha" roomchars) that extractedsounds does not yet hold.
// Clears the zip component's FSpecArgs even when there is nothing to do.
void preextractsounds(std::string_view kind, int index, int objnum = 0);
// The zip component set to extract from data/sfx.dat into the temp game
// folder, overwriting, with no names requested yet; listed: the archive's
// members read as well.
Tzipcomponent& soundarchive(bool listed = true);
// Adds to the batch on zip the sound files of the names that
// extractedsounds does not hold (each once: name "." the pool's extension
// in lower case, the bare name when the pool lacks it; names that are no
// plain file name are skipped), and notes those names in extractedsounds.
void requestsounds(Tzipcomponent& zip, const TStringList& names);
// Builds the walk-sound streams of roomchars[slot] from a sound file and
// switches the walk sound on once the stream exists (callers switch it off
// first). The step's side owns the stream procedure and sets this at
// start-up; the loader and the character commands call it; unset, no stream
// is made.
using Twalksoundmaker = void (*)(int slot, const std::filesystem::path& file);
inline Twalksoundmaker walksoundmaker = nullptr;
// Applies dspeffects[n] to an effect handle, through the work areas
// freeverbparams .. phaserparams of the state.
void applydsp(audio::handle fx, int n);
// The command table entry of cursor slot k (1..10); -1 for the walking
// slots 1 and 2 and for any number that names no entry.
int cursorcommandentry(int k);
// The command (verb) of cursor slot k; empty (walking) where
// cursorcommandentry gives none.
std::string slotcommand(int k);
// The width in pixels of a text in a font: font 100 is the system font
// (measured by the host), any other the game font of that number, each
// character counting its advance plus the font's spacing. A number outside
// the font table counts as font 1.
int gettextwidth(std::string_view text, int font);
// The height of a game font's character cells (font 1 for a number outside
// the table).
int fontheight(int font);
// The walk-map cell (1-based) of a position in room pixels, for one axis:
// trunc(pos / cellsize) + 1, the cell a character stands on. NaN gives
// cell 1; cells far outside any room are held within +-1e8, so cell
// arithmetic never overflows.
int positioncell(double pos, double cellsize);
// The path before its last separator ("\" or "/"); empty without one.
std::string folderofpath(std::string_view path);

}  // namespace vm
