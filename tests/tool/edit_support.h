// Images edited as the editor edits them: the bytes are loaded into the
// editor's own image, a level is chosen, and the edit runs through the bank
// accessors and the sprite list operations; the bytes are then taken back.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

using Edit = std::function<void()>;

std::vector<uint8_t> edited(const std::vector<uint8_t> &image, int level, const Edit &edit);
// image (ROM_IMAGE_SIZE bytes) with edit run on level's bank.

void insert_typed_sprite(uint8_t screen, uint8_t x, uint8_t y, uint8_t type);
// insert_sprite, then the new entry's type set, as a user does next.

int find_sprite(uint8_t screen, uint8_t x, uint8_t y);
// The slot of the first entry with these fields before the end marker, or -1.

void delete_sprite_at(int k);
// current_sprite = k, then delete_sprite.
