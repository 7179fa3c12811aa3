// An image as stable, line-oriented text, for reading changes with git diff
// (a textconv): every byte of the file appears in exactly one line, and each
// line names its own place, so that an edit shows as the few lines it
// touched. No I/O; the same bytes always give the same text.
//
// Lines of an image of the editor's size, in file order:
//   header  PRG ROM size (16 KiB units): 10             one per header field
// then per PRG bank, for a level's bank ("level 3", as diff names places):
//   level 3  screen_order positions 0..15: 00 01 .. 0f  four rows of 16
//   level 3  command 5: direction 12 chr_data 34 palette 01
//   level 3  palette_sets set 2: <20 bytes>
//   level 3  sprite 12: screen 3 x 0x40 y 0x80 type 0x1a
//   level 3  sprite 40: end                               the end marker
//   level 3  sprite_screens 41..47 (after the end): ff .. the slots behind
//                                                         it, rows of 16 per table
//   level 3  layout 5 row 2: <8 structure numbers>        layouts 0..31
//   level 3  structure 12: <4 block numbers, quadrants 0..3>
//   level 3  block 12: tiles 01 02 03 04 attr 05          quadrants 0..3
//   0x06a50  level 3  not used by the editor: .. .. 00 ff  16-byte rows of
//                                                         the bytes no table
//                                                         names (.. = named)
// for a bank that is no level's:
//   0x24010  bank 18: <16 bytes>
// then the CHR pages, one tile of 16 bytes a line:
//   chr page 18 tile 5: <16 bytes, plane 0 rows 0..7, plane 1 rows 0..7>
// Bytes are two lower-case hex digits apart from sprite screens (decimal).
// A file of any other size is not laid out by the editor's tables: a first
// line says so, then all of it as offset-addressed rows of 16 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

void write_image_text(const uint8_t *image, size_t size, std::string &text);
// Appends the text of the size bytes at image to text.

size_t write_image_text_part(const uint8_t *image, size_t size, size_t at, std::string &text);
// Appends the text of the size bytes at image from byte at on, no more than
// some MiB of it (an image of the editor's size in one part), and returns
// where the next part begins: size when the text is whole. From 0 until
// size, the parts join into write_image_text's text, so that a large file
// is written part by part in little memory.
