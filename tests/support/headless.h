// Runs the editor's real code on the real library without a display: the
// library is started with no system driver, every bitmap is a memory bitmap,
// and tests set mouse_x, mouse_y, mouse_b and key directly.
#pragma once

#include <cstdint>

void use_depth(int depth);
// Starts the library once, then (re)creates every cache bitmap, back_buffer
// and a 16x16 test cursor at depth 15 or 16.

void reset_editor();
// Zero editor state at level 0, a zero image, no input, an empty pipeline log.

int rgb(int r, int g, int b);
// makecol at the current depth.

int pixel(struct BITMAP *bitmap, int x, int y);
// getpixel.

const char *scratch_dir();
// A fresh empty folder, made the working directory; removed at exit.
