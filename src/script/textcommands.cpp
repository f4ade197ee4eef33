// Text, speech and dialogue commands: named text lines, character and
// narrator speech with their voices, the info text, text entry, the text
// settings and the dialogue text scenes. The step fades, moves and times
// what these set; the renderer draws it.
#include <algorithm>
#include <initializer_list>
#include <utility>

#include "script/script_local.h"
#include "core/convert.h"
#include "sound/sound.h"
#include "state/expressions.h"
#include "state/lookups.h"
#include "state/names.h"
#include "state/globals.h"

namespace vm {

namespace {

// ---- shared by the text commands ------------------------------------------------------------

// A font number as the text commands keep it: one outside the font table
// counts as font 1.
int textfont(int f) { return decltype(g.fontlist)::inrange(f) ? f : 1; }
int fadingof(int font) { return std::as_const(g.fontlist)[textfont(font)].fading; }

// r | g shl 8 | b shl 16 from arguments n, n + 1, n + 2, each taken as a byte.
TColor colourof(const Tstatement& s, int n) {
  const auto byte = [&s](int k) { return static_cast<TColor>(s.number(k) & 0xFF); };
  return byte(n) | byte(n + 1) << 8 | byte(n + 2) << 16;
}

// An argument that keeps the field's value: "-1" as written.
bool keeps(const Tstatement& s, int n) { return s.raw(n) == "-1"; }

bool anydontwait(const Tstatement& s, std::initializer_list<int> args) {
  return std::any_of(args.begin(), args.end(), [&s](int n) { return s.name(n) == "dontwait"; });
}

// Speech holds the contexts that wait: the main script, the loops, a
// function, a cutscene or a text scene; not the event queue on its own.
bool speechholds() {
  return g.inmainscript || g.inloop1 || g.inloop2 || g.infunction || g.cutmode.incutscene ||
         g.textmode.intextscene;
}

// The named text line's slot (names lower-cased).
RTextline& textline(const Tstatement& s) { return g.textlines[textoutslot(s.name(1))]; }

// ---- voices ------------------------------------------------------------------------------------

// The effect preset of a voice (0 none): empty or "dontwait" the current
// one, "off" none, else the first preset of that name (any case), or the
// current one when there is none.
int voiceeffect(const std::string& effect) {
  if (effect.empty() || effect == "dontwait") return g.currentdsp;
  if (effect == "off") return 0;
  const auto& presets = std::as_const(g.dspeffects);
  for (int k = presets.low; k <= presets.high; ++k) {
    if (lowercase(presets[k].name) == effect) return k;
  }
  return g.currentdsp;
}

// A voice name that may play: not empty, not "dontwait", in the sound table.
bool isvoice(const std::string& voice) {
  if (voice.empty() || voice == "dontwait") return false;
  const int count = std::clamp(g.soundcount, 0, decltype(g.soundpool.name)::high);
  return findfirst(std::as_const(g.soundpool).name, std::identity{}, voice, 1, count) != -1;
}

// Loads the voice into the next speech slot and plays it from the start with
// the effect and the speech volume. previous: the slot (1..20) of the
// speaker's last voice, whose decoder stops. Returns the steps the text
// stays (the voice's length, the font's fades and 15 more), or -1 when the
// voice did not load (it then counts as no voice).
int startvoice(const std::string& voice, const std::string& effect, int font, int previous, int& slot) {
  if (!sound::loadsound(voice, std::clamp<int>(g.speechslot, 0, 20))) return -1;
  slot = g.speechslot;
  audio::Taudiolayer& layer = audio::audiolayer();
  const audio::handle decoder = g.speechdecoders[slot];
  const audio::handle channel = g.speechchannels[slot];
  const double seconds = layer.channelbytes2seconds(decoder, std::max<std::int64_t>(layer.channelgetlength(decoder), 0));
  const int time = roundint(std::max(seconds, 0.0) * 50) + fadingof(font) * 2 + 15;
  if (time > 0 && previous >= 1 && previous <= 20) layer.channelstop(g.speechdecoders[previous]);
  sound::rewindslot(sound::Tpool::speech, slot);
  if (g.speechfx[slot] != 0) layer.channelremovefx(channel, g.speechfx[slot]);
  g.speechfx[slot] = 0;
  const int n = voiceeffect(effect);
  if (g.dspeffects.inrange(n) && std::as_const(g.dspeffects)[n].typ >= 1 && std::as_const(g.dspeffects)[n].typ <= 5) {
    g.speechfx[slot] = layer.channelsetfx(channel, static_cast<audio::Tfxkind>(g.dspeffects[n].typ), 0);
    applydsp(g.speechfx[slot], n);
  }
  layer.channelsetattribute(channel, audio::Tattrib::vol, static_cast<float>(g.speechvol / 100.0));
  layer.channelplay(channel, true);
  g.speechactive = true;
  return time;
}

// ---- dialogue ---------------------------------------------------------------------------------

// Arguments that name a scene: lower-cased, then placeholders replaced.
std::string scenename(const Tstatement& s, int n) { return substitutevars(lowercase(s.raw(n)), false); }

// Shows (1) or hides (0) a row of a scene; levels and rows outside 1..9 are
// no rows.
bool setrow(const Tstatement& s, ShortInt flag) {
  std::string name = s.name(1);
  if (name == "self") name = g.textmode.name_of_scene;
  const int k = scriptindex(name);
  if (k == -1) return true;
  const int level = s.number(2);
  const int row = s.number(3);
  if (level < 1 || level > 9 || row < 1 || row > 9) return true;
  g.textmode.rows[k][level][row] = flag;
  return true;
}

}  // namespace

// ---- text lines ----------------------------------------------------------------------------------

bool cmdtextout(Tstatement& s) {
  RTextline& t = textline(s);
  // "-1" keeps the text; any other text, the empty one too, replaces it.
  const std::string text = translatetext(s.raw(2), "textout");
  if (text != "-1") {
    t.realtext = text;
    t.showntext = substitutevars(text, false);
  }
  if (!s.raw(3).empty() && !keeps(s, 3)) {
    t.sollpos.x = s.number(3);
    t.pos.x = static_cast<Single>(t.sollpos.x);
  }
  if (!s.raw(4).empty() && !keeps(s, 4)) {
    t.sollpos.y = s.number(4);
    t.pos.y = static_cast<Single>(t.sollpos.y);
  }
  if (const std::string f = s.raw(5); !f.empty() && f != "-1" && f != "0") {
    t.fontnum = textfont(s.number(5));
    if (std::as_const(g.fontlist)[t.fontnum].rowcount == 0) t.fontnum = 1;
  }
  if (!s.raw(6).empty() && !keeps(s, 6)) t.farbe = colourof(s, 6);
  if (t.realtext.empty()) {
    t.zeigen = false;
  } else if (!t.zeigen) {
    t.goesdown = false;
    t.fadetime = 0;
    t.fadebyte = 0;
    t.zeigen = true;
  }
  return true;
}

bool cmdtextalign(Tstatement& s) {
  const std::string a = s.name(2);
  textline(s).align = a == "center" ? 1 : a == "right" ? 2 : 0;
  return true;
}

bool cmdbindtext(Tstatement& s) {
  RTextline& t = textline(s);
  const std::string b = s.name(2);
  t.binded = b == "menu" ? 2 : b == "any" ? 3 : b == "taskbar" ? 4 : 1;
  t.bindtext = t.binded == 1 ? b : std::string();
  return true;
}

bool cmdtexthide(Tstatement& s) {
  textline(s).goesdown = true;
  return true;
}

bool cmdhidealltext(Tstatement&) {
  for (RTextline& t : g.textlines) t.goesdown = true;
  return true;
}

bool cmdshowalltext(Tstatement&) {
  for (int i = g.textlines.low; i <= g.textlines.high; ++i) {
    if (std::as_const(g.textlines)[i].realtext.empty()) continue;
    RTextline& t = g.textlines[i];
    t.zeigen = true;
    t.goesdown = false;
    t.fadetime = 0;
    t.fadebyte = 0;
  }
  return true;
}

bool cmdmovetext(Tstatement& s) {
  RTextline& t = textline(s);
  setexprbase(t.sollpos.x);
  t.sollpos.x = s.number(2);
  setexprbase(t.sollpos.y);
  t.sollpos.y = s.number(3);
  setexprbase(t.movetime);
  const int wait = startmotion(s, 4, t.pos, t.sollpos, t.movetime, t.movespeed, t.speedxy);
  // A negative time waits nothing.
  if (s.name(5) == "wait" && !skipping()) return !routewait(std::max(wait, 0));
  return true;
}

// ---- speech ------------------------------------------------------------------------------------

bool cmdspeech(Tstatement& s) {
  if (skipping()) return true;
  const std::string who = s.character(1);
  const int j = who.empty() || who == "\"none\"" ? -1 : roomcharindex(who);
  if (j == -1) return true;
  Rroomchar& c = g.roomchars[j];
  c.speaktext = s.translated(2, "speech");
  int font = c.usefont;
  if (font == -1) {
    const int def = c.sourcenum;
    font = g.characters.inrange(def) ? std::as_const(g.characters)[def].defaultfont : 0;
    if (font == 0) font = 1;
  }
  c.speakfont = textfont(font);
  const std::string voice = lowercase(s.translated(3, "voicespeech"));
  int slot = 0;
  const int voiced = isvoice(voice) ? startvoice(voice, s.name(4), c.speakfont, c.lastspeech, slot) : -1;
  if (voiced >= 0) {
    c.speaktime = voiced;
    c.lastspeech = slot;
  } else {
    c.speaktime = fadingof(c.speakfont) * 2 + g.textpace * static_cast<int>(c.speaktext.size()) + 50;
  }
  c.fadetime = 0;
  if (speechholds() && !anydontwait(s, {3, 4, 5})) return !routewait(std::max<int>(c.speaktime, 0));
  return true;
}

bool cmdoffspeech(Tstatement& s) {
  const double cell = setcellsize(g.activeroom);
  if (skipping()) return true;
  // The arguments are walk-map cells.
  setexprbase(cell > 0 ? truncint(g.offspeechposx / cell) : 0);
  g.offspeechposx = roundint(s.number(1) * cell);
  setexprbase(cell > 0 ? truncint(g.offspeechposy / cell) : 0);
  g.offspeechposy = roundint(s.number(2) * cell);
  g.offspeechtext = s.translated(3, "offspeech");
  g.offspeechfont = g.mainfont;
  const std::string voice = lowercase(s.translated(4, "voiceoffspeech"));
  int slot = 0;
  const int voiced = isvoice(voice) ? startvoice(voice, s.name(5), g.mainfont, g.offspeechslot, slot) : -1;
  if (voiced >= 0) {
    g.offspeechtime = voiced;
    g.offspeechvoice = true;
    g.offspeechslot = slot;
  } else {
    g.offspeechtime = fadingof(g.mainfont) * 2 + g.textpace * static_cast<int>(g.offspeechtext.size()) + 50;
    g.offspeechvoice = false;
  }
  g.offspeechfade = 0;
  if (speechholds() && !anydontwait(s, {4, 5})) return !routewait(std::max<int>(g.offspeechtime, 0));
  return true;
}

// ---- info text, colours and settings -------------------------------------------------------------

bool cmdshowinfo(Tstatement& s) {
  const std::string flag = s.name(2);
  g.infotext = (flag == "true" || flag == "1" ? "1" : "0") + s.translated(1, "showinfo");
  return true;
}

bool cmdinfotextcolor(Tstatement& s) {
  setexprbase(0);
  g.infocolor = static_cast<Integer>(colourof(s, 1));
  return true;
}

bool cmdofftextcolor(Tstatement& s) {
  setexprbase(0);
  g.offspeechcolor = static_cast<Integer>(colourof(s, 1));
  return true;
}

bool cmdtextspeed(Tstatement& s) {
  const std::string v = s.name(1);
  g.textpace = v == "fast" ? 2 : v == "slow" ? 4 : 3;
  return true;
}

bool cmdtextenabled(Tstatement& s) {
  g.speechtexton = s.name(1) == "true";
  return true;
}

bool cmdoffalign(Tstatement& s) {
  const std::string a = s.name(1);
  g.offspeechalign = a == "left" || a == "right" ? a : "center";
  return true;
}

bool cmdsetfont(Tstatement& s) {
  const int f = strictint(s.raw(1));
  const bool accepted = f <= g.fontcount;
  const std::string who = lowercase(s.raw(2));
  const int j = who.empty() ? -1 : roomcharindex(who);
  if (!accepted) return true;
  if (j != -1) {
    // -1: the definition's font.
    g.roomchars[j].usefont = f == -1 ? -1 : textfont(f);
  } else {
    g.mainfont = textfont(f);
  }
  return true;
}

bool cmdsettransparency(Tstatement& s) {
  const int a = roundint(s.number(1) * 2.55);
  const auto alpha = static_cast<std::uint32_t>(255 - a);
  g.taskbaralpha = static_cast<Byte>(alpha & 0xFF);
  g.uitransparency = static_cast<Int64>(static_cast<std::uint32_t>(alpha << 24));
  return true;
}

// ---- text entry --------------------------------------------------------------------------------

bool cmdentertext(Tstatement& s) {
  if (skipping()) return true;
  std::string display = s.raw(1);
  if (display.find('[') == std::string::npos) display = "[" + display + "]";
  const std::size_t open = display.find('[');
  const std::size_t close = display.find(']', open + 1);
  const std::string name = display.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
  int slot = variableindex(name);
  const bool known = slot != -1;
  if (!known) slot = variableindex("");
  // Every variable named and this one new: the entry cannot start.
  if (slot == -1) return true;
  Rgameint& v = g.gameints[slot];
  v.isstring = true;
  if (known) {
    g.textentry.backup = v.text;
  } else {
    v.name = name;
    g.textentry.backup.clear();
  }
  v.text.clear();

  Entertextstuff& e = g.textentry;
  e.displaytext = display;
  e.startpos = static_cast<Integer>(open);
  e.giveover = slot;
  if (!keeps(s, 2)) e.pos.x = s.raw(2).empty() ? g.gamewidth / 2 - 100 : s.number(2);
  if (!keeps(s, 3)) e.pos.y = s.raw(3).empty() ? g.gameheight / 2 - 100 : s.number(3);
  if (!keeps(s, 4)) e.font = s.raw(4).empty() ? g.mainfont : textfont(s.number(4));
  if (!keeps(s, 5)) e.maxchar = s.raw(5).empty() ? 20 : s.number(5);
  e.color = s.raw(6).empty() ? static_cast<TColor>(g.offspeechcolor) : colourof(s, 6);
  e.showntext = substitutevars(e.displaytext, false);
  e.active = true;
  e.cursorpos = 0;
  return true;
}

// ---- dialogue scenes ---------------------------------------------------------------------------

bool cmdtextscene(Tstatement& s) {
  Rtextmode& t = g.textmode;
  if (t.intextscene) return true;
  const std::string scene = scenename(s, 1);
  if (scriptindex(scene) == -1) return true;
  t.name_of_scene = scene;
  for (auto [n, field] : {std::pair{2, &t.x}, std::pair{3, &t.y}, std::pair{4, &t.width}}) {
    setexprbase(*field);
    *field = std::max(s.number(n), 0);
  }
  const int size = s.number(5);
  t.itemsize = size > 0 ? size : g.gamewidth == 320 ? 25 : 50;
  t.currentlevel = 1;
  t.phase = 1;
  t.notalk = false;
  t.intextscene = true;
  g.tsvisible = true;
  g.tsfadecount = 0;
  return true;
}

bool cmdtextscenestyle(Tstatement& s) {
  const std::string style = scenename(s, 1);
  if (style == "useitem") g.textsceneitems = true;
  if (style == "usetext") g.textsceneitems = false;
  return true;
}

bool cmdactivate(Tstatement& s) { return setrow(s, 1); }
bool cmddeactivate(Tstatement& s) { return setrow(s, 0); }

bool cmdgotolevel(Tstatement& s) {
  const int level = s.number(1);
  if (level >= 1 && level <= 9) g.textmode.currentlevel = level;
  return true;
}

bool cmdendscene(Tstatement&) {
  if (g.tsfadecount != 0) {
    // The box fades out and the step ends the scene at 0; it also fades out
    // when the rows are still shown.
    g.tsclosing = true;
    g.tsvisible = false;
  } else {
    g.textmode.intextscene = false;
  }
  return true;
}

}  // namespace vm
