// Three-way merge of images in the editor's terms, as a pure function over
// three byte arrays (no files, nothing printed).
//
// Units. Every byte the editor names is a unit of its own (a cell of a
// layout, a screen order entry, a structure's block, a block's tile or
// attribute, a palette value, a command byte, a CHR byte, a header field) and
// so is every byte no table names. A unit merges as three-way merges do: a
// side that left it as in BASE takes the other side's value; the same value
// on both sides is taken once; two different new values are a conflict.
//
// Sprite lists. The list of each level bank (0x0B00..0x0EFF: four parallel
// tables of 256 slots, entry k = screen, x, y, type at slot k, ended by the
// first all-0xFF entry) merges as a list, not as 1,024 bytes:
//   - When one side left the four tables as in BASE, or both made them the
//     same, they are taken whole from the side that changed them.
//   - Otherwise each side's entries (up to its end marker) are matched with
//     BASE's in order: an entry kept, an entry edited in place (at most two
//     of its four fields changed), an entry deleted, or a new entry standing
//     in the gap between two BASE entries. The match is the cheapest edit
//     script: a field changed costs 1, a deletion or insertion 3.
//   - BASE's entries, in BASE order, take each side's fate as units do; an
//     entry edited differently on both sides, or deleted on one side and
//     edited on the other, is a conflict. OURS' new entries stay in their
//     gap; so do THEIRS' where OURS added nothing to the same gap.
//   - THEIRS' new entries in a gap where OURS added others (entries equal to
//     one of OURS' are taken once) are then inserted as the editor inserts a
//     new sprite: after the entries of lower screens and at most four of the
//     same screen with smaller x, the slots from there on moving up one.
//   - The slots behind the end marker follow OURS' and move as the editor
//     moves them: up one (slot 255 lost) per entry more than OURS has, down
//     one (slot 255 repeated) per entry fewer.
//   - A merged list of more than 255 entries leaves no slot for the end
//     marker: a conflict, as is a list without an end marker that both sides
//     changed. Such a conflict, resolved, takes that side's four tables whole.
//
// Conflicts are lines named as diff names places, "0x00f63  level 0
// screen_layouts layout 1 row 2 column 3: base 01, ours 02, theirs 03"; a
// sprite entry is named by its BASE slot, at the offset of its screen byte:
// "0x00b1c  level 0  sprite 12: base screen 3 x 0x40 y 0x80 type 0x1a, ours
// deleted, theirs screen 3 x 0x48 y 0x80 type 0x1a". A conflict takes the
// side prefer names; with MERGE_PREFER_NONE it takes OURS (the result is
// then not meant to be used).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum MergePrefer { MERGE_PREFER_NONE, MERGE_PREFER_OURS, MERGE_PREFER_THEIRS };

void merge_images(const uint8_t *base, const uint8_t *ours, const uint8_t *theirs, MergePrefer prefer,
                  std::vector<uint8_t> &merged, std::vector<std::string> &conflicts);
// All three hold ROM_IMAGE_SIZE bytes. merged gets the merged image; one
// line per conflict is appended to conflicts, in file order.
