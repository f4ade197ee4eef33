#!/usr/bin/env python3
"""Writes full.sav: the save file of the state that archive_savegame_test.cpp
builds by hand (goldenstate), put together line by line from the save
layout, independently of the engine's writer. Run it to refresh the file
after a deliberate change of the layout or of that state."""
import pathlib

L = []
def w(*fields):
    L.append(";".join(str(f) for f in fields))

ESC = "\xaf"  # ";" inside a free text

# header
w('"Bob"'); w('"none"'); w(1, 800, 2); w(2); w(3); w(0); w(4); w(4294967295); w(-1); w(-1)
# timers (slots 5 and 70), then the text scene
w("say(bob;Hi)"); w(10); w("wait(1)"); w(3); w("end")
w(-1); w(2); w("Talk")
# global inventories
w("key", 1); w("next"); w("next"); w("coin" + ESC + "gold", 5); w("next"); w("next"); w("next"); w("end")
# t: Talk (level 1 set), Intro (never set)
w("t", "Talk"); L.append("1;0;1;-1;-1;-1;-1;-1;-1;")
for _ in range(8): w("2")
w("t", "Intro")
for _ in range(9): w("2")
# b, i, u
w("b", "door", -1); w("b", "Lamp", 0)
w("i", "score", 42, "no", "", "42.5"); w("i", "msg", 0, "yes", "a" + ESC + "b", 0)
w("u", "Intro", -1)
# z: all 1000 text lines
for n in range(1, 1001):
    if n == 5:
        w("z", 5, "yes", "Hello" + ESC + " world", "Hello" + ESC + " world", 11, 20, 2, 16711935, 1, "Hall", 30, 40,
          "yes", 1, "1.5", "title")
    else:
        w("z", n, "no", "", "", 0, 0, 0, 0, 0, "", 0, 0, "no", 0, 0, "")
# m
w("m", "key", 2)
# r: Hall (row 1 blocked, row 2 all but the last cell), Cellar (free)
w("r", "Hall", 5, 6, 7, 8, 10, 20, 30, 11, 21, 31)
L.append("2" + "1" * 191 + "0" + "0" * 192 * 94)
w("r", "Cellar", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)
L.append("0" * 192 * 96)
# o, and e for the lamp a script removed
w("o", "Hall", "Door", 2, 1, 200, 250, 200, 250, 255, 255, 255, 128, 128, 128, "2.25", 255, 128)
L.append("3;" + "0;" * 9)
w("e", "Hall", "Lamp")
# g
w("g", 2, "pair", "Door", "lamp", *([""] * 18))
# c
w("c", "Bob", "Hall", "100.5", 300, 12, 34, 999, 4, 3, 255, 255, 255, 200, 200, 200, 1, 80, "step", 255, 255)
L.append("1;2;" + "0;" * 8); w(1); w("key", 1)
for _ in range(5): w("next")
w("end")
w("c", "ghost", "", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "", 0, 0)
L.append("0;" * 10); w(0)
for _ in range(5): w("next")
w("end")
# x: particles
w("x"); w(-1)
for v in (50, 3, 90, 10, 1, 0, 5, 0): w(v)
for v in ("3", "0", "0.5", "-0.25"): w(v)
# f: effects
w("f"); w(-1)
w(-1, 4278190080, 2147483648, 0)
w(0, 0, 0, 0, 0)
w(0, 0, 0, 0, 0)
w(-1, 1073741824)
w(0, 0, 0, 0)
w(0, 0)
w(-1, 200, 180, -1, "0.8", 50)
w(0, -1)
w(-1, 2, 0)
w(-1, 2147483648, 3, 0, -1, "0.25")
w(0, 0)
w(0, 0)
w(0, 0)
w(0, 0, 0, 60)
# 1: dark and zoom; 2: bolts
w("1"); w(-1); w(-1, 100, 200, 150, 120)
w("2")
w(-1, "1.5", 2, 3, "4.25", 5, 3, 2, 4294967295)
for _ in range(9): w(0, 0, 0, 0, 0, 0, 0, 0, 0)
# l, d, 3, 4
w("l", 0); w("d", "1.75"); w("3", "int"); w("4", "left")

out = pathlib.Path(__file__).with_name("full.sav")
out.write_bytes("".join(l + "\r\n" for l in L).encode("latin-1"))
