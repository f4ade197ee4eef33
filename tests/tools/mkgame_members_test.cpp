// The text members the game builder writes, read back line by line the way
// the loader reads them: fixed block lengths, labels at the positions the
// reader skips, walk-map lines, script blocks, raw line operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "core/base.h"
#include "loader/loader.h"
#include "mkgame/mkgame.h"
#include "mkgame/mkgame_local.h"

namespace vm::mkgame {
namespace {

// Both parsing stages run here, so a description that breaks a rule throws TEngineError from this
// call. Tests that expect a refusal must therefore call it inside their try block.
Rgamedesc desc(const char* json) { return parsedescription(Tjson::parse(json)); }

// The lines of a member; every line must end with CR LF.
std::vector<std::string> lines(const Rgamedesc& game, const std::string& member) {
  // All members are built anew on each call. A test that reads several members of a large game
  // should call textmembers once and keep the map.
  const auto texts = textmembers(game);
  const auto it = texts.find(member);
  if (it == texts.end()) {
    ADD_FAILURE() << "no member " << member;
    // The failure is already recorded, but the caller carries on with an empty vector. A test that
    // indexes the result without an ASSERT on its size would read out of bounds.
    return {};
  }
  std::vector<std::string> out;
  std::size_t p = 0;
  const std::string& t = it->second;
  while (p < t.size()) {
    const auto e = t.find("\r\n", p);
    if (e == std::string::npos) {
      ADD_FAILURE() << member << " ends without CR LF";
      break;
    }
    EXPECT_EQ(t.substr(p, e - p).find('\n'), std::string::npos) << member << ": a bare LF";
    out.push_back(t.substr(p, e - p));
    // Skips both bytes of the line end. A member that ends in CR LF yields no empty last element,
    // so size() is the number of lines and back() is the last real one; an empty line in the
    // middle is kept as an empty string.
    p = e + 2;
  }
  return out;
}

// substr clamps its length, so a string shorter than the prefix compares unequal instead of
// throwing.
bool startswith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

struct Rblock {
  std::string kind, name;
  // Tests reach a field as l[line + n], with n counted from the header, so the header itself is
  // offset 0.
  std::size_t line;  // 0-based index of the header
};

// Walks game.002 with the loader's fixed block lengths: a writer out of step
// ends on a line that opens no block, or past the end of the member.
template <class S>
std::vector<Rblock> walkgame002(const std::vector<S>& l, bool layout35) {
  std::vector<Rblock> out;
  // The first block header stands at index 292. The lines before it are skipped unread, so a wrong
  // count there shows up as a header that opens no block.
  std::size_t i = 2 + 10 * 29;
  while (i < l.size()) {
    const std::string_view h = l[i];
    // Each substr offset is the length of the prefix plus one separator: "//Item" has 6
    // characters, so the name starts at 7.
    if (startswith(h, "//Item")) {
      out.push_back({"item", std::string(h.substr(7)), i});
      // One header and ten states of 26 lines, 25 frames and an animspeed: 1 + 10 x 26 = 261.
      i += 261;
    } else if (startswith(h, "//Object")) {
      out.push_back({"object", std::string(h.substr(9)), i});
      // Four lines (header, width, height, drawadd), then ten states of 30 frames x 3 lines plus
      // an animspeed: 4 + 10 x 91 = 914.
      i += 914;
    } else if (startswith(h, "//Character")) {
      out.push_back({"character", std::string(h.substr(12)), i});
      i += 3431;
    } else if (startswith(h, "//Rcharacter")) {
      out.push_back({"roomchar", std::string(h.substr(13)), i});
      i += 8;
    } else if (startswith(h, "//Room")) {
      out.push_back({"room", std::string(h.substr(7)), i});
      i += 39;
      // Room objects are accepted here alone, right behind their room. One standing anywhere else
      // falls to the last branch of the outer chain and is reported.
      while (i < l.size() && startswith(l[i], ";;Roomobject")) {
        out.push_back({"roomobject", std::string(std::string_view(l[i]).substr(13)), i});
        i += layout35 ? 9 : 8;
      }
    } else {
      ADD_FAILURE() << "line " << i + 1 << " opens no block: " << std::string(h.substr(0, 40));
      // Stops at the first stray line, because without a known block length there is no way to
      // find the next header. The blocks found so far are still returned.
      return out;
    }
  }
  // Each step adds a full block length without looking at the lines between, so a member that is
  // cut short leaves i greater than the size.
  EXPECT_EQ(i, l.size()) << "the last block runs past the end of game.002";
  return out;
}

// One element of each kind, with a second object and room for contrast: door1 leaves middleplus to
// be derived and door2 gives it, hall has the coarse walk map and Cellar the fine one. Frames
// appear both as a plain picture name and as an object with more fields.
const char* const elements = R"j({
  "version": "VERSION",
  "items": [ { "name": "Key", "states": [ { "frames": ["key", { "picture": "key2", "script": "say(a;b)" }] } ] } ],
  "objects": [ { "name": "door", "width": 60, "height": 160,
                 "states": [ { "frames": [ { "image1": "door", "offset1": [1, 2], "script": "x(1;2)" } ] },
                             { "frames": ["door"], "animspeed": 7 } ] } ],
  "characters": [ { "name": "hero", "charzoom": 90, "extranames": ["wave", "jump"] } ],
  "roomchars": [ { "instance": "hero", "room": "hall", "x": 10, "y": 20, "direction": 4 } ],
  "rooms": [ { "name": "hall", "objects": [ { "instance": "door1", "source": "door", "viewpoint": 12 },
                                           { "instance": "door2", "source": "door", "viewpoint": 5, "middleplus": 33 } ] },
             { "name": "Cellar", "fine": true } ]
})j";

Rgamedesc elementgame(const std::string& version) {
  std::string json = elements;
  // The search is case-sensitive, so it passes over the key "version" and hits the value. The 7 is
  // the length of the placeholder, not of the version put in.
  json.replace(json.find("VERSION"), 7, version);
  return parsedescription(Tjson::parse(json));
}

TEST(MkgameGame002, BlocksHaveTheLengthsTheLoaderSkips) {
  for (const std::string version : {"3.5", "3.4"}) {
    SCOPED_TRACE(version);
    const auto l = lines(elementgame(version), "game.002");
    const auto blocks = walkgame002(l, version == "3.5");
    std::vector<std::string> seen;
    for (const auto& b : blocks) seen.push_back(b.kind + ":" + b.name);
    // The expected order also fixes the order of the sections: items, objects, characters, room
    // characters, then rooms, each followed by its own objects. The fields test below relies on
    // these indices.
    EXPECT_EQ(seen, (std::vector<std::string>{"item:Key", "object:door", "character:hero", "roomchar:hero", "room:hall",
                                              "roomobject:door1", "roomobject:door2", "room:Cellar"}));
    // Room objects: 3.5 adds middleplus (2 x viewpoint unless given) before the unused line.
    const std::size_t o1 = blocks[5].line, o2 = blocks[6].line;
    EXPECT_EQ(l[o1 + 6], "12");
    if (version == "3.5") {
      // door1 has viewpoint 12 and no middleplus, so 2 x 12 = 24 is written. door2 has viewpoint
      // 5, which would give 10, but its own 33 wins.
      EXPECT_EQ(l[o1 + 7], "24");
      EXPECT_EQ(l[o2 + 7], "33");
    } else {
      // Without the middleplus line, the second header follows 8 lines after the first instead of
      // 9.
      EXPECT_EQ(o2 - o1, 8u);
    }
  }
}

TEST(MkgameGame002, FieldsLandOnTheirLines) {
  const auto l = lines(elementgame("3.5"), "game.002");
  const auto blocks = walkgame002(l, true);
  // Must be an ASSERT: the blocks are indexed up to 7 below, and going on after a failed walk
  // would read past the vector.
  ASSERT_EQ(blocks.size(), 8u);
  // Item: state 1 frame 2 with the ";" of its script stored as byte 175; state 1's animspeed.
  const std::size_t item = blocks[0].line;
  EXPECT_EQ(l[item + 1], "key");
  // The literal is split because a hex escape takes in all hex digits that follow it: "\xAFb"
  // would be read as one oversized character code.
  EXPECT_EQ(l[item + 2],
            "key2;say(a\xAF"
            "b)");
  // Frames fill offsets 1 to 25, so the animspeed of state 1 is at 26. The description gives none,
  // which makes 5 the default.
  EXPECT_EQ(l[item + 26], "5");
  // Object: width, height, drawadd, then image1, image2, the frame line of frame 1.
  const std::size_t obj = blocks[1].line;
  EXPECT_EQ(l[obj + 1], "60");
  EXPECT_EQ(l[obj + 2], "160");
  EXPECT_EQ(l[obj + 3], "0");
  EXPECT_EQ(l[obj + 4], "door");
  // The given offset1 comes first, then two zeros for the offset that was left out, then the
  // script. The semicolon inside the script becomes byte 175, because a plain one would look like
  // another field separator.
  EXPECT_EQ(l[obj + 6],
            "1;2;0;0;x(1\xAF"
            "2)");
  EXPECT_EQ(l[obj + 4 + 90], "5");       // state 1's animspeed after its 30 frames
  EXPECT_EQ(l[obj + 4 + 91], "door");    // state 2 frame 1
  EXPECT_EQ(l[obj + 4 + 91 + 90], "7");  // state 2's animspeed
  // Character: header, 10 lines, then per state width, height, middle.
  const std::size_t ch = blocks[2].line;
  // The extra names share a single line, joined by semicolons, so their number does not shift the
  // lines after them.
  EXPECT_EQ(l[ch + 8], "wave;jump");
  EXPECT_EQ(l[ch + 10], "90");
  EXPECT_EQ(l[ch + 11], "40");
  EXPECT_EQ(l[ch + 14], "80");
  EXPECT_EQ(l[ch + 15], "hero");  // state 1 frame 1 image1
  // Room character: source, room, x, y, direction, moveable, unused.
  const std::size_t rc = blocks[3].line;
  // Comparing the whole slice covers all seven lines behind the header at once. The "-1" is what
  // moveable gets when the description leaves it out.
  EXPECT_EQ((std::vector<std::string>(l.begin() + rc + 1, l.begin() + rc + 8)),
            (std::vector<std::string>{"hero", "hall", "10", "20", "4", "-1", "0"}));
  // Room: the light as blue;green;red, the walk map of its layout.
  const std::size_t room = blocks[4].line;
  EXPECT_EQ(l[room + 1], "640");
  EXPECT_EQ(l[room + 8], "hall");
  EXPECT_EQ(l[room + 11], "255;255;255");
  // Two characters for each cell: 2 x 96 x 48 = 9216 for the coarse map and 2 x 192 x 96 = 36864
  // for the fine one. The map is the last of the room's 39 lines, at offset 38.
  EXPECT_EQ(l[room + 38].size(), 9216u);
  EXPECT_EQ(l[blocks[7].line + 38].size(), 36864u);
}

// Settings S1..S44 are numbered from the line after the "GameFont" marker.
TEST(MkgameGame001, FixedPositionFieldsSitWhereTheReaderLooks) {
  // Two fonts are given so that the marker moves: font lines start at index 4, which puts
  // "GameFont" at 4 + 2 = 6. The values are mostly unlike their defaults, and the nulls test
  // fields that are to stay empty.
  const auto game = desc(R"j({
    "fonts": [ { "charset": 3, "fade": 250, "spacing": null }, { "name": "Second", "charset": null, "spacing": 2 } ],
    "settings": { "startscript": "Intro", "screenchange": 7, "taskbarheight": 45, "taskbarroomname": "bar",
                  "taskbarmode": 3, "taskbarhide": true, "mousemode": 2, "menuhicolor": "#102030",
                  "menubgcolor": 66, "menutextcolor": "#FFFFFF", "offspeechcolor": 5, "infocolor": null,
                  "menutextbutton": true, "defaultblurmode": false, "taskbarauto": true, "transparency": 40 },
    "words": { "link": "mit", "give": "an", "walk": "Gehe zu" },
    "booleans": [["door", false], ["Lamp", true]],
    "commands": { "look": "Look at" },
    "pools": { "images": { "Door": "DOOR.PNG" }, "movies": [["clip", "clip.webm"]] }
  })j");
  const auto l = lines(game, "game.001");
  // Guards the indexing below, whose highest fixed position is s(222), that is index 228.
  ASSERT_GT(l.size(), 6u + 44 + 175 + 4);
  EXPECT_EQ(l[0], "3.5");
  // A key left out takes its default, while an explicit null writes an empty field. Here the name
  // and most numbers are defaults and the null spacing leaves nothing after the last semicolon; in
  // the next line the null charset leaves a gap and the missing fade becomes 250.
  EXPECT_EQ(l[4], "Font;0;0;0;0;3;0;0;250;");
  EXPECT_EQ(l[5], "Second;0;0;0;0;;0;0;250;2");
  ASSERT_EQ(l[6].substr(0, 8), "GameFont");
  // Turns a setting number, counted from 1, into a line index: s(1) is the line right after the
  // marker.
  auto s = [&](int n) { return l[6 + static_cast<std::size_t>(n)]; };
  EXPECT_EQ(s(10).substr(14), "Intro");
  // The length is checked as well as the digit, since the value has exactly one character at a
  // fixed position. That is why a screenchange of 12 is refused elsewhere.
  EXPECT_EQ(s(13).size(), 16u);
  EXPECT_EQ(s(13)[15], '7');
  EXPECT_EQ(s(14).substr(9), "1010100000");  // textbutton, actiontext, blur off, taskbarauto "0"
  // Padded to three digits, 45 to "045". The field has no room for a fourth, so 1000 is refused.
  EXPECT_EQ(s(18).substr(13), "045");
  EXPECT_EQ(s(19).substr(11), "bar");
  EXPECT_EQ(s(20).size(), 13u);
  EXPECT_EQ(s(20)[12], '3');
  EXPECT_EQ(s(21), "0;hide;2");
  EXPECT_EQ(s(25), "40");
  // The bytes change places: red 10, green 20, blue 30 become 0x302010, written in decimal as
  // 3153936. White, checked below, reads the same in both orders.
  EXPECT_EQ(s(27).substr(14), std::to_string(0x302010));  // "#102030" as $00BBGGRR
  // A colour given as a plain number is written unchanged, with no swap of bytes.
  EXPECT_EQ(s(28).substr(18), "66");
  EXPECT_EQ(s(29).substr(12), std::to_string(0xFFFFFF));
  // Two colours share this line, and the null infocolor leaves the part after the semicolon empty.
  EXPECT_EQ(s(30).substr(15), "5;");
  // 25 presets of 7 lines, then the words at character 12.
  EXPECT_EQ(s(45), "0;0;preset1;1");
  // Presets take S45 to S219 (25 x 7 = 175 lines), so the words start at S220.
  EXPECT_EQ(s(44 + 175 + 1).substr(11), "mit");
  EXPECT_EQ(s(44 + 175 + 2).substr(11), "an");
  EXPECT_EQ(s(44 + 175 + 3).substr(11), "Gehe zu");
  // Four word lines, S220 to S223, are passed over, and the booleans start at S224, index 230.
  // They have no heading of their own; "Commands :" is what ends them.
  const std::vector<std::string> tail(l.begin() + 6 + 44 + 175 + 5, l.end());
  // A boolean is its name with 0 or -1 attached, on one line. Commands and pool entries take two
  // lines, name then value. The pointer picture is added by the builder although the description
  // does not list it.
  EXPECT_EQ(tail, (std::vector<std::string>{"door0", "Lamp-1", "Commands :", "look", "Look at",
                                            "Mediapool :", "Gamepool :", "Images :", "Door", "DOOR.PNG", "pointer",
                                            "pointer.png", "Sounds :", "Music :", "Movie :", "clip", "clip.webm"}));
}

TEST(MkgameGame001, TextsAreWrittenInTheEngineCodePage) {
  const auto game = desc(R"j({ "title": "Café ½", "booleans": { "größe": true } })j");
  // Each accented letter becomes one byte, where the UTF-8 source has two. The other two lines are
  // the default height and width.
  EXPECT_EQ(lines(game, "game.nfo"), (std::vector<std::string>{"Caf\xE9 \xBD", "480", "640"}));
  // With a single font the marker is at index 5, so the first boolean is at 5 + 44 + 175 + 5 =
  // 229.
  EXPECT_EQ(lines(game, "game.001")[5 + 44 + 175 + 5],
            "gr\xF6\xDF"
            "e-1");  // one font
}

TEST(MkgameGame001, ValuesThatDoNotFitTheirFieldAreRefused) {
  // Each pair is a description and a piece of the message it must cause. Several refusals protect
  // the line format itself: a line equal to a section marker, a font name starting with "GameFont"
  // or a script line starting with "//" would be read back as structure instead of text.
  const char* const cases[][2] = {
      {R"j({"settings": {"screenchange": 12}})j", "screenchange"},
      {R"j({"settings": {"taskbarheight": 1000}})j", "taskbarheight"},
      {R"j({"settings": {"taskbarmode": -1}})j", "taskbarmode"},
      {R"j({"settings": {"mousemode": 3}})j", "mousemode"},
      {R"j({"settings": {"startscript": "a\nb"}})j", "line break"},
      {R"j({"commands": {"look": "Images :"}})j", "marker"},
      {R"j({"fonts": [{"name": "GameFontX"}]})j", "GameFont"},
      {R"j({"objects": [{"name": "big", "width": 70000}]})j", "16 bits"},
      {R"j({"objects": [{"name": "o", "states": [{"frames": [)j"
       R"j("a","a","a","a","a","a","a","a","a","a","a","a","a","a","a","a","a","a","a","a","a","a","a","a","a","a","a","a","a","a","a"]}]}]})j",
       "30 frames"},
      {R"j({"rooms": [{"name": "r", "script": ["ok", ""]}]})j", "empty line"},
      {R"j({"scripts": [{"name": "s", "lines": ["//Room x"]}]})j", "\"//\""},
      {R"j({"rooms": [{"name": "r", "cellscripts": [{"x": 100, "y": 1, "short": true, "lines": ["a()"]}]}]})j",
       "2 digits"},
      {R"j({"password": "short"})j", "20 characters"},
      {R"j({"items": [{"name": "key", "states": [{"frames": [{"script": "say(x)"}]}]}]})j", "without a picture"},
  };
  for (const auto& [json, fragment] : cases) {
    SCOPED_TRACE(json);
    try {
      // Parsing and writing are both inside the try, so a case passes whichever of the two refuses
      // it. An exception of another type is not caught and fails the test.
      textmembers(desc(json));
      ADD_FAILURE() << "accepted";
    } catch (const TEngineError& e) {
      EXPECT_NE(std::string(e.what()).find(fragment), std::string::npos) << e.what();
    }
  }
  // "Label" has 5 characters where the value must start at position 6, so it is refused. The final
  // check on bytes() shows that the failed call left nothing behind, not even half a line.
  Ttext t;
  EXPECT_THROW(t.fixed("Label", 6, "x"), TEngineError);
  EXPECT_NO_THROW(t.fixed("Label ", 6, "x"));
  EXPECT_EQ(t.bytes(), "Label x\r\n");
}

TEST(MkgameDescription, UnknownKeysAndWrongKindsAreRefusedWithTheirPath) {
  // Messages give the path to the bad value with indices from 0, so rooms[1] is the second room.
  // The last case fails because a coarse map has 96 columns and the rectangle reaches 97.
  const char* const cases[][2] = {
      {R"j({"titel": "x"})j", "unknown key \"titel\""},
      {R"j({"rooms": [{"name": "a"}, {"name": "b", "walkmap": {"rows": ["#x"]}}]})j", "rooms[1].walkmap.rows"},
      {R"j({"items": [{"name": "k", "picture": 5}]})j", "items[0].picture"},
      {R"j({"settings": {"usecoin": "yes"}})j", "settings.usecoin"},
      {R"j({"settings": {"menuhicolor": "red"}})j", "settings.menuhicolor"},
      {R"j({"mode": "huge"})j", "mode"},
      {R"j({"mode": "max", "rooms": []})j", "\"rooms\" cannot be given"},
      {R"j({"rooms": [{"name": "r", "walkmap": {"blocked": [[1, 1, 97, 2]]}}]})j", "rectangle"},
  };
  for (const auto& [json, fragment] : cases) {
    SCOPED_TRACE(json);
    try {
      // Nothing is written here: these mistakes must be caught while the description is read,
      // before any member is built.
      desc(json);
      ADD_FAILURE() << "accepted";
    } catch (const TEngineError& e) {
      EXPECT_NE(std::string(e.what()).find(fragment), std::string::npos) << e.what();
    }
  }
}

// Walk maps are column-major: cell (x, y) is at 2 x ((x - 1) x height + y - 1).
char walkcell(const std::string& line, int x, int y, bool fine, int flag = 0) {
  // Only the height matters for the position, since cells are stored column by column. Coordinates
  // start at 1; flag 0 picks the blocked digit of a cell, flag 1 its script digit.
  const std::size_t h = fine ? 96 : 48;
  return line[2 * ((static_cast<std::size_t>(x) - 1) * h + static_cast<std::size_t>(y) - 1) +
              static_cast<std::size_t>(flag)];
}

TEST(MkgameWalkmap, RowsRectanglesAndCellScriptsGiveTheLine) {
  // One room for each way to give a map: rows of characters, rectangles, nothing at all, a chosen
  // length, and a raw line.
  const auto game = desc(R"j({ "rooms": [
    { "name": "rows", "walkmap": { "rows": ["#.", ".#"] }, "cellscripts": [ { "x": 2, "y": 1, "lines": ["a()"] } ] },
    { "name": "rects", "fine": true, "walkmap": { "free": [[1, 60, 192, 96]], "blocked": [[190, 90, 192, 96]] } },
    { "name": "free" },
    { "name": "cut", "walkmap": { "rows": ["#"], "length": 15001 } },
    { "name": "raw", "walkmap": { "line": "1110" } }
  ] })j");
  std::vector<std::string> maps;
  for (const auto& r : game.rooms) maps.push_back(roomwalkmap(r));
  const std::string& rows = maps[0];
  ASSERT_EQ(rows.size(), 9216u);
  // The first string is the row y = 1, "#" is blocked ('1') and "." is free ('0'). The pattern is
  // not enough to tell a swap of x and y, but the cell script at (2, 1) below is.
  EXPECT_EQ(walkcell(rows, 1, 1, false), '1');
  EXPECT_EQ(walkcell(rows, 2, 1, false), '0');
  EXPECT_EQ(walkcell(rows, 1, 2, false), '0');
  EXPECT_EQ(walkcell(rows, 2, 2, false), '1');
  EXPECT_EQ(walkcell(rows, 3, 1, false), '1');  // past the rows: blocked
  EXPECT_EQ(walkcell(rows, 1, 3, false), '1');
  EXPECT_EQ(walkcell(rows, 2, 1, false, 1), '1');  // the cell script's flag
  EXPECT_EQ(walkcell(rows, 1, 1, false, 1), '0');
  // Cell (2, 1) starts at 2 x 48 = 96, so its script digit is at 97. Equality of the whole line
  // shows that the cell script changed this one character and nothing else.
  EXPECT_EQ(rows, walkmapline({"#.", ".#"}, false).replace(2 * 48 + 1, 1, "1"));

  const std::string& rects = maps[1];
  ASSERT_EQ(rects.size(), 36864u);
  // Free rectangles carve into a blocked map, blocked ones are laid over them.
  EXPECT_EQ(walkcell(rects, 1, 59, true), '1');
  // Rectangles are left, top, right, bottom with both ends included: row 60 is free and row 59 is
  // not, and column 189 is the last free one beside the blocked corner.
  EXPECT_EQ(walkcell(rects, 1, 60, true), '0');
  EXPECT_EQ(walkcell(rects, 189, 96, true), '0');
  EXPECT_EQ(walkcell(rects, 190, 90, true), '1');
  EXPECT_EQ(walkcell(rects, 192, 96, true), '1');
  // A room without a walk map is free everywhere, unlike one with rows, where cells outside the
  // rows are blocked.
  EXPECT_EQ(maps[2], std::string(9216, '0'));
  EXPECT_EQ(maps[3].size(), 15001u);
  // Cell (1, 1) is blocked by the "#" and (1, 2) by lying past the rows, both without a script.
  // Characters beyond the normal 9216 are filled with '0', and the odd length is kept.
  EXPECT_EQ(maps[3].substr(0, 4), "1010");
  EXPECT_EQ(maps[3].substr(9216), std::string(15001 - 9216, '0'));
  // A raw line is taken as it is, neither padded nor checked against the layout's length.
  EXPECT_EQ(maps[4], "1110");
}

TEST(MkgameScripts, BlocksOfEveryOwnerKindWithBothWalkmapHeaders) {
  const auto game = desc(R"j({
    "items": [ { "name": "Key", "script": ["on(look) {", "(* a comment *)", "}"], "sounds": ["chime"] } ],
    "roomchars": [ { "instance": "Hero", "room": "Hall", "script": ["on(click) say(hi)"] } ],
    "rooms": [ { "name": "Hall", "script": ["(* over", "two lines *)"], "sounds": ["wind", "rain"],
                 "cellscripts": [ { "x": 12, "y": 34, "lines": ["c()"] }, { "x": 12, "y": 3, "short": true, "lines": ["d()"] } ],
                 "objects": [ { "instance": "Door", "script": ["on(click) e()"], "sounds": ["creak"] } ] } ],
    "scripts": [ { "name": "Intro", "lines": ["loadroom(hall)"] }, { "name": "empty" } ]
  })j");
  // Scripts are grouped by owner kind, not in the order of the description, and comments inside
  // them are kept. The long walk-map header is "#" and three digits each for x and y; the short
  // one has two digits each, so (12, 3) becomes 1203. The room name is in lower case in these
  // headers but unchanged in the others. A script without lines still gets its header.
  EXPECT_EQ(lines(game, "game.003"), (std::vector<std::string>{"0",
                                                               "0",
                                                               "//Room Hall",
                                                               "(* over",
                                                               "two lines *)",
                                                               "//Cutscene Intro",
                                                               "loadroom(hall)",
                                                               "//Cutscene empty",
                                                               "//Item Key",
                                                               "on(look) {",
                                                               "(* a comment *)",
                                                               "}",
                                                               "//Character Hero",
                                                               "on(click) say(hi)",
                                                               "//Object Door;Hall",
                                                               "on(click) e()",
                                                               "//Walkmap #012034hall",
                                                               "c()",
                                                               "//Walkmap 1203hall",
                                                               "d()"}));
  // Sounds reuse the owner headers of game.003, but an owner without sounds gets no header at all.
  EXPECT_EQ(lines(game, "game.006"), (std::vector<std::string>{"//Room Hall", "wind", "rain", "//Item Key", "chime",
                                                               "//Object Door;Hall", "creak"}));
}

TEST(MkgameLanguages, RunsEndWithMarkersAndTheLastWithTheFile) {
  const auto base = desc(R"j({ "languages": { "base": { "speech": ["*NEU*Hello"], "kommandos": ["Look"] } } })j");
  // A language has nine runs, and eight markers separate them. An empty run is just its marker, so
  // dropping one would shift all later texts; "kommandos" is the ninth and has no marker after it.
  EXPECT_EQ(lines(base, "game.004"), (std::vector<std::string>{"0", "*NEU*Hello", "*/*", "*/*", "*/*", "*/*", "*/*",
                                                               "*/*", "*/*", "*/*", "Look"}));
  const auto two = desc(R"j({ "languages": { "base": { "row": ["r"] },
                                            "others": [ { "name": "Deutsch", "speech": ["Hallo"] }, { "name": "Fran" } ] } })j");
  const auto l = lines(two, "game.004");
  // The leading "0", then base and Deutsch with one text and nine markers each, then Fran with no
  // text and eight markers: 1 + 10 + 10 + 8 = 29.
  ASSERT_EQ(l.size(), 1u + 10 + 10 + 8);
  EXPECT_EQ(l[8], "r");
  // A marker with a name does two jobs: it ends the ninth run of the language before and opens the
  // named one.
  EXPECT_EQ(l[10], "*/*Deutsch");
  EXPECT_EQ(l[11], "Hallo");
  EXPECT_EQ(l[20], "*/*Fran");
  EXPECT_EQ(l.back(), "*/*");  // Fran's eighth run; its ninth ends with the file
  EXPECT_FALSE(textmembers(desc("{}")).count("game.004"));
}

// One past a table's capacity is written as given, so that the loader's
// refusal can be tested with a described game rather than raw lines.
TEST(MkgameMembers, OnePastCapacityIsWritten) {
  Tjson d = Tjson::parse(R"j({ "objects": [ { "name": "door" } ], "rooms": [ { "name": "hall" } ],
                               "languages": { "others": [] } })j");
  // A room holds 200 objects and the game 10 further languages, as the full game below shows; 201
  // and 11 go one over.
  for (int i = 1; i <= 201; ++i)
    d["rooms"][0]["objects"].push_back({{"instance", "o" + std::to_string(i)}, {"source", "door"}});
  for (int k = 1; k <= 11; ++k) d["languages"]["others"].push_back({{"name", "L" + std::to_string(k)}});
  const Rgamedesc game = parsedescription(d);
  const auto blocks = walkgame002(lines(game, "game.002"), true);
  EXPECT_EQ(std::count_if(blocks.begin(), blocks.end(), [](const Rblock& b) { return b.kind == "roomobject"; }), 201);
  const auto l4 = lines(game, "game.004");
  // The prefix includes the "L" of the names, so the bare markers between runs are not counted.
  EXPECT_EQ(std::count_if(l4.begin(), l4.end(), [](const std::string& s) { return startswith(s, "*/*L"); }), 11);
  EXPECT_EQ(l4.back(), "*/*");  // the eleventh language's ninth run ends with the file
}

TEST(MkgameMembers, Game005HoldsTheDigitsOfThePassword) {
  const auto game = desc(R"j({ "password": "abcdefghijklmnopqrst" })j");
  // The member is a single line, the digit form of the password and not its text.
  EXPECT_EQ(lines(game, "game.005"), std::vector<std::string>{*digitsfrompassword("abcdefghijklmnopqrst")});
  EXPECT_FALSE(textmembers(desc("{}")).count("game.005"));
  // Asking for protected files without giving a password makes the builder fill in a default one.
  EXPECT_EQ(*desc(R"j({ "protect": ["door.png"] })j").password, "vellumark-demo-pass1");
}

TEST(MkgameRaw, LineOperationsVersionAndOmissions) {
  const auto game = desc(R"j({
    "languages": {},
    "raw": {
      "version": "3.40xyz",
      "lines": [ { "member": "game.003", "line": 1, "replace": "first" },
                 { "member": "game.003", "line": 3, "insert": ["//Unknown", "x"] },
                 { "member": "game.003", "line": 2, "delete": 1 },
                 { "member": "game.nfo", "line": 2, "replace": "abc" } ],
      "omit": ["game.004", "game.dat/game.006", "font.001/fontdata.001"]
    }
  })j");
  const auto texts = textmembers(game);
  // The raw version is written as given, although it is not one of the plain version numbers.
  EXPECT_EQ(lines(game, "game.001")[0], "3.40xyz");
  EXPECT_EQ(lines(game, "game.003"), (std::vector<std::string>{"first", "//Unknown", "x"}));
  EXPECT_EQ(lines(game, "game.nfo")[1], "abc");
  // An omitted member can be named alone or with the archive that contains it, as in
  // "game.dat/game.006"; the map is keyed by the inner name.
  EXPECT_FALSE(texts.count("game.004"));
  EXPECT_FALSE(texts.count("game.006"));
  EXPECT_FALSE(texts.count("fontdata.001"));
  EXPECT_TRUE(texts.count("game.005") == 0 && texts.count("game.002") == 1);

  for (const char* op :
       {R"j({"member": "game.003", "line": 4, "replace": "x"})j",
        R"j({"member": "game.003", "line": 4, "insert": "x"})j", R"j({"member": "game.003", "line": 2, "delete": 2})j",
        R"j({"member": "game.009", "line": 1, "replace": "x"})j"}) {
    SCOPED_TRACE(op);
    EXPECT_THROW(textmembers(parsedescription(Tjson::parse(std::string(R"j({"raw": {"lines": [)j") + op + "]}}"))),
                 TEngineError);
  }
}

TEST(MkgameFonts, FontDataHas229LinesWithOneOrTwoWidths) {
  const auto game = desc(R"j({ "fonts": [ { "patheight": 14, "rowcount": 10, "colcount": 5, "width": 8,
                                           "widths": { "66": [7, 9], "255": 3 } } ] })j");
  const auto l = lines(game, "fontdata.001");
  // Five header lines and one line for each byte from 32 to 255: 5 + 224 = 229.
  ASSERT_EQ(l.size(), 229u);
  EXPECT_EQ((std::vector<std::string>(l.begin(), l.begin() + 5)),
            (std::vector<std::string>{"5", "16", "14", "10", "5"}));
  // Bytes without an entry in "widths" take the general width. The line of byte b is 5 + b - 32,
  // so byte 66 is at 39, where its two widths are joined by a semicolon.
  EXPECT_EQ(l[5], "8");  // byte 32
  EXPECT_EQ(l[5 + 66 - 32], "7;9");
  EXPECT_EQ(l[228], "3");  // byte 255
}

}  // namespace
}  // namespace vm::mkgame

namespace vm::mkgame {
namespace {

int countprefix(const std::vector<std::string_view>& l, const char* prefix) {
  int n = 0;
  for (const auto& s : l) n += startswith(s, prefix);
  return n;
}

// The benchmark game fills every table of the engine exactly to capacity.
TEST(MkgameGenerated, MaxFillsEveryTable) {
  const Rgamedesc game = parsedescription(Tjson::parse(R"j({ "mode": "max", "title": "Full" })j"));
  EXPECT_EQ(game.title, "Full");
  const auto texts = textmembers(game);
  // Returns views into the strings held by texts, not copies, so texts must outlive all the
  // vectors made here.
  auto split = [&](const char* m) {
    std::vector<std::string_view> out;
    const std::string_view t = texts.at(m);
    for (std::size_t p = 0; p < t.size();) {
      const auto e = t.find("\r\n", p);
      out.push_back(t.substr(p, e - p));
      p = e + 2;
    }
    return out;
  };
  const auto l2 = split("game.002");
  const auto blocks = walkgame002(l2, true);
  std::map<std::string, int> kinds;
  for (const auto& b : blocks) ++kinds[b.kind];
  // The 200000 room objects are 200 in each of the 1000 rooms.
  EXPECT_EQ(kinds, (std::map<std::string, int>{{"item", 1000},
                                               {"object", 3000},
                                               {"character", 300},
                                               {"roomchar", 300},
                                               {"room", 1000},
                                               {"roomobject", 200000}}));
  // The last block is the 200th object of the last room. Going back 199 objects of 9 lines reaches
  // the first one's header, and the line before that is the room's walk map.
  EXPECT_EQ(l2[blocks.back().line - 199 * 9 - 1].size(), 36864u);  // the last room's walk map

  const auto l1 = split("game.001");
  std::size_t marker = 0;
  while (!startswith(l1[marker], "GameFont")) ++marker;
  // Four leading lines and 100 fonts, one line each, come before the marker.
  EXPECT_EQ(marker, 4u + 100);
  // Gives the index of an exact line, or the size of the member when it is missing, which makes
  // the differences below come out wrong.
  auto at = [&](std::string_view line) { return std::find(l1.begin(), l1.end(), line) - l1.begin(); };
  // Booleans take one line each, so the distance is their number. The sections below hold two
  // lines for each entry, hence the factor 2.
  EXPECT_EQ(at("Commands :") - static_cast<long>(marker + 44 + 175 + 5), 1000);
  EXPECT_EQ(at("Mediapool :") - at("Commands :") - 1, 2 * 20);
  EXPECT_EQ(at("Sounds :") - at("Images :") - 1, 2 * 15000);
  EXPECT_EQ(at("Music :") - at("Sounds :") - 1, 2 * 15000);
  EXPECT_EQ(at("Movie :") - at("Music :") - 1, 2 * 15000);
  // The movies are the last section, so the end of the member takes the place of a following
  // marker.
  EXPECT_EQ(static_cast<long>(l1.size()) - at("Movie :") - 1, 2 * 15000);

  EXPECT_EQ(countprefix(split("game.003"), "//Cutscene"), 5000);
  EXPECT_EQ(countprefix(split("game.004"), "*/*L"), 10);
  EXPECT_EQ(game.fonts.size(), 100u);

  // Checked on the description itself, without writing its members. Looking at the last room and
  // the last script shows that the generator fills its lists to the end.
  const Rgamedesc large = generatedgame("large");
  EXPECT_EQ(large.rooms.size(), 150u);
  EXPECT_EQ(large.rooms.back().objects.size(), 20u);
  EXPECT_TRUE(large.rooms.back().walkfine);
  EXPECT_EQ(large.objects.size(), 600u);
  EXPECT_EQ(large.characters.size(), 40u);
  EXPECT_EQ(large.roomchars.size(), 40u);
  EXPECT_EQ(large.items.size(), 150u);
  EXPECT_EQ(large.scripts.size(), 1500u);
  EXPECT_EQ(large.scripts.back().script->size(), 40u);
}

}  // namespace
}  // namespace vm::mkgame
