// The project's own demo image and mouse pointer, built in code so that the
// editor, its tests and its fuzzers never need anybody else's files.
#pragma once

struct RomImage;

void build_demo_image(RomImage &image);
// Fills image with a complete demo image: an iNES header, a bank for each of
// the 19 levels (screen order, 32 layouts, structures, blocks and their
// attributes, four palette sets, the command table, a sorted sprite list
// with its end marker) and 256 drawn tiles on every CHR page, through each
// level's bank of image and nothing else. The same bytes on every call.

bool write_cursor_pcx(const char *path);
// Writes the arrow pointer as a 24-bit PCX: a white arrow with a black
// outline on magenta (255,0,255), the library's mask colour. False when the
// file cannot be written completely.
