// The two halves of a frame: turning mouse and keys into commands, and
// composing the 640x480 panel layout into back_buffer.
//
// Panel layout (back_buffer pixels, outlines inclusive):
//   tile sheet        tiles 1..128 x 1..128, outline (0,0)-(129,129)
//   info lines        x 130, y 0..40        title block x 300, y 0..32
//   sprite fields     x 300, y 56..88, end-of-list line (300,96)
//   command fields    x 130, y 64..88, note line (130,97)
//   palette panel     290..609 x 106..169, outline (290,106)-(610,170)
//   block strip       0..143 x 136..151, marker (64,136)-(80,152)
//   block attributes  lines (144,136), (144,144)
//   structure strip   0..287 x 160..191, marker (128,160)-(160,192)
//   level line        (396,203)        map screen line (396,211)
//   map view          0..639 x 220..475, current screen 192..447,
//                     outline (192,219)-(448,476)
#pragma once

void draw_frame();
// Composes the whole panel layout from the caches, the cursor last. Changes
// no state and rebuilds nothing.

void draw_help_frame();
// Clears back_buffer and prints only the help line.

void process_input();
// One input step: click latch, left- and right-button commands, command
// wrap, the shift re-arm, then the keys in table order, each command running
// the rebuild its change needs. F2, F4 and F5 end through fatal_error when
// they fail.
