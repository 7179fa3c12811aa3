// A scripted editing session driven through editor_frame, shared by the
// trust tests.
#pragma once

#include <allegro.h>

#include <cstring>

#include "shell/editor_state.h"

// One input: the pointer, its buttons and at most one key, held for
// `frames` frames, then a frame with nothing down so the next click counts.
struct Step {
    int x, y, buttons, key, frames;
};

constexpr int NO_KEY = 0;

// Every left and right row, every key the editor reads but the three file
// keys, level and window steps both ways, sprite insertion and deletion in
// both modes, and held-shift chains that repeat a click in every frame.
constexpr Step SESSION[] = {
    {20, 20, 1, NO_KEY, 1},  {127, 127, 1, NO_KEY, 1},                    // tile sheet
    {300, 110, 1, NO_KEY, 1}, {600, 165, 2, NO_KEY, 1}, {400, 140, 3, NO_KEY, 1},  // palette panel
    {10, 140, 1, NO_KEY, 1}, {130, 140, 1, NO_KEY, 1},                    // block strip
    {66, 138, 1, NO_KEY, 1}, {78, 138, 1, NO_KEY, 1}, {66, 150, 1, NO_KEY, 1}, {78, 150, 1, NO_KEY, 1},
    {72, 144, 1, NO_KEY, 1},
    {10, 170, 1, NO_KEY, 1}, {280, 170, 1, NO_KEY, 1},                    // structure strip
    {130, 162, 1, NO_KEY, 1}, {158, 190, 1, NO_KEY, 1}, {130, 162, 2, NO_KEY, 1}, {158, 190, 2, NO_KEY, 1},
    {100, 300, 1, NO_KEY, 1}, {500, 300, 1, NO_KEY, 1},                   // previous and next screen
    {300, 300, 1, NO_KEY, 1}, {300, 300, 2, NO_KEY, 1}, {447, 478, 1, NO_KEY, 1},  // current screen
    {240, 140, 1, NO_KEY, 1}, {250, 148, 1, NO_KEY, 1},                   // block attribute boxes
    {400, 207, 1, NO_KEY, 1}, {568, 207, 1, NO_KEY, 1},                   // level arrows
    {304, 60, 1, NO_KEY, 1}, {470, 60, 1, NO_KEY, 1}, {304, 68, 1, NO_KEY, 1}, {470, 76, 1, NO_KEY, 1},
    {304, 84, 1, NO_KEY, 1}, {470, 92, 1, NO_KEY, 1},                     // sprite fields
    {400, 215, 1, NO_KEY, 1}, {568, 215, 1, NO_KEY, 1},                   // map screen line
    {200, 68, 1, NO_KEY, 1}, {200, 68, 2, NO_KEY, 1}, {200, 76, 1, NO_KEY, 1}, {200, 76, 2, NO_KEY, 1},
    {200, 84, 1, NO_KEY, 1}, {200, 92, 1, NO_KEY, 1}, {200, 92, 2, NO_KEY, 1},  // command boxes
    {0, 0, 0, KEY_P, 1}, {0, 0, 0, KEY_X, 1}, {0, 0, 0, KEY_Z, 1}, {0, 0, 0, KEY_A, 1}, {0, 0, 0, KEY_S, 1},
    {0, 0, 0, KEY_RIGHT, 1}, {0, 0, 0, KEY_LEFT, 1}, {0, 0, 0, KEY_W, 1}, {0, 0, 0, KEY_Q, 1},
    {0, 0, 0, KEY_R, 1}, {0, 0, 0, KEY_E, 1}, {0, 0, 0, KEY_F, 1}, {0, 0, 0, KEY_D, 1},
    {0, 0, 0, KEY_1, 1}, {0, 0, 0, KEY_2, 1}, {0, 0, 0, KEY_3, 1}, {0, 0, 0, KEY_4, 1}, {0, 0, 0, KEY_5, 1},
    {0, 0, 0, KEY_6, 1}, {0, 0, 0, KEY_7, 1}, {0, 0, 0, KEY_8, 1}, {0, 0, 0, KEY_9, 1}, {0, 0, 0, KEY_0, 1},
    {0, 0, 0, KEY_F1, 3}, {0, 0, 0, KEY_ESC, 1},
    {300, 300, 1, KEY_INSERT, 1}, {0, 0, 0, KEY_DEL, 1},                  // structure mode
    {0, 0, 0, KEY_SPACE, 1},
    {300, 300, 1, NO_KEY, 1}, {300, 300, 1, KEY_INSERT, 1}, {0, 0, 0, KEY_DEL, 1},  // sprite mode
    {300, 300, 2, NO_KEY, 1},
    {0, 0, 0, KEY_SPACE, 1},
    {250, 250, 1, KEY_LSHIFT, 20}, {300, 110, 1, KEY_LSHIFT, 5},          // held-shift chains
    {70, 140, 1, KEY_LSHIFT, 5}, {150, 170, 2, KEY_LSHIFT, 5},
};
static_assert(sizeof SESSION / sizeof SESSION[0] == 79);

inline void frame(int x, int y, int buttons, int held_key)
{
    memset(const_cast<char *>(key), 0, KEY_MAX);
    if (held_key != NO_KEY)
        key[held_key] = 1;
    mouse_x = x;
    mouse_y = y;
    mouse_b = buttons;
    editor_frame();
}

// Runs SESSION `rounds` times and returns the number of frames.
inline int run_session(int rounds)
{
    int frames = 0;
    for (int round = 0; round < rounds; round++) {
        for (const Step &step : SESSION) {
            for (int f = 0; f < step.frames; f++, frames++)
                frame(step.x, step.y, step.buttons, step.key);
            frame(step.x, step.y, 0, NO_KEY);
            frames++;
        }
        // A trip to both ends of the level table and the CHR region.
        for (int i = 0; i < 20; i++, frames++)
            frame(0, 0, 0, round % 2 ? KEY_E : KEY_R);
        for (int i = 0; i < 33; i++, frames++)
            frame(0, 0, 0, round % 2 ? KEY_D : KEY_F);
    }
    return frames;
}

