// The process-wide game state: its storage, its reset, and the release of its
// texts at program end.
#include "state/globals.h"

#include <new>
#include <ostream>

namespace vm {

// ---- storage ------------------------------------------------------------------------
namespace {

// Static storage, so that g keeps one address for the life of the process and
// a reset can rebuild the state in place. The tables of records keep their
// entries in storage of their own (TrackedTable), so this part is small.
alignas(Rglobals) unsigned char storage[sizeof(Rglobals)];

// Placement new builds the state inside the static buffer, so the record itself needs no heap
// block. No destructor runs for it at program end, since g is only a reference; emptying the texts
// is left to freeglobals.
Rglobals& buildglobals() { return *::new (static_cast<void*>(storage)) Rglobals(); }

// Kept outside Rglobals, so that resetglobals leaves the count of open initglobals calls as it
// was.
int initcount = 0;  // initglobals calls not yet matched by freeglobals

}  // namespace

// Bound during static initialization: a static initializer of another source file must not use g,
// as the order between files is not fixed.
Rglobals& g = buildglobals();

std::string_view statetext(Tgamestate state) {
  // Indexed by the number of the enumerator, so the order here must follow the enum: the state
  // numbered 6 gives "ingame". A new state needs its text at the same position.
  static constexpr std::string_view texts[] = {"",          "prepreloading", "preloading", "loading",
                                               "isloading", "loadingdone",   "ingame",     "closing"};
  return texts[static_cast<std::size_t>(state)];
}

std::string_view statetext(Tfadestate state) {
  static constexpr std::string_view texts[] = {"", "leer", "fadein", "voll", "fadeout"};
  return texts[static_cast<std::size_t>(state)];
}

// GoogleTest looks for a function of this name and signature in the type's namespace, and then
// prints a state in a failed assertion as its quoted text instead of its bytes.
void PrintTo(Tgamestate state, std::ostream* out) { *out << '"' << statetext(state) << '"'; }
void PrintTo(Tfadestate state, std::ostream* out) { *out << '"' << statetext(state) << '"'; }

// Destroys the state and builds a new one at the same address. The reference g stays good, but
// pointers, references and string views into the old contents must not be used afterwards.
void resetglobals() {
  g.~Rglobals();
  ::new (static_cast<void*>(&g)) Rglobals();
}

// Only counts: the state already exists from static initialization, and a further call neither
// resets nor refills it.
void initglobals() { ++initcount; }

// ---- release of the texts ---------------------------------------------------------------
namespace {

// Swapping with an empty temporary hands the old buffer to the temporary, which frees it at once;
// clear() would usually keep the capacity.
void release(std::string& s) { std::string().swap(s); }

// For a table of strings the call inside finds the string overload only because that one is
// declared above: argument lookup for std::string searches std, not vm.
template <class T, int Lo, int Hi>
void release(Table<T, Lo, Hi>& t) {
  for (auto& s : t) release(s);
}

void release(Rframe& f) {
  release(f.image1);
  release(f.image2);
  release(f.skriptzeile);
}

void release(Robj& o) {
  release(o.name);
  forallocated(o.frame, [](Rframe& f) { release(f); });
}

void release(Rcharacter& c) {
  release(c.name);
  release(c.extranames);
  release(c.walksound_name);
  forallocated(c.frame, [](Rframe& f) { release(f); });
}

void release(RItem& i) {
  release(i.name);
  forallocated(i.frame, [](std::string& s) { release(s); });
}

void release(Rroomchar& c) {
  release(c.lookbackup);
  release(c.source);
  release(c.instance);
  release(c.iswhere);
  release(c.speaktext);
  release(c.walksound_name);
  release(c.linkedto);
}

void release(Rroom& r) {
  release(r.name);
  release(r.mainimage);
  release(r.paraimage);
  // Goes through forallocated, as non-const access to an object entry may allocate it, and a
  // release should not create entries just to empty them.
  forallocated(r.objekt, [](Rroomobj& o) {
    release(o.source);
    release(o.instance);
    release(o.definedinstance);
  });
  for (auto& s : r.fxshape) release(s.roomname);
}

void release(RLang& l) { release(l.name); }

void release(Rmediaspeicher& m) {
  forallocated(m.name, [](std::string& s) { release(s); });
  forallocated(m.endung, [](std::string& s) { release(s); });
}

// Empties texts in place, clears the video pointers and sets the two state enums to none. It is no
// reset: other numbers and flags keep their values, and g remains a live object that can still be
// read.
void releasetexts() {
  Rglobals& s = g;
  // Folders, title and device.
  s.appfolder.clear();
  s.userfolder.clear();
  s.tempfolder.clear();
  release(s.gametitle);
  release(s.devicetech);
  // The video references: dropped, not freed (the video layer owns them).
  s.videograph = nullptr;
  s.videocontrol = nullptr;
  s.videoevent = nullptr;
  s.videoseeking = nullptr;
  s.videorenderer = nullptr;
  s.videoconfig = nullptr;
  s.videowindowless = nullptr;
  // Engine state texts.
  s.gamestate = Tgamestate::none;
  s.fadestate = Tfadestate::none;
  // The braced list compiles only if all its pointers have one type, so single strings are grouped
  // here while tables of strings get calls of their own, which pick the Table overload.
  for (auto* t : {&s.pendingcommand, &s.loadingstatus, &s.focuschar, &s.lastfocuschar, &s.linkitem, &s.currentcommand,
                  &s.linkcommand}) {
    release(*t);
  }
  release(s.savenames);
  release(s.menubutton);
  release(s.confirmbutton);
  release(s.console.zeile);
  release(s.heldclickbutton);
  release(s.heldreleasebutton);
  release(s.mousedata.frame);
  // Hover and click texts.
  for (auto* t : {&s.hovertarget, &s.lasthovertarget, &s.hovernamefor, &s.infotext, &s.clicktarget, &s.pressedtarget}) {
    release(*t);
  }
  for (auto& i : s.items) release(i);
  release(s.linkitemname);
  release(s.linktext);
  for (auto& c : s.characters) release(c);
  for (auto& c : s.roomchars) release(c);
  for (auto& r : s.rooms) release(r);
  for (auto& o : s.objects) release(o);
  for (auto& gr : s.groups) {
    release(gr.name);
    release(gr.objs);
  }
  // The taskbar room and the six action words.
  for (auto* t :
       {&s.taskbarroomname, &s.walkword, &s.walkwordorig, &s.linkword, &s.linkwordorig, &s.giveword, &s.givewordorig}) {
    release(*t);
  }
  release(s.givelinkitem);
  release(s.currentactiontext);
  release(s.clickactiontext);
  release(s.baselang);
  for (auto& l : s.langs) release(l);
  release(s.startscript);
  release(s.mainscriptname);
  for (auto& c : s.commandtable) {
    release(c.id);
    release(c.text);
    release(c.origtext);
  }
  for (auto& c : s.scripts) release(c.name);
  release(s.pendingaction);
  release(s.cutmode.lastmusic);
  release(s.cutmode.lastroom);
  release(s.cutmode.name_of_scene);
  for (auto& f : s.functionslots) release(f.scriptname);
  release(s.timercommands);
  for (auto* t : {&s.laststatement, &s.loop1text, &s.loop2text, &s.leveltext, &s.rowheader}) release(*t);
  for (auto& b : s.gamebools) release(b.name);
  for (auto& r : s.recentnums) release(r.name);
  for (auto& v : s.gameints) {
    release(v.name);
    release(v.text);
  }
  release(s.loadingimage.name);
  release(s.holeimage.name);
  for (auto& i : s.imagetable) release(i.name);
  release(s.imagepool);
  release(s.soundpool);
  release(s.musicpool);
  release(s.moviepool);
  release(s.animation.name);
  release(s.soundnames);
  release(s.musicname);
  for (auto& d : s.dspeffects) release(d.name);
  release(s.loopnames);
  for (auto* t :
       {&s.offspeechtext, &s.offspeechalign, &s.anyroomname, &s.coinroomname, &s.cointarget, &s.menuroomname}) {
    release(*t);
  }
  release(s.textmode.name_of_scene);
  release(s.textmode.bgimage);
  release(s.textchoices);
  release(s.textentry.displaytext);
  release(s.textentry.showntext);
  release(s.textentry.backup);
  for (auto& t : s.textlines) {
    release(t.name);
    release(t.realtext);
    release(t.showntext);
    release(t.bindtext);
  }
  for (auto& f : s.fontlist) release(f.charsetname);
}

}  // namespace

// Texts go only with the call that matches the first initglobals: after two initglobals calls, the
// first freeglobals lowers the count to 1 and the second releases. A call without a matching
// initglobals does nothing, so the count never falls below 0.
void freeglobals() {
  if (initcount == 0) return;
  if (--initcount == 0) releasetexts();
}

}  // namespace vm
