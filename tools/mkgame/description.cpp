// Reading a JSON description into the model: every key optional with a
// default, unknown keys refused (a misspelt key would otherwise be a silent
// default), UTF-8 texts converted to engine texts once.
#include <algorithm>
#include <iterator>

#include "core/codepage.h"
#include "core/convert.h"
#include "core/files.h"
#include "mkgame/mkgame_local.h"

namespace vm::mkgame {

namespace {

// Converts at the moment of reading, so callers get an engine text and must not pass it through
// fromutf8() again. Here and in the helpers below the code relies on fail() not returning: without
// that, the get() after a failed type check would still run.
std::string engine(const Tjson& j, const std::string& path) {
  if (!j.is_string()) fail(path + " must be a text");
  return fromutf8(j.get<std::string>());
}

// A number written as 2.0 counts as floating point in the JSON library and is refused. The value
// is fetched as 64 bits, so that 3000000000 reaches the range check instead of being cut down to
// an int first.
int integer(const Tjson& j, const std::string& path) {
  if (!j.is_number_integer()) fail(path + " must be an integer");
  const auto v = j.get<std::int64_t>();
  if (v < INT32_MIN || v > INT32_MAX) fail(path + " is out of the 32-bit range");
  return static_cast<int>(v);
}

// Integers stand in for flags: 0 is false and a nonzero one such as 2 or -1 is true. A text like
// "yes", a real number or null ends in the failure.
bool boolean(const Tjson& j, const std::string& path) {
  if (j.is_boolean()) return j.get<bool>();
  if (j.is_number_integer()) return j.get<std::int64_t>() != 0;
  fail(path + " must be true or false");
}

// Folds n digits from the left, most significant first: "1f" gives 1, then 1 * 16 + 15 = 31. There
// is no bounds check on s[i], so the caller must have checked the length before. The callers ask
// for at most six digits, which keeps the result within an int.
int hexdigits(const std::string& s, std::size_t from, std::size_t n, const std::string& path) {
  int v = 0;
  for (std::size_t i = from; i < from + n; ++i) {
    const char c = s[i];
    const int d = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
    if (d < 0) fail(path + " must be \"#RRGGBB\"");
    v = v * 16 + d;
  }
  return v;
}

// A colour of the game data ($00BBGGRR): an integer as stored, or "#RRGGBB".
int colour(const Tjson& j, const std::string& path) {
  // An integer is taken unchanged and so has to be in the stored order already: 255 is full red,
  // 16711680 (0xFF0000) is full blue.
  if (j.is_number_integer()) return integer(j, path);
  if (!j.is_string() || j.get<std::string>().size() != 7 || j.get<std::string>()[0] != '#') {
    fail(path + " must be an integer or \"#RRGGBB\"");
  }
  const std::string s = j.get<std::string>();
  // The text has red first and the stored value has blue on top, so the pairs are picked from the
  // end. "#FF8000" gives 0x00 << 16 | 0x80 << 8 | 0xFF = 0x0080FF, which is 33023.
  return hexdigits(s, 5, 2, path) << 16 | hexdigits(s, 3, 2, path) << 8 | hexdigits(s, 1, 2, path);
}

// A picture colour: "#RRGGBB" or "#RRGGBBAA", as 0xRRGGBBAA.
std::uint32_t rgba(const Tjson& j, const std::string& path) {
  // A value that is no text becomes an empty string and fails the length test below, so one
  // message serves both cases. The length is tested before s[0] is looked at.
  const std::string s = j.is_string() ? j.get<std::string>() : std::string();
  if ((s.size() != 7 && s.size() != 9) || s[0] != '#') fail(path + " must be \"#RRGGBB\" or \"#RRGGBBAA\"");
  const auto v = static_cast<std::uint32_t>(hexdigits(s, 1, 6, path));
  // The six colour digits move up one byte to make room for alpha, which is opaque when not given:
  // "#FF8000" becomes 0xFF8000FF and "#FF800080" becomes 0xFF800080. The cast to unsigned comes
  // before the shift, because a red of 0x80 or more would not fit a signed int.
  return v << 8 | (s.size() == 9 ? static_cast<std::uint32_t>(hexdigits(s, 7, 2, path)) : 0xFF);
}

// An empty list is valid and gives no lines. The index, counted from 0, is added to the path, so a
// message can point at the very element that is no text.
Tlines lines(const Tjson& j, const std::string& path) {
  if (!j.is_array()) fail(path + " must be a list of texts");
  Tlines out;
  for (std::size_t i = 0; i < j.size(); ++i) out.push_back(engine(j[i], path + "[" + std::to_string(i) + "]"));
  return out;
}

// The length must match exactly, so callers may index the result from 0 to n - 1 without checking
// again. A wrong element is reported under the path of the whole list, without its index.
std::vector<int> ints(const Tjson& j, std::size_t n, const std::string& path) {
  if (!j.is_array() || j.size() != n) fail(path + " must be a list of " + std::to_string(n) + " integers");
  std::vector<int> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(integer(j[i], path));
  return out;
}

// Name -> text pairs, from an object (in its order) or a list of pairs.
std::vector<std::pair<std::string, std::string>> namepairs(const Tjson& j, const std::string& path) {
  // Both forms end in the same list of pairs. The list form can carry the same name twice, and
  // nothing here removes repeats; names and texts alike are converted to engine texts.
  std::vector<std::pair<std::string, std::string>> out;
  if (j.is_object()) {
    for (const auto& [k, v] : j.items()) out.emplace_back(fromutf8(k), engine(v, path + "." + k));
  } else if (j.is_array()) {
    for (std::size_t i = 0; i < j.size(); ++i) {
      const auto p = path + "[" + std::to_string(i) + "]";
      if (!j[i].is_array() || j[i].size() != 2) fail(p + " must be a pair");
      out.emplace_back(engine(j[i][0], p), engine(j[i][1], p));
    }
  } else {
    fail(path + " must be an object or a list of pairs");
  }
  return out;
}

// One JSON object of the description: keys are looked up with defaults, and
// finish() refuses the keys nobody asked for.
class Tnode {
 public:
  // Only a reference to the JSON value is kept, so the value must outlive the node; the path is
  // copied and serves the messages. A value that is no object fails here, so the lookups below can
  // rely on having one.
  Tnode(const Tjson& j, std::string path) : j_(j), path_(std::move(path)) {
    if (!j.is_object()) fail(path_ + " must be an object");
  }
  const std::string& path() const { return path_; }
  std::string at(const std::string& key) const { return path_ + "." + key; }

  // Marks the key as known even when it is absent, since finish() compares against this set. The
  // result points into the JSON value. A key given as null yields a pointer to a JSON null, not
  // nullptr, so null differs from a missing key and most readers refuse it.
  const Tjson* get(const std::string& key) {
    used_.insert(key);
    const auto it = j_.find(key);
    return it == j_.end() ? nullptr : &*it;
  }
  // Asking with has() counts as a use too: a key tested here and then never read will not be
  // refused by finish().
  bool has(const std::string& key) { return get(key) != nullptr; }
  // The default is handed back unchecked; only a given value goes through the type and range test.
  // The mkgame:: prefix is needed because this member hides the free function of the same name.
  int integer(const std::string& key, int def) {
    const auto* j = get(key);
    return j ? mkgame::integer(*j, at(key)) : def;
  }
  bool boolean(const std::string& key, bool def) {
    const auto* j = get(key);
    return j ? mkgame::boolean(*j, at(key)) : def;
  }
  std::string text(const std::string& key, const std::string& def) {
    const auto* j = get(key);
    return j ? engine(*j, at(key)) : def;
  }
  int colour(const std::string& key, int def) {
    const auto* j = get(key);
    return j ? mkgame::colour(*j, at(key)) : def;
  }
  // An integer that may be null (an empty field).
  std::optional<int> optint(const std::string& key, std::optional<int> def) {
    // Three outcomes: a missing key keeps the default, null clears the value even if the default
    // has one, and an integer replaces it.
    const auto* j = get(key);
    if (!j) return def;
    if (j->is_null()) return std::nullopt;
    return mkgame::integer(*j, at(key));
  }
  // Keeps "not given" apart from "given but empty": a missing key yields no value, while [] yields
  // a present list with no lines.
  std::optional<Tlines> optlines(const std::string& key) {
    const auto* j = get(key);
    if (!j) return std::nullopt;
    return mkgame::lines(*j, at(key));
  }
  // A given point must have both numbers; it is not possible to set one and keep the default of
  // the other.
  std::pair<int, int> point(const std::string& key, std::pair<int, int> def) {
    const auto* j = get(key);
    if (!j) return def;
    const auto v = ints(*j, 2, at(key));
    return {v[0], v[1]};
  }
  // Call it after the last lookup, because a key read later would still count as unknown here. It
  // stops at the first stray key, and it checks this object only: nested objects need a node and a
  // finish() of their own.
  void finish() const {
    for (const auto& [k, v] : j_.items()) {
      if (!used_.count(k)) fail(path_ + ": unknown key \"" + k + "\"");
    }
  }

 private:
  const Tjson& j_;
  std::string path_;
  std::set<std::string> used_;
};

// Runs f on the elements of an optional list, with a fresh node and the index from 0. A missing
// key means no calls at all. The finish() comes after f, so f only reads its keys and need not
// close the node; an element that is no object fails when its node is built. The length is not
// limited here, so callers that index a fixed table must check it first.
template <class F>
void eachobject(Tnode& parent, const std::string& key, F&& f) {
  const auto* j = parent.get(key);
  if (!j) return;
  if (!j->is_array()) fail(parent.at(key) + " must be a list");
  for (std::size_t i = 0; i < j->size(); ++i) {
    Tnode n((*j)[i], parent.at(key) + "[" + std::to_string(i) + "]");
    f(n, i);
    n.finish();
  }
}

// The content of a file named in the description (relative to its folder).
std::string readfile(const fs::path& base, const Tjson& name, const std::string& path) {
  if (!name.is_string()) fail(path + " must name a file");
  const fs::path given(name.get<std::string>());
  // An absolute path is used as it stands, a relative one is joined to the folder. Testing for the
  // file before reading lets the message name both the key and the full path.
  const fs::path p = given.is_absolute() ? given : base / given;
  if (!fileexists(p)) fail(path + ": no file " + p.string());
  return readfilebytes(p);
}

// Shared by items, room characters, room objects and rooms. Both fields stay without a value when
// the key is missing, which is not the same as an empty list.
void scriptowner(Tnode& n, Rscriptowner& o) {
  o.script = n.optlines("script");
  o.sounds = n.optlines("sounds");
}

// ---- game.001 ------------------------------------------------------------------

// A typeface and its size: {"typeface": FILE, "pixelsize": N}, the keys of
// a game font or of the system font.
std::optional<Rtypeface> typeface(Tnode& n, const fs::path& base) {
  const auto* file = n.get("typeface");
  // Read before the test for "typeface", so that the key is known and its type is checked in
  // either case. The 16 applies only when a typeface is given without a size.
  const int pixelsize = n.integer("pixelsize", 16);
  if (!file) {
    // A size alone would have no effect, so it is refused instead of being dropped silently.
    // Having no typeface at all is no error here; the caller decides whether that is allowed.
    if (n.has("pixelsize")) fail(n.at("pixelsize") + " needs a \"typeface\"");
    return std::nullopt;
  }
  if (!file->is_string()) fail(n.at("typeface") + " must name a file");
  const fs::path given(file->get<std::string>());
  Rtypeface t{given.is_absolute() ? given : base / given, pixelsize};
  if (!fileexists(t.file)) fail(n.at("typeface") + ": no file " + t.file.string());
  if (pixelsize < 4 || pixelsize > 256) fail(n.at("pixelsize") + " must be 4..256");
  return t;
}

Rfontdesc font(Tnode& n, const fs::path& base) {
  // A typeface gives the cells and widths; the keys below still win.
  const auto face = typeface(n, base);
  // Start from the values derived from the typeface, or from the plain defaults, then pass each
  // current field as the default of its key. A key that is given overrides the typeface and a
  // missing one leaves it alone.
  Rfontdesc f = face ? typefacefont(*face) : Rfontdesc{};
  f.name = n.text("name", f.name);
  f.charset = n.optint("charset", f.charset);
  f.fade = n.integer("fade", f.fade);
  f.spacing = n.optint("spacing", f.spacing);
  f.patwidth = n.integer("patwidth", f.patwidth);
  f.patheight = n.integer("patheight", f.patheight);
  f.rowcount = n.integer("rowcount", f.rowcount);
  f.colcount = n.integer("colcount", f.colcount);
  if (f.patwidth < 1 || f.patheight < 1 || f.rowcount < 1 || f.colcount < 1 || f.patwidth * f.rowcount > 8192 ||
      f.patheight * f.colcount > 8192) {
    fail(n.path() + ": glyph cells and sheets need sizes from 1 to 8192 pixels");
  }
  // Unlike the fields above, the default is a fixed 0 and not the value already in f.
  f.bmpcount = n.integer("bmpcount", 0);
  // Broad settings come first and single codes after them: "width": 8 with "widths": {"65": 12}
  // fills the table with 8 and then sets entry 65 - 32 = 33 to 12. In the other order the fill
  // would wipe out the single widths.
  if (n.has("width")) f.widths.fill(n.integer("width", 10));
  // A null is stored as -1 in the whole table. The has() test keeps a missing key from overwriting
  // what the typeface supplied.
  if (n.has("width2")) f.widths2.fill(n.optint("width2", std::nullopt).value_or(-1));
  if (const auto* w = n.get("widths")) {
    if (!w->is_object()) fail(n.at("widths") + " must map character codes to widths");
    for (const auto& [code, v] : w->items()) {
      int b = 0;
      // Object keys are texts in JSON, so the code must be parsed first. The tables start at code
      // 32, hence the index b - 32, which the range test keeps between 0 and 223.
      if (!tryint(code, b) || b < 32 || b > 255) fail(n.at("widths") + ": \"" + code + "\" is no code 32..255");
      // A pair sets both tables for the code; a single integer sets the first and leaves widths2
      // as the steps above made it.
      if (v.is_array()) {
        const auto pair = ints(v, 2, n.at("widths." + code));
        f.widths[b - 32] = pair[0];
        f.widths2[b - 32] = pair[1];
      } else {
        f.widths[b - 32] = integer(v, n.at("widths." + code));
      }
    }
  }
  return f;
}

// Each field is its own default, so the keys change only what they name. That matters with a
// generated game, whose settings are already filled in when this runs.
void settings(Tnode& n, Rsettingsdesc& s) {
  s.use_bgimage = n.boolean("use_bgimage", s.use_bgimage);
  s.bgimage = n.text("bgimage", s.bgimage);
  s.startscript = n.text("startscript", s.startscript);
  s.mainscriptname = n.text("mainscriptname", s.mainscriptname);
  s.anyroomname = n.text("anyroomname", s.anyroomname);
  s.screenchange = n.integer("screenchange", s.screenchange);
  s.menutextbutton = n.boolean("menutextbutton", s.menutextbutton);
  s.showlinkitem = n.boolean("showlinkitem", s.showlinkitem);
  s.showactiontext = n.boolean("showactiontext", s.showactiontext);
  s.taskbaron = n.boolean("taskbaron", s.taskbaron);
  s.defaultblurmode = n.boolean("defaultblurmode", s.defaultblurmode);
  s.taskbarattop = n.boolean("taskbarattop", s.taskbarattop);
  s.stackitems = n.boolean("stackitems", s.stackitems);
  s.taskbarauto = n.boolean("taskbarauto", s.taskbarauto);
  s.actiontexty = n.integer("actiontexty", s.actiontexty);
  s.usemenuroom = n.boolean("usemenuroom", s.usemenuroom);
  s.menuroomname = n.text("menuroomname", s.menuroomname);
  s.taskbarheight = n.integer("taskbarheight", s.taskbarheight);
  s.taskbarroomname = n.text("taskbarroomname", s.taskbarroomname);
  s.taskbarmode = n.integer("taskbarmode", s.taskbarmode);
  s.taskbarhide = n.boolean("taskbarhide", s.taskbarhide);
  s.mousemode = n.integer("mousemode", s.mousemode);
  s.usewheel = n.boolean("usewheel", s.usewheel);
  s.menufade = n.integer("menufade", s.menufade);
  s.textscenefade = n.integer("textscenefade", s.textscenefade);
  s.transparency = n.integer("transparency", s.transparency);
  s.menuhicolor = n.colour("menuhicolor", s.menuhicolor);
  s.menubgcolor = n.colour("menubgcolor", s.menubgcolor);
  s.menutextcolor = n.colour("menutextcolor", s.menutextcolor);
  s.offspeechcolor = n.colour("offspeechcolor", s.offspeechcolor);
  // Handled apart from the other colours because null is allowed here and clears the value,
  // whereas n.colour() would refuse a null.
  if (const auto* j = n.get("infocolor")) {
    s.infocolor = j->is_null() ? std::nullopt : std::optional<int>(colour(*j, n.at("infocolor")));
  }
  s.textscenelayout = n.integer("textscenelayout", s.textscenelayout);
  s.textscenemark = n.integer("textscenemark", s.textscenemark);
  s.textscenemarkcolor = n.colour("textscenemarkcolor", s.textscenemarkcolor);
  s.textscenecolor = n.colour("textscenecolor", s.textscenecolor);
  s.textscenehicolor = n.colour("textscenehicolor", s.textscenehicolor);
  s.textscenebgcolor = n.colour("textscenebgcolor", s.textscenebgcolor);
  s.textsceneitems = n.boolean("textsceneitems", s.textsceneitems);
  s.duckmusic = n.boolean("duckmusic", s.duckmusic);
  s.usecoin = n.boolean("usecoin", s.usecoin);
  s.rightclickcoin = n.boolean("rightclickcoin", s.rightclickcoin);
  s.coinroomname = n.text("coinroomname", s.coinroomname);
  s.coinfadetime = n.integer("coinfadetime", s.coinfadetime);
  s.coinoffsety = n.integer("coinoffsety", s.coinoffsety);
  s.coinoffsetx = n.integer("coinoffsetx", s.coinoffsetx);
}

// ---- game.002 ------------------------------------------------------------------

Rcursordesc cursor(Tnode& n) {
  Rcursordesc c;
  if (const auto* p = n.get("picture")) c.frames = {engine(*p, n.at("picture"))};
  // Read after "picture", so the list replaces the single frame when both keys are given; items,
  // objects and characters refuse their similar pair of keys instead.
  if (const auto* f = n.get("frames")) c.frames = lines(*f, n.at("frames"));
  c.command = n.integer("command", 1);
  c.animspeed = n.integer("animspeed", c.animspeed);
  std::tie(c.clickx, c.clicky) = n.point("click", {0, 0});
  return c;
}

Ritemdesc item(Tnode& n) {
  Ritemdesc it;
  it.name = n.text("name", "");
  scriptowner(n, it);
  // Both keys are looked up before the branch, so each is known to finish() and the clash can be
  // reported with its own message.
  const auto* states = n.get("states");
  const auto* picture = n.get("picture");
  if (!states) {
    // Without states the item gets one frame in its first state. An item named "Key" with neither
    // key uses the picture "key"; when the name is empty too, it stays without a frame.
    const std::string pic = picture ? engine(*picture, n.at("picture")) : lowercase(it.name);
    if (!pic.empty()) it.states[0].frames.push_back({pic, ""});
    return it;
  }
  if (picture) fail(n.path() + ": \"picture\" and \"states\" together");
  // The limit protects the indexing below: list position k goes straight into it.states[k]. States
  // beyond the end of a shorter list keep their defaults.
  if (!states->is_array() || states->size() > 10) fail(n.at("states") + " must be a list of at most 10 states");
  for (std::size_t k = 0; k < states->size(); ++k) {
    Tnode s((*states)[k], n.at("states") + "[" + std::to_string(k) + "]");
    it.states[k].animspeed = s.integer("animspeed", 5);
    if (const auto* frames = s.get("frames")) {
      if (!frames->is_array()) fail(s.at("frames") + " must be a list");
      for (std::size_t j = 0; j < frames->size(); ++j) {
        const auto& fj = (*frames)[j];
        const auto fp = s.at("frames") + "[" + std::to_string(j) + "]";
        // A plain text is short for a frame with a picture and no script. An object can carry
        // both, and needs its own node so that misspelt keys inside the frame are refused as well.
        if (fj.is_string()) {
          it.states[k].frames.push_back({engine(fj, fp), ""});
        } else {
          Tnode f(fj, fp);
          it.states[k].frames.push_back({f.text("picture", ""), f.text("script", "")});
          f.finish();
        }
      }
    }
    s.finish();
  }
  return it;
}

Rframedesc frame(const Tjson& j, const std::string& path) {
  // The short form: the text becomes the first image, the second image and the script stay empty,
  // and the four offsets are 0.
  if (j.is_string()) return Rframedesc{engine(j, path), "", "", 0, 0, 0, 0};
  Tnode f(j, path);
  Rframedesc fr;
  fr.image1 = f.text("image1", "");
  fr.image2 = f.text("image2", "");
  fr.script = f.text("script", "");
  std::tie(fr.x1, fr.y1) = f.point("offset1", {0, 0});
  std::tie(fr.x2, fr.y2) = f.point("offset2", {0, 0});
  f.finish();
  return fr;
}

// Used for objects and characters. It does not call finish(), because a character state has
// further keys that its caller reads from the same node; the caller closes it.
void state(Tnode& s, Rstatedesc& st) {
  st.animspeed = s.integer("animspeed", st.animspeed);
  if (const auto* frames = s.get("frames")) {
    if (!frames->is_array()) fail(s.at("frames") + " must be a list");
    // A given list replaces the frames instead of adding to them, so [] leaves the state with
    // none. Without the key the present frames stay.
    st.frames.clear();
    for (std::size_t j = 0; j < frames->size(); ++j) {
      st.frames.push_back(frame((*frames)[j], s.at("frames") + "[" + std::to_string(j) + "]"));
    }
  }
}

Robjectdesc object(Tnode& n) {
  Robjectdesc o;
  o.name = n.text("name", "");
  o.width = n.integer("width", o.width);
  o.height = n.integer("height", o.height);
  o.drawadd = n.boolean("drawadd", o.drawadd);
  const auto* states = n.get("states");
  const auto* picture = n.get("picture");
  // Same rule as for items: no states means a single frame in the first state, named by "picture"
  // or by the object's name in lower case, and no frame when that text is empty.
  if (!states) {
    const std::string pic = picture ? engine(*picture, n.at("picture")) : lowercase(o.name);
    if (!pic.empty()) o.states[0].frames.push_back(Rframedesc{pic, "", "", 0, 0, 0, 0});
    return o;
  }
  if (picture) fail(n.path() + ": \"picture\" and \"states\" together");
  if (!states->is_array() || states->size() > 10) fail(n.at("states") + " must be a list of at most 10 states");
  for (std::size_t k = 0; k < states->size(); ++k) {
    Tnode s((*states)[k], n.at("states") + "[" + std::to_string(k) + "]");
    state(s, o.states[k]);
    s.finish();
  }
  return o;
}

Rcharacterdesc character(Tnode& n) {
  Rcharacterdesc c;
  c.name = n.text("name", "");
  c.textcolor = n.colour("textcolor", c.textcolor);
  c.walkspeed = n.integer("walkspeed", c.walkspeed);
  c.dontzoom = n.boolean("dontzoom", c.dontzoom);
  c.useleft = n.boolean("useleft", c.useleft);
  c.memres = n.boolean("memres", c.memres);
  c.ghost = n.boolean("ghost", c.ghost);
  c.walksound = n.text("walksound", "");
  if (const auto* e = n.get("extranames")) c.extranames = lines(*e, n.at("extranames"));
  c.defaultfont = n.integer("defaultfont", c.defaultfont);
  c.charzoom = n.integer("charzoom", c.charzoom);
  const int width = n.integer("width", 40), height = n.integer("height", 80);
  // The default middle is half the width and the full height, so the default size 40 x 80 gives
  // the point (20, 80). It follows the character's own "width" and "height", which is why they are
  // read first.
  const auto [mx, my] = n.point("middle", {width / 2, height});
  // Applied to all states before single ones are read, so that a state's own keys start from the
  // character's values, and states that are not listed have a size too.
  for (auto& st : c.states) {
    st.width = width;
    st.height = height;
    st.middlex = mx;
    st.middley = my;
  }
  const auto* states = n.get("states");
  const auto* picture = n.get("picture");
  if (!states) {
    // Standing, walking and talking in the three facings.
    const std::string pic = picture ? engine(*picture, n.at("picture")) : lowercase(c.name);
    if (!pic.empty()) {
      // Indexes 0 to 11 are the states that the description numbers 1 to 12; the rest get no frame
      // this way.
      for (int k = 0; k < 12; ++k) c.states[k].frames.push_back(Rframedesc{pic, "", "", 0, 0, 0, 0});
    }
    return c;
  }
  if (picture) fail(n.path() + ": \"picture\" and \"states\" together");
  if (!states->is_object()) fail(n.at("states") + " must map state numbers 1..36 to states");
  for (const auto& [key, sj] : states->items()) {
    int k = 0;
    // Numbers in the description count from 1 and the table from 0, so key "13" fills
    // c.states[12]. The range test guards that index. States may be given in any order and with
    // gaps.
    if (!tryint(key, k) || k < 1 || k > 36) fail(n.at("states") + ": \"" + key + "\" is no state 1..36");
    Tnode s(sj, n.at("states." + key));
    auto& st = c.states[k - 1];
    st.width = s.integer("width", st.width);
    st.height = s.integer("height", st.height);
    // The fallback is the middle set for the whole character, not one worked out from this state's
    // size: a state that only widens 40 to 60 keeps the middle x at 20.
    std::tie(st.middlex, st.middley) = s.point("middle", {st.middlex, st.middley});
    state(s, st);
    s.finish();
  }
  return c;
}

Rroomchardesc roomchar(Tnode& n) {
  Rroomchardesc r;
  r.instance = n.text("instance", "");
  // Read after the instance, since that name is the default: a character placed under its own name
  // needs no "source".
  r.source = n.text("source", r.instance);
  r.room = n.text("room", "");
  r.x = n.integer("x", 0);
  r.y = n.integer("y", 0);
  r.direction = n.integer("direction", r.direction);
  r.moveable = n.boolean("moveable", r.moveable);
  scriptowner(n, r);
  return r;
}

void rects(const Tjson& j, const std::string& path, int w, int h, std::vector<std::uint8_t>& cells,
           std::uint8_t value) {
  if (!j.is_array()) fail(path + " must be a list of [x1, y1, x2, y2] cell rectangles");
  for (std::size_t i = 0; i < j.size(); ++i) {
    const auto r = ints(j[i], 4, path + "[" + std::to_string(i) + "]");
    // Cells count from 1 and both corners belong to the rectangle. Together these tests put every
    // cell of it inside the grid, which the unchecked indexing below depends on.
    if (r[0] < 1 || r[1] < 1 || r[2] > w || r[3] > h || r[0] > r[2] || r[1] > r[3]) {
      fail(path + "[" + std::to_string(i) + "] is not a rectangle of cells inside " + std::to_string(w) + " x " +
           std::to_string(h));
    }
    // The grid is stored column by column, so a step in x moves by h entries. With h = 3 the
    // rectangle [2, 1, 3, 2] sets entries 3 and 4 for x = 2 and entries 6 and 7 for x = 3.
    for (int x = r[0]; x <= r[2]; ++x) {
      for (int y = r[1]; y <= r[3]; ++y) cells[static_cast<std::size_t>(x - 1) * h + (y - 1)] = value;
    }
  }
}

// "free", "blocked", or an object with rows of "#" (blocked) and "." (free),
// rectangles of free and blocked cells, the layout, a length and a raw line.
void walkmap(const Tjson* j, const std::string& path, Rroomdesc& room) {
  // Set before the early returns, so that the grid size is also settled for the short forms. It
  // needs room.fine, which room() therefore reads before it calls this. A missing map and "free"
  // leave walkblocked untouched.
  room.walkfine = room.fine;
  if (!j || (j->is_string() && j->get<std::string>() == "free")) return;
  if (j->is_string() && j->get<std::string>() == "blocked") {
    room.walkblocked.assign(static_cast<std::size_t>(walkwidth(room.fine) * walkheight(room.fine)), 1);
    return;
  }
  Tnode n(*j, path);
  // The map may use another resolution than the room, so the width and height below come from
  // walkfine and not from room.fine.
  room.walkfine = n.boolean("fine", room.fine);
  const int w = walkwidth(room.walkfine), h = walkheight(room.walkfine);
  const auto* rows = n.get("rows");
  const auto* freecells = n.get("free");
  // The starting value depends on what is given. With "rows" or "free" the grid starts blocked and
  // those keys open cells; with neither, it starts free and "blocked" closes cells.
  std::vector<std::uint8_t> grid(static_cast<std::size_t>(w * h), rows || freecells ? 1 : 0);
  if (rows) {
    const Tlines r = lines(*rows, n.at("rows"));
    if (static_cast<int>(r.size()) > h) fail(n.at("rows") + " has more than " + std::to_string(h) + " rows");
    // Fewer or shorter rows than the grid has are accepted, and the cells they do not reach stay
    // blocked from the fill above.
    for (std::size_t y = 0; y < r.size(); ++y) {
      if (static_cast<int>(r[y].size()) > w) fail(n.at("rows") + " has a row longer than " + std::to_string(w));
      for (std::size_t x = 0; x < r[y].size(); ++x) {
        const char c = r[y][x];
        if (c != '#' && c != '.') fail(n.at("rows") + " may hold only \"#\" and \".\"");
        // Rows are read line by line but stored by column, in the same layout as in rects(): with
        // h = 3 the third character of the second row goes to entry 2 * 3 + 1 = 7.
        grid[x * static_cast<std::size_t>(h) + y] = c == '#';
      }
    }
  }
  // The order settles overlaps: free rectangles cut into the rows, then blocked ones go on top, so
  // a cell named in both ends up blocked.
  if (freecells) rects(*freecells, n.at("free"), w, h, grid, 0);
  if (const auto* b = n.get("blocked")) rects(*b, n.at("blocked"), w, h, grid, 1);
  room.walkblocked = std::move(grid);
  if (const auto* l = n.get("length")) {
    const int len = integer(*l, n.at("length"));
    // Up to twice a full line: longer lines test nothing more.
    constexpr int longest = 2 * 2 * 192 * 96;
    if (len < 0 || len > longest) fail(n.at("length") + " must be 0.." + std::to_string(longest));
    room.walklength = len;
  }
  // Stored next to the grid and not compared with it; the grid is built in either case.
  if (const auto* l = n.get("line")) room.walkline = engine(*l, n.at("line"));
  n.finish();
}

Rfxshapedesc fxshape(Tnode& n) {
  Rfxshapedesc s;
  s.active = n.boolean("active", s.active);
  // Three outcomes: a missing key keeps the default, null clears the value, and a flag or an
  // integer sets it.
  if (const auto* u = n.get("useroompos")) {
    s.useroompos = u->is_null() ? std::nullopt : std::optional<bool>(boolean(*u, n.at("useroompos")));
  }
  s.style = n.integer("style", s.style);
  s.roomname = n.text("roomname", "");
  s.middle = n.integer("middle", s.middle);
  std::tie(s.mirrorx, s.mirrory) = n.point("mirrorview", {0, 0});
  s.strength = n.integer("strength", s.strength);
  if (const auto* c = n.get("corners")) {
    if (!c->is_array() || c->size() != 4) fail(n.at("corners") + " must be four [x, y] points");
    for (std::size_t i = 0; i < 4; ++i) {
      const auto p = ints((*c)[i], 2, n.at("corners"));
      // The points are flattened to x and y in turn: [[1, 2], [3, 4], ...] fills entries 0 to 3
      // with 1, 2, 3, 4. The check for four points above keeps the index at 7 or below.
      s.corners[2 * i] = p[0];
      s.corners[2 * i + 1] = p[1];
    }
  }
  return s;
}

// A real number of the item map: a JSON number, a text as written ("1,5"), or null.
std::string realfield(const Tjson* j, const std::string& path) {
  // A missing key and null both give an empty field. A text is passed on without checking that it
  // is a number, which keeps its spelling, while a JSON number is formatted by realform().
  if (!j || j->is_null()) return {};
  if (j->is_string()) return engine(*j, path);
  if (j->is_number()) return realform(j->get<double>());
  fail(path + " must be a number, a text or null");
}

void itemmap(const Tjson* j, const std::string& path, Rroomdesc& r) {
  // Leaving the key out and giving false mean the same: the room's item map fields are not
  // touched.
  if (!j || (j->is_boolean() && !j->get<bool>())) return;
  Tnode n(*j, path);
  r.hasitemmap = n.boolean("show", true);
  const auto spacing = n.optint("spacing", std::nullopt);
  // Seven fields joined by semicolons, with empty ones kept so that the later fields hold their
  // places. An empty object gives "0;0;1;1;;;". The line is built even when "show" is false.
  r.itemmapline = inttostr(n.integer("left", 0)) + ";" + inttostr(n.integer("top", 0)) + ";" +
                  inttostr(n.integer("cols", 1)) + ";" + inttostr(n.integer("rows", 1)) + ";" +
                  realfield(n.get("itemwidth"), n.at("itemwidth")) + ";" +
                  realfield(n.get("itemheight"), n.at("itemheight")) + ";" + (spacing ? inttostr(*spacing) : "");
  n.finish();
}

// Needs the game size already read, because it is the default for the room's own. Reading order
// inside matters too: the name comes before the main image that defaults to it, and "fine" before
// the walk map.
Rroomdesc room(Tnode& n, const Rgamedesc& game) {
  Rroomdesc r;
  r.name = n.text("name", "");
  r.width = n.integer("width", game.width);
  r.height = n.integer("height", game.height);
  std::tie(r.posx, r.posy) = n.point("position", {0, 0});
  r.deepline1 = n.integer("deepline1", r.deepline1);
  r.deepline2 = n.integer("deepline2", r.deepline2);
  r.zoomfactor = n.integer("zoomfactor", r.zoomfactor);
  // The default applies only when the key is missing: a room "Hall" uses "hall", while an explicit
  // empty text means no picture, since picturerefs() passes over empty names.
  r.mainimage = n.text("mainimage", lowercase(r.name));
  r.paraimage = n.text("paraimage", "");
  r.fine = n.boolean("fine", r.fine);
  if (const auto* l = n.get("light")) {
    const auto v = ints(*l, 3, n.at("light"));
    r.light = {v[0], v[1], v[2]};
  }
  if (const auto* f = n.get("fxshapes")) {
    // Checked ahead of eachobject(), which accepts lists of any length, because the callback uses
    // the index directly on r.fxshapes.
    if (!f->is_array() || f->size() > 3) fail(n.at("fxshapes") + " must be a list of at most 3 shapes");
  }
  eachobject(n, "fxshapes", [&](Tnode& s, std::size_t i) { r.fxshapes[i] = fxshape(s); });
  itemmap(n.get("itemmap"), n.at("itemmap"), r);
  eachobject(n, "cellscripts", [&](Tnode& c, std::size_t) {
    Rcellscriptdesc cs;
    cs.x = c.integer("x", 1);
    cs.y = c.integer("y", 1);
    // The key is the opposite of the field: a cell script is in the long form unless "short" is
    // true.
    cs.longform = !c.boolean("short", false);
    if (const auto* l = c.get("lines")) cs.lines = lines(*l, c.at("lines"));
    r.cellscripts.push_back(std::move(cs));
  });
  walkmap(n.get("walkmap"), n.at("walkmap"), r);
  eachobject(n, "objects", [&](Tnode& o, std::size_t) {
    Rroomobjdesc ro;
    ro.instance = o.text("instance", "");
    ro.source = o.text("source", ro.instance);
    ro.x = o.integer("x", 0);
    ro.y = o.integer("y", 0);
    ro.state = o.integer("state", ro.state);
    ro.viewstyle = o.integer("viewstyle", ro.viewstyle);
    ro.viewpoint = o.integer("viewpoint", ro.viewpoint);
    ro.middleplus = o.optint("middleplus", std::nullopt);
    scriptowner(o, ro);
    r.objects.push_back(std::move(ro));
  });
  scriptowner(n, r);
  return r;
}

// ---- game.004 and media ------------------------------------------------------------

const char* const runnames[9] = {"speech",  "voicespeech", "offspeech", "voiceoffspeech", "showinfo",
                                 "textout", "setstring",   "row",       "kommandos"};

Rlangdesc language(Tnode& n, bool named) {
  Rlangdesc l;
  // The base language is read with named = false. The key is then never asked for, so a "name"
  // given there is refused as unknown.
  if (named) l.name = n.text("name", "");
  for (int k = 0; k < 9; ++k) {
    // The position in runnames is the index into l.runs, so changing the order of the names would
    // put the lists into other runs. A run that is not given keeps its default.
    if (const auto* j = n.get(runnames[k])) l.runs[k] = lines(*j, n.at(runnames[k]));
  }
  return l;
}

Rpicturedesc picture(Tnode& n, const fs::path& base) {
  Rpicturedesc p;
  // A missing size is taken as 0 x 0, and zero also passes the range check when written out.
  std::tie(p.width, p.height) = n.point("size", {0, 0});
  if (p.width < 0 || p.height < 0 || p.width > 8192 || p.height > 8192) fail(n.at("size") + " must be 0..8192");
  if (const auto* c = n.get("color")) p.rgba = rgba(*c, n.at("color"));
  p.border = n.integer("border", 0);
  if (const auto* f = n.get("file")) p.bytes = readfile(base, *f, n.at("file"));
  if (const auto* f = n.get("svg")) {
    // Depends on "file" having been read just before; the two sources exclude each other.
    if (p.bytes) fail(n.path() + ": \"file\" and \"svg\" together");
    p.svg = readfile(base, *f, n.at("svg"));
  }
  return p;
}

// A sound's notes, wave form and volume; a plain tone of ms and hz without them.
void soundshape(Tnode& n, Rsounddesc& d) {
  // An empty list is refused, so a tone without notes is described by leaving the key out. The
  // range test takes a frequency of 0 and a length of 0 as valid.
  if (const auto* notes = n.get("notes")) {
    if (!notes->is_array() || notes->empty()) fail(n.at("notes") + " must be a list of [hz, ms] pairs");
    for (std::size_t i = 0; i < notes->size(); ++i) {
      const auto p = n.at("notes[" + std::to_string(i) + "]");
      const auto v = ints((*notes)[i], 2, p);
      if (v[0] < 0 || v[0] > 96000 || v[1] < 0 || v[1] > 600000) fail(p + " must be [0..96000 hz, 0..600000 ms]");
      d.notes.emplace_back(v[0], v[1]);
    }
  }
  if (const auto* w = n.get("wave")) {
    static const std::pair<const char*, Rsounddesc::Twave> waves[] = {{"sine", Rsounddesc::sine},
                                                                      {"triangle", Rsounddesc::triangle},
                                                                      {"square", Rsounddesc::square},
                                                                      {"noise", Rsounddesc::noise}};
    // A value that is no text matches no entry and so gets the same message as an unknown name.
    // The test for a text has to come first, because get() would throw on another type.
    const auto* known = std::find_if(std::begin(waves), std::end(waves),
                                     [&](const auto& k) { return w->is_string() && w->get<std::string>() == k.first; });
    if (known == std::end(waves)) fail(n.at("wave") + " must be \"sine\", \"triangle\", \"square\" or \"noise\"");
    d.wave = known->second;
  }
  if (const auto* v = n.get("volume")) {
    // Written as the negation of "inside the range", so that a value which compares false with
    // everything, such as NaN, is refused too.
    if (!v->is_number() || !(v->get<double>() >= 0.0 && v->get<double>() <= 1.0))
      fail(n.at("volume") + " must be 0..1");
    d.volume = v->get<double>();
  }
}

// "pictures" has to be read before "loading", which may name one of them.
void media(Tnode& n, Rgamedesc& game, const fs::path& base) {
  if (const auto* p = n.get("pictures")) {
    if (!p->is_object()) fail(n.at("pictures") + " must map picture names to pictures");
    for (const auto& [name, pj] : p->items()) {
      Tnode pn(pj, n.at("pictures." + name));
      game.pictures[fromutf8(name)] = picture(pn, base);
      pn.finish();
    }
  }
  // Both keys fill the same table, with music second: a name given under both ends up with the
  // music entry.
  for (const char* key : {"sounds", "music"}) {
    const auto* s = n.get(key);
    if (!s) continue;
    if (!s->is_object()) fail(n.at(key) + " must map pool names to sounds");
    for (const auto& [name, sj] : s->items()) {
      Tnode sn(sj, n.at(std::string(key) + "." + name));
      Rsounddesc d;
      // Tone, shape and file are all read and stored side by side; giving a file does not rule out
      // the other keys.
      d.ms = sn.integer("ms", d.ms);
      d.hz = sn.integer("hz", d.hz);
      d.rate = sn.integer("rate", d.rate);
      soundshape(sn, d);
      if (const auto* f = sn.get("file")) d.bytes = readfile(base, *f, sn.at("file"));
      sn.finish();
      game.soundfiles[fromutf8(name)] = d;
    }
  }
  if (const auto* m = n.get("movies")) {
    if (!m->is_object()) fail(n.at("movies") + " must map pool names to files");
    for (const auto& [name, file] : m->items()) {
      game.moviefiles[fromutf8(name)] = readfile(base, file, n.at("movies." + name));
    }
  }
  if (const auto* m = n.get("missing")) {
    for (auto& name : lines(*m, n.at("missing"))) game.missing.insert(std::move(name));
  }
  if (const auto* m = n.get("unpooled")) {
    // Put into lower case, unlike the names in "missing", because completegame() looks these up
    // with the lower-case names from picturerefs().
    for (auto& name : lines(*m, n.at("unpooled"))) game.unpooled.insert(lowercase(name));
  }
  if (const auto* l = n.get("loading")) {
    if (l->is_boolean()) {
      // True asks for a picture with its default fields; false leaves game.loading as it was.
      if (l->get<bool>()) game.loading = Rpicturedesc{};
    } else if (l->is_string()) {
      // One of the pictures above, by name.
      const auto it = game.pictures.find(engine(*l, n.at("loading")));
      if (it == game.pictures.end())
        fail(n.at("loading") + ": no picture \"" + l->get<std::string>() + "\" in pictures");
      game.loading = it->second;
    } else {
      Tnode ln(*l, n.at("loading"));
      game.loading = picture(ln, base);
      ln.finish();
    }
  }
}

void raw(Tnode& n, Rrawdesc& r, const fs::path& base) {
  if (const auto* v = n.get("version")) r.versionline = engine(*v, n.at("version"));
  eachobject(n, "lines", [&](Tnode& o, std::size_t) {
    Rlineop op;
    op.member = o.text("member", "");
    op.line = o.integer("line", 1);
    const auto* rep = o.get("replace");
    const auto* ins = o.get("insert");
    const auto* del = o.get("delete");
    // Each comparison adds 0 or 1, so the sum counts the keys given. Zero is refused as well as
    // two or three, and the branches below can therefore treat the last case as "delete".
    if ((rep != nullptr) + (ins != nullptr) + (del != nullptr) != 1) {
      fail(o.path() + " needs exactly one of \"replace\", \"insert\" and \"delete\"");
    }
    if (rep) {
      op.kind = Rlineop::replace;
      op.texts = {engine(*rep, o.at("replace"))};
    } else if (ins) {
      op.kind = Rlineop::insert;
      // A single text is taken as a list of one line. "replace" accepts just one text, and
      // "delete" takes the number of lines instead of a text.
      op.texts = ins->is_array() ? lines(*ins, o.at("insert")) : Tlines{engine(*ins, o.at("insert"))};
    } else {
      op.kind = Rlineop::remove;
      op.count = integer(*del, o.at("delete"));
    }
    r.lines.push_back(std::move(op));
  });
  if (const auto* o = n.get("omit")) {
    for (auto& name : lines(*o, n.at("omit"))) r.omit.insert(std::move(name));
  }
  eachobject(n, "members", [&](Tnode& o, std::size_t) {
    Rrawmember m;
    m.archive = o.text("archive", "");
    m.name = o.text("name", "");
    // The archive must pass plainname() before the member is stored; a missing key becomes an
    // empty name and goes through the same test.
    if (!plainname(m.archive)) fail(o.at("archive") + " must name an archive of the data folder");
    const auto* text = o.get("text");
    const auto* ls = o.get("lines");
    const auto* file = o.get("file");
    if ((text != nullptr) + (ls != nullptr) + (file != nullptr) != 1) {
      fail(o.path() + " needs exactly one of \"text\", \"lines\" and \"file\"");
    }
    if (text) m.bytes = engine(*text, o.at("text"));
    if (ls) {
      // The lines are joined by Ttext, which yields the bytes, while "text" is stored just as
      // converted and "file" byte for byte.
      Ttext t;
      for (const auto& l : lines(*ls, o.at("lines"))) t.line(l);
      m.bytes = std::move(t.bytes());
    }
    if (file) m.bytes = readfile(base, *file, o.at("file"));
    m.protect = o.boolean("protect", false);
    r.members.push_back(std::move(m));
  });
}

// The content keys: the tables a generated game fills itself.
const char* const contentkeys[] = {"fonts", "presets", "booleans",  "commands", "mediapool",  "gamepool",
                                   "pools", "cursors", "items",     "objects",  "characters", "roomchars",
                                   "rooms", "scripts", "languages", "media"};

}  // namespace

// Builds the whole game from the parsed JSON in a fixed order: mode first, then the keys valid in
// every mode, then the content, and completegame() last. Relative file names are looked up from
// basedir. Either path ends with finish() on the top node, so a stray key at the top is refused in
// both.
Rgamedesc parsedescription(const Tjson& description, const fs::path& basedir) {
  Tnode n(description, "description");
  const std::string mode = n.text("mode", "normal");
  Rgamedesc game;
  if (mode != "normal") {
    // Asked before anything is generated, so that a content key gets a message naming the mode.
    // Without this test the finish() of the generated path would refuse it merely as an unknown
    // key; a new content key therefore belongs in the table too.
    for (const char* key : contentkeys) {
      if (n.has(key)) fail(std::string("description: \"") + key + "\" cannot be given with mode \"" + mode + "\"");
    }
    game = generatedgame(mode);
  }
  // From here on the defaults are the values already in the game, so for a generated game these
  // keys adjust what the generator chose.
  game.title = n.text("title", game.title);
  game.width = n.integer("width", game.width);
  game.height = n.integer("height", game.height);
  if (game.width < 1 || game.height < 1 || game.width > 8192 || game.height > 8192) {
    fail("description: the game size must be 1..8192 pixels");
  }
  game.version = n.text("version", game.version);
  if (const auto* p = n.get("password")) game.password = engine(*p, n.at("password"));
  if (const auto* p = n.get("protect")) {
    // Only the exact text "all" is special. Another bare text fails in lines(), which wants a
    // list, so a single name has to be written as ["name"].
    if (p->is_string() && p->get<std::string>() == "all") {
      game.protectall = true;
    } else {
      for (auto& name : lines(*p, n.at("protect"))) game.protect.insert(std::move(name));
    }
  }
  if (const auto* s = n.get("settings")) {
    Tnode sn(*s, n.at("settings"));
    settings(sn, game.settings);
    sn.finish();
  }
  // A group of its own in the description, though the three words are stored in the settings.
  if (const auto* w = n.get("words")) {
    Tnode wn(*w, n.at("words"));
    game.settings.linkword = wn.text("link", game.settings.linkword);
    game.settings.giveword = wn.text("give", game.settings.giveword);
    game.settings.walkword = wn.text("walk", game.settings.walkword);
    wn.finish();
  }
  if (const auto* r = n.get("raw")) {
    Tnode rn(*r, n.at("raw"));
    raw(rn, game.raw, basedir);
    rn.finish();
  }
  // A generated game is finished here. The content keys were ruled out above, and the code below
  // would add to tables the generator has already filled, such as the default font.
  if (mode != "normal") {
    n.finish();
    completegame(game);
    return game;
  }

  // Leaving the key out gives one default font, while an empty list gives none, which is why the
  // test is for the key and not for the result.
  if (n.has("fonts")) {
    eachobject(n, "fonts", [&](Tnode& f, std::size_t) { game.fonts.push_back(font(f, basedir)); });
  } else {
    game.fonts.push_back(Rfontdesc{});
  }
  if (const auto* sf = n.get("systemfont")) {
    Tnode sn(*sf, n.at("systemfont"));
    game.systemfont = typeface(sn, basedir);
    // typeface() allows a missing file name for game fonts, where it is optional; for the system
    // font it is the whole point, so the empty result becomes an error.
    if (!game.systemfont) fail(sn.path() + " needs a \"typeface\"");
    sn.finish();
  }
  if (const auto* p = n.get("presets")) {
    if (!p->is_array() || p->size() > 25) fail(n.at("presets") + " must be a list of at most 25 presets");
  }
  // Names go to the whole table first, "preset1" onwards, so presets that are not listed have one
  // too, and those listed without "name" keep it as their default.
  for (std::size_t i = 0; i < game.presets.size(); ++i)
    game.presets[i].name = "preset" + inttostr(static_cast<int>(i + 1));
  eachobject(n, "presets", [&](Tnode& p, std::size_t i) {
    auto& pr = game.presets[i];
    pr.name = p.text("name", pr.name);
    pr.typ = p.integer("typ", pr.typ);
    if (const auto* v = p.get("values")) {
      if (!v->is_array() || v->size() > 6) fail(p.at("values") + " must be at most 6 rows of 6 integers");
      for (std::size_t r = 0; r < v->size(); ++r) {
        const auto row = ints((*v)[r], 6, p.at("values"));
        // ints() has made sure of six values per row. Rows that are not given keep the preset's
        // defaults.
        std::copy(row.begin(), row.end(), pr.values[r].begin());
      }
    }
  });
  // Accepts the same two forms as namepairs(), but that helper insists on texts as values, so the
  // flags are read here.
  if (const auto* b = n.get("booleans")) {
    if (b->is_object()) {
      for (const auto& [name, v] : b->items())
        game.booleans.emplace_back(fromutf8(name), boolean(v, n.at("booleans." + name)));
    } else if (b->is_array()) {
      for (std::size_t i = 0; i < b->size(); ++i) {
        const auto& pj = (*b)[i];
        const auto p = n.at("booleans[" + std::to_string(i) + "]");
        if (!pj.is_array() || pj.size() != 2) fail(p + " must be a [name, value] pair");
        game.booleans.emplace_back(engine(pj[0], p), boolean(pj[1], p));
      }
    } else {
      fail(n.at("booleans") + " must be an object or a list of pairs");
    }
  }
  if (const auto* c = n.get("commands")) game.commands = namepairs(*c, n.at("commands"));
  if (const auto* m = n.get("mediapool")) game.mediapool = lines(*m, n.at("mediapool"));
  if (const auto* m = n.get("gamepool")) game.gamepool = lines(*m, n.at("gamepool"));
  if (const auto* p = n.get("pools")) {
    Tnode pn(*p, n.at("pools"));
    if (const auto* j = pn.get("images")) game.images = namepairs(*j, pn.at("images"));
    if (const auto* j = pn.get("sounds")) game.sounds = namepairs(*j, pn.at("sounds"));
    if (const auto* j = pn.get("music")) game.music = namepairs(*j, pn.at("music"));
    if (const auto* j = pn.get("movies")) game.movies = namepairs(*j, pn.at("movies"));
    pn.finish();
  }

  if (n.has("cursors")) {
    // The limit guards game.cursors[i] below. A value that is no list slips past this test and is
    // refused by eachobject().
    if (n.get("cursors")->is_array() && n.get("cursors")->size() > 10)
      fail(n.at("cursors") + " holds more than 10 cursors");
    eachobject(n, "cursors", [&](Tnode& c, std::size_t i) { game.cursors[i] = cursor(c); });
  } else {
    // The default pointer belongs to a missing key only; an empty list leaves the cursor table as
    // it was.
    game.cursors[0].frames = {"pointer"};
    game.cursors[0].command = 1;
  }
  eachobject(n, "items", [&](Tnode& i, std::size_t) { game.items.push_back(item(i)); });
  eachobject(n, "objects", [&](Tnode& o, std::size_t) { game.objects.push_back(object(o)); });
  eachobject(n, "characters", [&](Tnode& c, std::size_t) { game.characters.push_back(character(c)); });
  eachobject(n, "roomchars", [&](Tnode& r, std::size_t) { game.roomchars.push_back(roomchar(r)); });
  // Rooms can use game.width and game.height here because the size was read and checked near the
  // top.
  eachobject(n, "rooms", [&](Tnode& r, std::size_t) { game.rooms.push_back(room(r, game)); });
  eachobject(n, "scripts", [&](Tnode& s, std::size_t) {
    Rscriptdesc d;
    d.name = s.text("name", "");
    if (const auto* l = s.get("lines")) d.script = lines(*l, s.at("lines"));
    d.sounds = s.optlines("sounds");
    game.scripts.push_back(std::move(d));
  });
  if (const auto* l = n.get("languages")) {
    Tnode ln(*l, n.at("languages"));
    // Collected apart and moved in at the end, so game.languages is set only when the key is
    // given, even if the object inside is empty.
    std::pair<Rlangdesc, std::vector<Rlangdesc>> langs;
    if (const auto* b = ln.get("base")) {
      Tnode bn(*b, ln.at("base"));
      langs.first = language(bn, false);
      bn.finish();
    }
    eachobject(ln, "others", [&](Tnode& o, std::size_t) { langs.second.push_back(language(o, true)); });
    ln.finish();
    game.languages = std::move(langs);
  }
  if (const auto* m = n.get("media")) {
    Tnode mn(*m, n.at("media"));
    media(mn, game, basedir);
    mn.finish();
  }
  n.finish();
  // Comes last because it derives pool entries from the cursors, items, objects, characters, rooms
  // and settings read above, and respects the names that "media" put into game.unpooled.
  completegame(game);
  return game;
}

Rgamedesc parsedescriptionfile(const fs::path& file) {
  const std::string text = readfilebytes(file);
  Tjson j;
  // Only the parsing is inside the try block, to add the file name to the library's message.
  // Errors in the content come from parsedescription() and carry the path of the key instead.
  try {
    j = Tjson::parse(text, nullptr, true, true);  // comments allowed
  } catch (const nlohmann::json::exception& e) {
    fail(file.string() + ": " + e.what());
  }
  // The folder of the description itself is the base for the files it names, not the current
  // directory.
  return parsedescription(j, file.parent_path());
}

void completegame(Rgamedesc& game) {
  // A size of 0 stands for the size of the game, each direction on its own: 0 x 600 in an 800 x
  // 480 game becomes 800 x 600.
  for (auto& r : game.rooms) {
    if (r.width == 0) r.width = game.width;
    if (r.height == 0) r.height = game.height;
  }
  std::set<std::string> pooled;
  for (const auto& p : game.images) pooled.insert(p.first);
  // Adds a pool entry for each picture in use that neither the pool nor game.unpooled names: an
  // item picture "Door" comes back as "door" and adds the pair "door" and "door.png". The
  // references are a separate list, so appending to game.images does not disturb the loop.
  for (const auto& ref : picturerefs(game)) {
    if (!pooled.count(ref.name) && !game.unpooled.count(ref.name)) {
      game.images.emplace_back(ref.name, ref.name + ".png");
      pooled.insert(ref.name);
    }
  }
  bool protects = game.protectall || !game.protect.empty();
  for (const auto& m : game.raw.members) protects = protects || m.protect;
  if (protects && !game.password) game.password = "vellumark-demo-pass1";
}

// Lists the pictures the game refers to, in a fixed order, with the size each is wanted in. The
// order decides the size: a name used twice is kept once, with the size of its first use.
std::vector<Rpictureref> picturerefs(const Rgamedesc& game) {
  std::vector<Rpictureref> refs;
  std::set<std::string> seen;
  auto add = [&](const std::string& name, int w, int h) {
    if (name.empty()) return;
    std::string key = lowercase(name);
    // Names are compared in lower case, so "Door" and "door" are one picture. The set takes a copy
    // of the key, which leaves the original free to be moved into the result. A width or height of
    // 0 or less becomes 16.
    if (seen.insert(key).second) refs.push_back({std::move(key), w > 0 ? w : 16, h > 0 ? h : 16});
  };
  // First in line, so a room that uses the same picture does not change its size from that of the
  // game.
  add(game.settings.bgimage, game.width, game.height);
  for (const auto& c : game.cursors) {
    for (const auto& f : c.frames) add(f, 16, 16);
  }
  for (const auto& it : game.items) {
    for (const auto& st : it.states) {
      for (const auto& f : st.frames) add(f.picture, 32, 32);
    }
  }
  for (const auto& o : game.objects) {
    for (const auto& st : o.states) {
      for (const auto& f : st.frames) {
        add(f.image1, o.width, o.height);
        add(f.image2, o.width, o.height);
      }
    }
  }
  for (const auto& c : game.characters) {
    for (const auto& st : c.states) {
      for (const auto& f : st.frames) {
        // The size is that of the state, so a picture shared by several states gets the size of
        // the first one that uses it: 40 x 80 by default.
        add(f.image1, st.width, st.height);
        add(f.image2, st.width, st.height);
      }
    }
  }
  for (const auto& r : game.rooms) {
    // Zero means the game size here as well, so the result is also right for a game whose rooms
    // completegame() has not filled in yet.
    add(r.mainimage, r.width ? r.width : game.width, r.height ? r.height : game.height);
    add(r.paraimage, r.width ? r.width : game.width, r.height ? r.height : game.height);
  }
  return refs;
}

}  // namespace vm::mkgame
