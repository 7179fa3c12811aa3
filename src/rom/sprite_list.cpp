#include "rom/sprite_list.h"

constexpr int SAME_SCREEN_STEPS = 4;

static void copy_entry(LevelBank bank, int to, int from) { put_sprite_entry(bank, to, sprite_entry(bank, from)); }

int sprite_list_length(LevelBank bank)
{
    int k = 0;
    while (k < SPRITE_SLOTS && !is_end_marker(bank, k))
        k++;
    return k;
}

int insert_sprite(LevelBank bank, uint8_t screen, uint8_t x, uint8_t y)
{
    int at = 0;
    while (at < SPRITE_SLOTS && sprite_screens(bank, at) < screen)
        at++;
    // Within its own screen the new entry goes after at most four entries of
    // smaller X; the limit is part of the list's established order.
    for (int step = 0; step < SAME_SCREEN_STEPS && at < SPRITE_SLOTS; step++)
        if (sprite_screens(bank, at) == screen && sprite_xs(bank, at) < x)
            at++;
    // A full table of lower screens, or a last step past slot 255: there is
    // no slot for the entry, and nothing is changed rather than anything lost.
    if (at == SPRITE_SLOTS)
        return -1;

    // The new entry takes the type of the entry that stood here; in slot 255
    // that is the entry it replaces.
    uint8_t type = sprite_types(bank, at);
    for (int k = SPRITE_SLOTS - 2; k >= at; k--)
        copy_entry(bank, k + 1, k);
    sprite_screens(bank, at) = screen;
    sprite_xs(bank, at) = x;
    sprite_ys(bank, at) = y;
    sprite_types(bank, at) = type;
    return at;
}

void delete_sprite(LevelBank bank, int k)
{
    for (; k < SPRITE_SLOTS - 1; k++)
        copy_entry(bank, k, k + 1);
}
