// quorvik-tool check: the states of an image that the editor itself can make
// and that break the game or the editor's own view of a level, each found
// where it lies and named as diff names the byte (rom_names.h).
//
// Rules, by their names on the command line and in the findings:
//   not-editable          error    the editor does not read the image (info's verdict)
//   layout-past-bank      error    a screen_order entry of 68 or more: that position is drawn
//                                  from, and painted into, the bytes after the level's bank
//   layout-in-tables      warning  a screen_order entry of 32..67: the position is drawn from the
//                                  bank's own structure, block or attribute tables
//   sprite-list-unended   error    no end marker in slots 0..255
//   damaged-marker        warning  an entry before the end marker with one to three bytes of
//                                  0xFF, or of type 0xFF
//   sprite-screen-unshown warning  an entry before the end marker on screen 64 or more
//   sprite-out-of-order   warning  an entry on a lower screen than the one before it
//   palette-not-nes       warning  a value of 0x40 or more in bytes 0..15 of a palette set
//   changed-unused        warning  with a base: a run of changed bytes that no table of the
//                                  editor names (the header, a level bank's unused bytes, the
//                                  PRG banks of no level)
// The tables of an image that is not editable are not looked at: their
// places would be guesses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tool/lib/image.h"

enum CheckRule {
    RULE_NOT_EDITABLE, RULE_LAYOUT_PAST_BANK, RULE_LAYOUT_IN_TABLES, RULE_SPRITE_LIST_UNENDED,
    RULE_DAMAGED_MARKER, RULE_SPRITE_SCREEN_UNSHOWN, RULE_SPRITE_OUT_OF_ORDER, RULE_PALETTE_NOT_NES,
    RULE_CHANGED_UNUSED, CHECK_RULE_COUNT
};

struct CheckRuleInfo {
    const char *name;
    bool error;          // else a warning
};
extern const CheckRuleInfo CHECK_RULES[CHECK_RULE_COUNT];

int find_check_rule(const std::string &name);
// The rule of that name, or -1.

struct Finding {
    CheckRule rule;
    long offset;          // file offset of the first byte concerned, or -1 for the whole file
    std::string place;    // "level 3", "bank 18", "header", or "image"
    uint32_t levels;      // bit l for each level the place belongs to
    std::string item;     // "screen_order position 5", "sprite 12", ...; empty for the whole file
    std::string message;
};

std::vector<Finding> check_image(const OpenedImage &image, const RomImage *base);
// Every finding of every rule on the image (open_image), in file order: the
// verdict's reasons alone for one the editor cannot work on; with base, the
// changed-unused runs against it too.
