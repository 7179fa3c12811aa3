// The shape of a bank's sprite list and the changes to it: SPRITE_SLOTS
// slots of four parallel bytes (screen, X, Y, type), kept in ascending
// screen order and ended by the first all-0xFF entry. insert_sprite and
// delete_sprite work over all the slots and move the end marker like any
// other entry.
#pragma once

#include <cstdint>

#include "rom/level_bank.h"

int insert_sprite(LevelBank bank, uint8_t screen, uint8_t x, uint8_t y);
// Opens a slot after the entries of lower screens and after at most four
// entries of the same screen with smaller X, shifts the rest up (slot 255 is
// lost) and fills it with screen, x, y and the type of the entry that now
// follows. Returns the slot; -1, with nothing changed, when the table has no
// place left.

void delete_sprite(LevelBank bank, int k);
// Removes entry k, moving the later ones down; slot 255 keeps its bytes.

// The editor's forms, on the current bank.
void insert_sprite(uint8_t screen, uint8_t x, uint8_t y);
// insert_sprite on the current bank; the new entry becomes current_sprite.

void delete_sprite();
// Removes the entry at current_sprite; current_sprite is unchanged.

// The list read as a whole.
int sprite_list_length(LevelBank bank);
// The slot of the first end marker, which is the number of entries;
// SPRITE_SLOTS when no slot holds one.

// A sprite's stored X is the screen column of its left edge plus 8, as a
// click at that column stores it; the editor draws the label at X - 8.
constexpr int SPRITE_X_BIAS = 8;
inline uint8_t sprite_x_of_column(int column) { return (uint8_t)((column + SPRITE_X_BIAS) & 0xFF); }
inline int sprite_column_of_x(uint8_t x) { return x - SPRITE_X_BIAS; }   // -8..247: X below 8 lies left of the screen
