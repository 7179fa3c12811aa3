// The editor's pipeline steps and chains: the steps of a GraphicsCache run
// over caches, the current level's bank of rom and the choices in editor.
// Declared in gfx/caches.h beside the forms they wrap; defined here, where
// the editor's state is.
#include "gfx/caches.h"
#include "shell/editor_state.h"

static RenderInput editor_input()
{
    return RenderInput{current_bank(),           editor.chr_offset,     editor.selected_palette,
                       editor.sprite_mode != 0, editor.current_sprite, editor.map_screen};
}

void load_chr_window(int offset) { load_chr_window(caches, rom.bytes, offset); }
void derive_palettes() { derive_palettes(caches, current_bank(), editor.selected_palette); }
void render_palette_grid() { render_palette_grid(caches, current_bank()); }
void render_tiles() { render_tiles(caches); }
void render_blocks() { render_blocks(caches, current_bank()); }
void render_structures() { render_structures(caches, current_bank()); }
void render_screens(int m) { render_screens(caches, current_bank(), m, editor.sprite_mode != 0, editor.current_sprite); }

void rebuild_all() { rebuild_all(caches, editor_input()); }
void rebuild_colours_and_grid() { rebuild_colours_and_grid(caches, editor_input()); }
void rebuild_colours() { rebuild_colours(caches, editor_input()); }
void rebuild_blocks() { rebuild_blocks(caches, editor_input()); }
void rebuild_structures() { rebuild_structures(caches, editor_input()); }
