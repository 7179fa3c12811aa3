/*
 * Moves between levels and CHR windows: each change sets or steps offsets in editor state and then
 * calls rebuild_all, so every cache follows.
 */
#include "rom/rom_image.h"
#include "shell/editor_state.h"

void select_level(int level)
{
    editor.level = (uint8_t)level;
    editor.data_offset = level_table[level].data_offset;
    editor.chr_offset = level_table[level].chr_offset;
}

// Previous wins when both are asked; at either end, or with neither asked, it returns before
// rebuilding.
void step_level(bool want_previous, bool want_next)
{
    if (want_previous && editor.level > 0)
        select_level(editor.level - 1);
    else if (want_next && editor.level < LEVEL_COUNT - 1)
        select_level(editor.level + 1);
    else
        return;
    rebuild_all();
}

void step_chr_window(int direction)
{
    if (direction < 0)
        editor.chr_offset = editor.chr_offset > CHR_WINDOW_LOWEST
                                ? editor.chr_offset - CHR_WINDOW_SIZE : CHR_WINDOW_LOWEST;
    else
        editor.chr_offset = editor.chr_offset < CHR_WINDOW_HIGHEST
                                ? editor.chr_offset + CHR_WINDOW_SIZE : CHR_WINDOW_HIGHEST;
    rebuild_all();
}
