// The text and file helpers every subsystem calls: fields of game-data and
// statement lines, comments and brace tables of scripts, placeholder
// substitution and arithmetic, settings files and the console log, name
// lookups, media names, the image table and the sound helpers.
//
// Sections: fields and statements - substitution and expressions - settings
// files and the console log - lookups, media and sound helpers
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/audio.h"
#include "state/base.h"

namespace vm {

// ---- fields and statements -----------------------------------------------------
// The n-th ";"-separated field of a line, trimmed of blanks, without one
// leading and one trailing double quote; empty for n <= 0 or past the end.
std::string getfield(std::string_view line, int n);
// The text between the first "(" and the next ")" (or the end), trimmed.
std::string getargs(std::string_view statement);
std::string commatodot(std::string_view text);         // every "," becomes "."
std::string commatodot2(std::string_view text);        // the same (the loader's entry)
std::string unescapesemicolon(std::string_view text);  // byte 175 becomes ";"
// Removes "(*" ... "*)" comments from one script list in place; kind 1 room,
// 2 script, 3 item, 4 room character, 5 room object sub1 of room index,
// 6 walk-map cell (sub1, sub2) of room index (a cell without a script list:
// nothing). Lines are never removed: a line left empty becomes six blanks.
void stripcomments(int kind, int index, int sub1 = 0, int sub2 = 0);
// Fill loop1jumps (kind 1) or loop2jumps (kind 2) from a block text, and
// mainjumps from the lines of scripts[index] (an index outside the table
// leaves mainjumps empty). At most 100 entries each; both return 0.
int bracetable(int kind, std::string_view text);
int mainbracetable(int scriptindex);

// ---- substitution and expressions ---------------------------------------------------
// A result beyond 1 MiB (and longer than the text) raises the conversion error.
std::string substitutevars(std::string_view text, bool numeric);
std::string substituteinner(std::string_view text, bool numeric);
// The rounded value of an arithmetic expression as text, with a leading "<"
// or ">" kept; sets lastexprvalue. A term that is not a number raises the
// conversion error. The value is rounded (halves to even) and written whole,
// beyond the 32-bit range too ("10000000000"): a caller's strict conversion
// then fails. A division by zero gives the nearest 32-bit integer; 0/0 gives 0.
std::string evalexpression(std::string_view expression);
int pushrecentnum(const std::string& name, int slot);  // returns 1
// From engineclock(); 0 for any other part. todaydate is 0 before 2000-12-31;
// nowtime rounds to whole seconds, so the hour is 24 in a day's last half second.
int todaydate(int part);  // 1 year, 2 month, 3 day
int nowtime(int part);    // 1 hour, 2 minute, 3 second

// ---- settings files and the console log ------------------------------------------------
// Lines of key " = " value in folder / file (a plain file name); the last
// line of the key wins. A missing folder, file or key reads "-1".
std::string readsetting(std::string_view file, const std::filesystem::path& folder, std::string_view key);
// Rewrites every line of the key (or appends one) through a temporary file and
// a rename, so a failed write keeps the old file (and raises the input/output
// error); CR or LF in the key or value become blanks. Returns 1.
int writesetting(std::string_view file, const std::filesystem::path& folder, std::string_view key,
                 std::string_view value);
// Appends a line to the developer console's log (at most 100 lines, the
// oldest dropped) and recounts console.maxpos, the lines not beginning with "¦".
void consoleadd(std::string_view line);

// ---- lookups, media and sound helpers ----------------------------------------------------
int roomindex(std::string_view name);       // rooms 1..1000, -1
int objectindex(std::string_view name);     // objects 1..3000, -1
int characterindex(std::string_view name);  // characters 1..300, -1
int scriptindex(std::string_view name);     // scripts 1..5000, -1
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
// Extracts from data/sfx.dat into tempfolder, in one batch, the sounds an
// owner's script uses ("cut" scripts, "roo" rooms, "obj" room object objnum
// of rooms[index], "cha" roomchars) that extractedsounds does not yet hold.
// Clears the zip component's FSpecArgs even when there is nothing to do.
void preextractsounds(std::string_view kind, int index, int objnum = 0);
// Applies dspeffects[n] to an effect handle, through the work areas
// freeverbparams .. phaserparams of the state.
void applydsp(audio::handle fx, int n);
// The path before its last separator ("\" or "/"); empty without one.
std::string folderofpath(std::string_view path);

}  // namespace vm
