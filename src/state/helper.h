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
std::string commatodot(std::string_view text);   // every "," becomes "."
std::string commatodot2(std::string_view text);  // the same (the loader's entry)
std::string unescapesemicolon(std::string_view text);  // byte 175 becomes ";"
// Removes "(*" ... "*)" comments from one script list in place; kind 1 room,
// 2 script, 3 item, 4 room character, 5 room object sub1 of room index,
// 6 walk-map cell (sub1, sub2) of room index. Lines are never removed.
void stripcomments(int kind, int index, int sub1 = 0, int sub2 = 0);
// Fill loop1jumps (kind 1) or loop2jumps (kind 2) from a block text, and
// mainjumps from the lines of scripts[index]. At most 100 entries each.
int bracetable(int kind, std::string_view text);
int mainbracetable(int scriptindex);

// ---- substitution and expressions ---------------------------------------------------
std::string substitutevars(std::string_view text, bool numeric);
std::string substituteinner(std::string_view text, bool numeric);
// The rounded value of an arithmetic expression as text, with a leading "<"
// or ">" kept; sets lastexprvalue. A term that is not a number raises the
// conversion error.
std::string evalexpression(std::string_view expression);
int pushrecentnum(const std::string& name, int slot);
int todaydate(int part);  // 1 year, 2 month, 3 day
int nowtime(int part);    // 1 hour, 2 minute, 3 second

// ---- settings files and the console log ------------------------------------------------
// Lines of key " = " value; a missing file or key reads "-1".
std::string readsetting(std::string_view file, const std::filesystem::path& folder, std::string_view key);
// Rewrites every line of the key (or appends one) atomically; returns 1.
int writesetting(std::string_view file, const std::filesystem::path& folder, std::string_view key,
                 std::string_view value);
// Appends a line to the developer console's log (at most 100 lines).
void consoleadd(std::string_view line);

// ---- lookups, media and sound helpers ----------------------------------------------------
int roomindex(std::string_view name);       // rooms 1..1000, -1
int objectindex(std::string_view name);     // objects 1..3000, -1
int characterindex(std::string_view name);  // characters 1..300, -1
// The picture's member name in the image archive (pool name "." extension),
// or "-1".
std::string imagefilename(std::string_view name);
int registerimage(const std::string& key, const std::filesystem::path& file);
int freeimageslot();
int texturewidthsum(int id);
int textureheightsum(int id);
TPoint4 quadfromrect(double x1, double y1, double x2, double y2);
TPoint4 quadfrombounds(double left, double top, double width, double height);
TPoint4 quadfromboundsmirrored(double left, double top, double width, double height);
Cardinal swaprb(Cardinal color);
std::string translaterow(const std::string& text, std::string_view kind);
std::string translatetext(const std::string& text, std::string_view kind);
// Extracts the sounds an owner's script uses ("cut", "roo", "obj", "cha").
void preextractsounds(std::string_view kind, int index, int objnum = 0);
// Applies dspeffects[n] to an effect handle.
void applydsp(audio::handle fx, int n);
std::string folderofpath(std::string_view path);

}  // namespace vm
