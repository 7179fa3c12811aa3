// Changes to the shape of the current bank's sprite list: 256 slots of four
// parallel bytes (screen, X, Y, type), kept in ascending screen order and
// ended by the first all-0xFF entry. Both operations work over all 256 slots
// and move the end marker like any other entry.
#pragma once

#include <cstdint>

void insert_sprite(uint8_t screen, uint8_t x, uint8_t y);
// Opens a slot after the entries of lower screens and after at most four
// entries of the same screen with smaller X, shifts the rest up (slot 255 is
// lost), fills it with screen, x, y and the type of the entry that now
// follows, and makes it current_sprite. With no place left in the table
// nothing changes.

void delete_sprite();
// Removes the entry at current_sprite, moving the later ones down; slot 255
// keeps its bytes. current_sprite is unchanged.
