#include "rom/sprite_list.h"

#include "rom/level_bank.h"
#include "shell/editor_state.h"

constexpr int SPRITE_SLOTS = 256;
constexpr int SAME_SCREEN_STEPS = 4;

static void copy_entry(int to, int from)
{
    sprite_screens(to) = sprite_screens(from);
    sprite_xs(to) = sprite_xs(from);
    sprite_ys(to) = sprite_ys(from);
    sprite_types(to) = sprite_types(from);
}

void insert_sprite(uint8_t screen, uint8_t x, uint8_t y)
{
    int at = 0;
    while (at < SPRITE_SLOTS && sprite_screens(at) < screen)
        at++;
    // Within its own screen the new entry goes after at most four entries of
    // smaller X; the limit is part of the list's established order.
    for (int step = 0; step < SAME_SCREEN_STEPS && at < SPRITE_SLOTS; step++)
        if (sprite_screens(at) == screen && sprite_xs(at) < x)
            at++;
    // A full table of lower screens, or a last step past slot 255: there is
    // no slot for the entry, and nothing is changed rather than anything lost.
    if (at == SPRITE_SLOTS)
        return;

    // The new entry takes the type of the entry that stood here; in slot 255
    // that is the entry it replaces.
    uint8_t type = sprite_types(at);
    for (int k = SPRITE_SLOTS - 2; k >= at; k--)
        copy_entry(k + 1, k);
    sprite_screens(at) = screen;
    sprite_xs(at) = x;
    sprite_ys(at) = y;
    sprite_types(at) = type;
    editor.current_sprite = (uint8_t)at;
}

void delete_sprite()
{
    for (int k = editor.current_sprite; k < SPRITE_SLOTS - 1; k++)
        copy_entry(k, k + 1);
}
