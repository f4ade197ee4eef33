#!/usr/bin/env python3
"""Seeded random input for the soak: mouse moves, left and right clicks,
wheel turns and keys, uniformly over the whole screen (the game picture and
the bars beside it).

  randominput.py xdotool SEED COUNT WIDTH HEIGHT   xdotool commands, one a line
  randominput.py scenario SEED COUNT WIDTH HEIGHT  scenario directives (game
                                                   coordinates), each followed
                                                   by one logic step
"""
import random
import sys

# Keys a player reaches: letters, digits, Escape, Enter, Backspace, blank,
# the arrows, F11, Pause and the developer key.
XKEYS = ["a", "n", "y", "z", "1", "2", "3", "Escape", "Return", "BackSpace", "space", "Left", "Right",
         "Up", "Down", "F11", "Pause", "grave", "Page_Up", "Page_Down"]
SKEYS = ["a", "n", "y", "z", "1", "2", "3", "escape", "enter", "backspace", "space", "left", "right",
         "up", "down", "f11", "pause", "192", "pageup", "pagedown"]


def commands(mode, seed, count, width, height):
    """The lines of COUNT random inputs, as main prints them."""
    rnd = random.Random(seed)
    for _ in range(count):
        kind = rnd.choice(["move", "move", "move", "click", "rightclick", "wheel", "key"])
        # A little outside the picture too: the scenario's window may report
        # the mouse beyond its edges.
        x, y = rnd.randrange(-8, width + 8), rnd.randrange(-8, height + 8)
        if mode == "xdotool":
            x, y = max(0, min(width - 1, x)), max(0, min(height - 1, y))
            if kind == "move":
                yield f"mousemove {x} {y}"
            elif kind in ("click", "rightclick"):
                yield f"mousemove {x} {y} click {1 if kind == 'click' else 3}"
            elif kind == "wheel":
                yield f"click {rnd.choice([4, 5])}"
            else:
                yield f"key {rnd.choice(XKEYS)}"
        else:
            if kind == "move":
                yield f"mouse move {x} {y}"
            elif kind in ("click", "rightclick"):
                yield f"{kind} {x} {y}"
            elif kind == "wheel":
                yield f"wheel {rnd.choice(['up', 'down'])}"
            else:
                yield f"key press {rnd.choice(SKEYS)}"
            yield "step"


def main():
    mode, seed, count, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
    for line in commands(mode, seed, count, width, height):
        sys.stdout.write(line + "\n")


if __name__ == "__main__":
    main()
