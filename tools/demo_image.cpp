#include "demo_image.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "rom/chr_tiles.h"
#include "rom/ines.h"
#include "rom/level_bank.h"
#include "rom/rom_image.h"

// ---------------------------------------------------------------------------
// Small deterministic generator: the classic 31-bit LCG, seeded per level,
// page or layout so that every run gives the same bytes.

struct Lcg {
    uint32_t state;
};

static int next_int(Lcg &lcg, int bound)
{
    lcg.state = lcg.state * 1103515245u + 12345u;
    return (int)((lcg.state >> 16) & 0x7FFF) % bound;
}

// ---------------------------------------------------------------------------
// CHR pages. Every page holds 256 tiles in the NES pattern format: 16 bytes
// per tile, plane 0 (low bit) rows then plane 1 (high bit) rows, bit 7 the
// leftmost pixel. Pictures of 16x16 pixels occupy four consecutive tiles in
// quadrant order (top-left, top-right, bottom-left, bottom-right), which is
// the order the block table wants them in.
//
// Tile map of a page:
//   0x00       blank (colour 0)         0x01..0x03  solid colour 1, 2, 3
//   0x04..07   ground top (grass)       0x08..0B    dirt
//   0x0C..0F   bricks (stones on odd pages)
//   0x10..13   ladder                   0x14..17    spikes
//   0x18..1B   metal platform           0x1C..23    cloud, left and right half
//   0x24..27   door                     0x28..2B    window
//   0x2C..2F   stone block              0x30..3F    hex digits 0-F
//   0x40..57   six creatures, their order rotated per page
//   0x58..FF   patterned tiles, seeded per page

constexpr int TILE_BLANK = 0x00;
constexpr int TILE_GROUND = 0x04;
constexpr int TILE_DIRT = 0x08;
constexpr int TILE_BRICK = 0x0C;
constexpr int TILE_LADDER = 0x10;
constexpr int TILE_SPIKES = 0x14;
constexpr int TILE_PLATFORM = 0x18;
constexpr int TILE_CLOUD_LEFT = 0x1C;
constexpr int TILE_CLOUD_RIGHT = 0x20;
constexpr int TILE_DOOR = 0x24;
constexpr int TILE_WINDOW = 0x28;
constexpr int TILE_STONE = 0x2C;
constexpr int TILE_DIGITS = 0x30;
constexpr int TILE_CREATURES = 0x40;
constexpr int TILE_PATTERNS = 0x58;
constexpr int CREATURE_COUNT = 6;
constexpr int PATTERN_TILES = 256 - TILE_PATTERNS;

// 16x16 pictures, one string per row; '.' is colour 0, '1'..'3' the others.
using Art = const char *[16];

// Every row present and exactly 16 characters of '.', '1', '2' or '3'.
constexpr bool art_complete(const char *const *art)
{
    for (int y = 0; y < 16; y++) {
        if (!art[y])
            return false;
        int x = 0;
        for (; art[y][x]; x++)
            if (art[y][x] != '.' && (art[y][x] < '1' || art[y][x] > '3'))
                return false;
        if (x != 16)
            return false;
    }
    return true;
}

constexpr Art GROUND_ART = {
    "1111111111111111",
    "1111111111111111",
    "1131111311111131",
    "3213113231113123",
    "2222322222232222",
    "2222222222222222",
    "2232222222222322",
    "2222222232222222",
    "2222222222222222",
    "3222222222232222",
    "2222232222222222",
    "2222222222222232",
    "2232222222222222",
    "2222222232222222",
    "2222222222223222",
    "2222222222222222",
};

constexpr Art BRICK_ART = {
    "3333333333333333",
    "1111111311111113",
    "1222222312222223",
    "1222222312222223",
    "3333333333333333",
    "1113111111131111",
    "2223122222231222",
    "2223122222231222",
    "3333333333333333",
    "1111111311111113",
    "1222222312222223",
    "1222222312222223",
    "3333333333333333",
    "1113111111131111",
    "2223122222231222",
    "2223122222231222",
};

constexpr Art STONES_ART = {
    "1111111311111111",
    "1222222312222222",
    "1222222312222222",
    "1222222312222222",
    "1222222312222222",
    "1222222312222222",
    "1222222312222222",
    "3333333333333333",
    "1111111111111113",
    "1222222222222223",
    "1222222222222223",
    "1222222222222223",
    "1222222222222223",
    "1222222222222223",
    "1222222222222223",
    "3333333333333333",
};

constexpr Art LADDER_ART = {
    "..13........13..",
    "..13........13..",
    "..11111111111113",
    "..13333333333333",
    "..13........13..",
    "..13........13..",
    "..13........13..",
    "..13........13..",
    "..13........13..",
    "..13........13..",
    "..11111111111113",
    "..13333333333333",
    "..13........13..",
    "..13........13..",
    "..13........13..",
    "..13........13..",
};

constexpr Art PLATFORM_ART = {
    "1111111111111111",
    "1222222222222223",
    "1232222222222323",
    "1222222222222223",
    "1222222222222223",
    "1232222222222323",
    "1222222222222223",
    "3333333333333333",
    "................",
    "................",
    "................",
    "................",
    "................",
    "................",
    "................",
    "................",
};

constexpr Art DOOR_ART = {
    "3333333333333333",
    "3222222222222223",
    "3211111111111123",
    "3212222222222123",
    "3212222222222123",
    "3212222222222123",
    "3211111111111123",
    "3212222222222123",
    "3212222222222123",
    "3212222222213123",
    "3212222222222123",
    "3211111111111123",
    "3212222222222123",
    "3212222222222123",
    "3211111111111123",
    "3333333333333333",
};

constexpr Art WINDOW_ART = {
    "3333333333333333",
    "3111111111111113",
    "31............13",
    "31............13",
    "31............13",
    "31............13",
    "31............13",
    "3111111111111113",
    "31............13",
    "31............13",
    "31............13",
    "31............13",
    "31............13",
    "31............13",
    "3111111111111113",
    "3333333333333333",
};

constexpr Art STONE_ART = {
    "1111111111111112",
    "1222222222222223",
    "1222222222222223",
    "1223222222222223",
    "1222222222222223",
    "1222222222322223",
    "1222222222222223",
    "1222222222222223",
    "1222222222222223",
    "1222232222222223",
    "1222222222222223",
    "1222222222222223",
    "1222222222223223",
    "1222222222222223",
    "1222222222222223",
    "2333333333333333",
};

constexpr const char *CREATURE_ARTS[CREATURE_COUNT][16] = {
    {   // hopper
        "................",
        "....33....33....",
        "...3113..3113...",
        "...3133..3133...",
        "..322222222223..",
        ".32222222222223.",
        ".32211111111223.",
        ".32111111111123.",
        ".32222222222223.",
        "..322222222223..",
        "...3222222223...",
        "..32233..33223..",
        ".3223......3223.",
        ".333........333.",
        "................",
        "................",
    },
    {   // walker robot
        "......3333......",
        ".....311113.....",
        "....32222223....",
        "....32133123....",
        "....32222223....",
        ".....333333.....",
        "...3222222223...",
        "..322122221223..",
        "..322222222223..",
        "..3.32222223.3..",
        "....32222223....",
        "....32233223....",
        "....3223.3223...",
        "...33333.33333..",
        "................",
        "................",
    },
    {   // bat
        "................",
        "................",
        "3..............3",
        "33....3..3....33",
        "323...3333...323",
        "3223.321123.3223",
        "32223.3113.32223",
        "3222232222322223",
        ".32222222222223.",
        "..322233332223..",
        "...3233..3323...",
        "....3......3....",
        "................",
        "................",
        "................",
        "................",
    },
    {   // blob
        "................",
        "................",
        "................",
        "......3333......",
        "....33222233....",
        "...3222222223...",
        "..322212212223..",
        "..322232232223..",
        ".32222222222223.",
        ".32222222222223.",
        ".32222333322223.",
        "3222222222222223",
        "3222222222222223",
        ".33333333333333.",
        "................",
        "................",
    },
    {   // spiked shell
        "................",
        ".......3........",
        "...3..313..3....",
        "...33.313.33....",
        "....32222223....",
        "..3322222222333.",
        ".312222222222213",
        "..32222222222223",
        "..32211222112223",
        "..32213222132223",
        "...322222222223.",
        "...3222222222223",
        "....33233332233.",
        "....3113..3113..",
        "....3333..3333..",
        "................",
    },
    {   // turret
        "................",
        "................",
        "................",
        "................",
        "......33333.....",
        ".....3111113....",
        "....311333113...",
        "33333133.33113..",
        "31111113.33113..",
        "33333133333113..",
        "....3111111113..",
        "...322222222223.",
        "..32222222222223",
        "..32233333333223",
        "..33333333333333",
        "................",
    },
};
static_assert(sizeof CREATURE_ARTS / sizeof CREATURE_ARTS[0] == CREATURE_COUNT);
static_assert(art_complete(GROUND_ART) && art_complete(BRICK_ART) && art_complete(STONES_ART)
              && art_complete(LADDER_ART) && art_complete(PLATFORM_ART) && art_complete(DOOR_ART)
              && art_complete(WINDOW_ART) && art_complete(STONE_ART));
static_assert(art_complete(CREATURE_ARTS[0]) && art_complete(CREATURE_ARTS[1]) && art_complete(CREATURE_ARTS[2])
              && art_complete(CREATURE_ARTS[3]) && art_complete(CREATURE_ARTS[4]) && art_complete(CREATURE_ARTS[5]));

// Hex digits as 8x8 bitmaps, one byte per row, bit 7 leftmost; drawn in
// colour 1 with a colour 3 shadow one pixel right and down.
constexpr uint8_t DIGIT_ROWS[16][8] = {
    {0x3C, 0x66, 0x6E, 0x7E, 0x76, 0x66, 0x3C, 0x00},  // 0
    {0x18, 0x38, 0x18, 0x18, 0x18, 0x18, 0x7E, 0x00},  // 1
    {0x3C, 0x66, 0x06, 0x1C, 0x30, 0x60, 0x7E, 0x00},  // 2
    {0x3C, 0x66, 0x06, 0x1C, 0x06, 0x66, 0x3C, 0x00},  // 3
    {0x0C, 0x1C, 0x3C, 0x6C, 0x7E, 0x0C, 0x0C, 0x00},  // 4
    {0x7E, 0x60, 0x7C, 0x06, 0x06, 0x66, 0x3C, 0x00},  // 5
    {0x1C, 0x30, 0x60, 0x7C, 0x66, 0x66, 0x3C, 0x00},  // 6
    {0x7E, 0x06, 0x0C, 0x18, 0x30, 0x30, 0x30, 0x00},  // 7
    {0x3C, 0x66, 0x66, 0x3C, 0x66, 0x66, 0x3C, 0x00},  // 8
    {0x3C, 0x66, 0x66, 0x3E, 0x06, 0x0C, 0x38, 0x00},  // 9
    {0x18, 0x3C, 0x66, 0x66, 0x7E, 0x66, 0x66, 0x00},  // A
    {0x7C, 0x66, 0x66, 0x7C, 0x66, 0x66, 0x7C, 0x00},  // B
    {0x3C, 0x66, 0x60, 0x60, 0x60, 0x66, 0x3C, 0x00},  // C
    {0x78, 0x6C, 0x66, 0x66, 0x66, 0x6C, 0x78, 0x00},  // D
    {0x7E, 0x60, 0x60, 0x7C, 0x60, 0x60, 0x7E, 0x00},  // E
    {0x7E, 0x60, 0x60, 0x7C, 0x60, 0x60, 0x60, 0x00},  // F
};
static_assert(sizeof DIGIT_ROWS / sizeof DIGIT_ROWS[0] == 16);

// One tile being drawn: pixel values 0..3.
struct TilePixels {
    uint8_t v[8][8];
};

static void put_tile(uint8_t *page, int tile, const TilePixels &pixels)
{
    encode_tile(&pixels.v[0][0], 8, page + CHR_TILE_BYTES * tile);
}

static int art_value(char c)
{
    return (c >= '1' && c <= '3') ? c - '0' : 0;
}

// A 16x16 picture into tiles first..first+3, quadrant order.
static void put_art(uint8_t *page, int first, const char *const *art)
{
    for (int q = 0; q < 4; q++) {
        TilePixels pixels{};
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++)
                pixels.v[y][x] = (uint8_t)art_value(art[(q / 2) * 8 + y][(q % 2) * 8 + x]);
        put_tile(page, first + q, pixels);
    }
}

// A cloud 32 pixels wide and 16 high from three overlapping discs: colour 1
// inside, colour 2 along the lower rim. Left half into TILE_CLOUD_LEFT,
// right half into TILE_CLOUD_RIGHT.
static void put_cloud(uint8_t *page)
{
    constexpr int DISCS[3][3] = {{9, 10, 6}, {16, 7, 7}, {23, 10, 6}};  // x, y, radius
    static char rows[2][16][17];
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 32; x++) {
            char c = '.';
            for (const auto &d : DISCS) {
                int dx = x - d[0], dy = y - d[1];
                int r2 = d[2] * d[2];
                if (dx * dx + dy * dy <= r2)
                    c = (dy > 0 && dx * dx + (dy + 2) * (dy + 2) > r2) ? '2' : '1';
            }
            if (y == 15 && c != '.')
                c = '3';
            rows[x / 16][y][x % 16] = c;
        }
    const char *left[16], *right[16];
    for (int y = 0; y < 16; y++) {
        rows[0][y][16] = rows[1][y][16] = 0;
        left[y] = rows[0][y];
        right[y] = rows[1][y];
    }
    put_art(page, TILE_CLOUD_LEFT, left);
    put_art(page, TILE_CLOUD_RIGHT, right);
}

// Spikes: two 8-pixel cones per 16x16 picture, lit on the left, shaded on
// the right, standing on a dark base row.
static void put_spikes(uint8_t *page)
{
    static char rows[16][17];
    for (int y = 0; y < 16; y++) {
        for (int x = 0; x < 16; x++) {
            int twice_dx = 2 * (x % 8) - 7;     // -7..7, distance from the cone's axis
            int half_width = (y + 1) / 2;       // 0..8 in half pixels
            char c = '.';
            if (y >= 2 && (twice_dx < 0 ? -twice_dx : twice_dx) <= half_width)
                c = twice_dx < 0 ? '1' : '2';
            if (y == 15)
                c = '3';
            rows[y][x] = c;
        }
        rows[y][16] = 0;
    }
    const char *art[16];
    for (int y = 0; y < 16; y++)
        art[y] = rows[y];
    put_art(page, TILE_SPIKES, art);
}

static void put_digit(uint8_t *page, int digit)
{
    TilePixels pixels{};
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            bool on = (DIGIT_ROWS[digit][y] >> (7 - x)) & 1;
            bool shadow = x > 0 && y > 0 && ((DIGIT_ROWS[digit][y - 1] >> (8 - x)) & 1);
            pixels.v[y][x] = (uint8_t)(on ? 1 : shadow ? 3 : 0);
        }
    put_tile(page, TILE_DIGITS + digit, pixels);
}

// The patterned tiles fill the rest of the sheet with textures that blocks
// beyond the named ones use: eight kinds, each with a per-tile variation.
static void put_pattern(uint8_t *page, int tile, Lcg &lcg)
{
    int kind = next_int(lcg, 8);
    int a = 1 + next_int(lcg, 3);
    int b = 1 + next_int(lcg, 3);
    int step = 2 + next_int(lcg, 3);
    int phase = next_int(lcg, 8);
    TilePixels pixels{};
    for (int row = 0; row < 8; row++)
        for (int x = 0; x < 8; x++) {
            int y = (row + phase) % 8;
            int v = 0;
            switch (kind) {
            case 0: v = ((x / step + y / step) & 1) ? a : b; break;             // checks
            case 1: v = (y % step == 0) ? a : (y % step == 1 ? b : 0); break;   // stripes
            case 2: v = (x % step == 0) ? a : 0; break;                          // bars
            case 3: v = ((x + y) % (step + 1) == 0) ? a : ((x + y) % (step + 1) == 1 ? b : 0); break;
            case 4: v = (x % 4 == 1 && y % 4 == 1) ? a : 0; break;               // dots
            case 5: v = (x == 0 || y == 0) ? a : (x == 7 || y == 7) ? 3 : b; break;  // bevelled block
            case 6: v = (x == 3 || x == 4 || y == 3 || y == 4) ? a : 0; break;   // cross
            default: v = ((x * y + tile) % (step + 2) == 0) ? a : b; break;      // speckle
            }
            pixels.v[row][x] = (uint8_t)v;
        }
    put_tile(page, tile, pixels);
}

static bool repeats_earlier_tile(const uint8_t *page, int tile)
{
    for (int t = 0; t < tile; t++)
        if (memcmp(page + 16 * t, page + 16 * tile, 16) == 0)
            return true;
    return false;
}

static void build_chr_page(uint8_t *page, int page_number)
{
    memset(page, 0, CHR_WINDOW_SIZE);
    for (int value = 1; value <= 3; value++) {
        TilePixels solid;
        memset(solid.v, value, sizeof solid.v);
        put_tile(page, value, solid);
    }
    put_art(page, TILE_GROUND, GROUND_ART);
    // Dirt is the ground picture below its grass line, repeated.
    const char *dirt[16];
    for (int y = 0; y < 16; y++)
        dirt[y] = GROUND_ART[4 + (y + page_number) % 12];
    put_art(page, TILE_DIRT, dirt);
    put_art(page, TILE_BRICK, page_number % 2 ? STONES_ART : BRICK_ART);
    put_art(page, TILE_LADDER, LADDER_ART);
    put_spikes(page);
    put_art(page, TILE_PLATFORM, PLATFORM_ART);
    put_cloud(page);
    put_art(page, TILE_DOOR, DOOR_ART);
    put_art(page, TILE_WINDOW, WINDOW_ART);
    put_art(page, TILE_STONE, STONE_ART);
    for (int d = 0; d < 16; d++)
        put_digit(page, d);
    for (int c = 0; c < CREATURE_COUNT; c++)
        put_art(page, TILE_CREATURES + 4 * c, CREATURE_ARTS[(c + page_number) % CREATURE_COUNT]);
    Lcg lcg{0x5EED0000u + (uint32_t)page_number};
    // Every patterned tile differs from all before it; a repeat is drawn
    // again with the generator's next numbers.
    for (int t = TILE_PATTERNS; t < 256; t++)
        for (int attempt = 0; attempt < 32; attempt++) {
            put_pattern(page, t, lcg);
            if (!repeats_earlier_tile(page, t))
                break;
        }
}

// ---------------------------------------------------------------------------
// Blocks: four tile numbers and an attribute. Attribute bits 0-1 are the
// subpalette; the high nibble is the block's kind as a game would read it
// (0 air, 1 solid, 2 ladder, 3 hazard).

enum Block : uint8_t {
    B_SKY, B_GROUND, B_DIRT, B_BRICK, B_LADDER, B_SPIKES, B_PLATFORM,
    B_CLOUD_LEFT, B_CLOUD_RIGHT, B_DOOR, B_WINDOW, B_STONE,
    B_CREATURES,                                   // six creature blocks
    B_DIGITS = B_CREATURES + CREATURE_COUNT,       // sixteen digit blocks
    B_PATTERNS = B_DIGITS + 16,
};

struct NamedBlock {
    uint8_t tile;   // first of four consecutive tiles
    uint8_t attr;
};

constexpr NamedBlock NAMED_BLOCKS[] = {
    {TILE_BLANK, 0x00},        // sky: four blank tiles, set specially below
    {TILE_GROUND, 0x11},
    {TILE_DIRT, 0x11},
    {TILE_BRICK, 0x12},
    {TILE_LADDER, 0x22},
    {TILE_SPIKES, 0x33},
    {TILE_PLATFORM, 0x13},
    {TILE_CLOUD_LEFT, 0x00},
    {TILE_CLOUD_RIGHT, 0x00},
    {TILE_DOOR, 0x02},
    {TILE_WINDOW, 0x12},
    {TILE_STONE, 0x11},
};
static_assert(sizeof NAMED_BLOCKS / sizeof NAMED_BLOCKS[0] == B_CREATURES);

static void build_blocks(LevelBank bank, int level)
{
    for (int b = 0; b < B_CREATURES; b++) {
        for (int q = 0; q < 4; q++)
            block_table(bank, b, q) = (uint8_t)(NAMED_BLOCKS[b].tile + q);
        block_attr(bank, b) = NAMED_BLOCKS[b].attr;
    }
    for (int q = 0; q < 4; q++)
        block_table(bank, B_SKY, q) = TILE_BLANK;
    for (int c = 0; c < CREATURE_COUNT; c++) {
        for (int q = 0; q < 4; q++)
            block_table(bank, B_CREATURES + c, q) = (uint8_t)(TILE_CREATURES + 4 * c + q);
        block_attr(bank, B_CREATURES + c) = (uint8_t)(0x30 | (c % 2 ? 2 : 3));
    }
    // A digit in the top-left quarter of an otherwise blank block.
    for (int d = 0; d < 16; d++) {
        block_table(bank, B_DIGITS + d, 0) = (uint8_t)(TILE_DIGITS + d);
        for (int q = 1; q < 4; q++)
            block_table(bank, B_DIGITS + d, q) = TILE_BLANK;
        block_attr(bank, B_DIGITS + d) = 0x00;
    }
    // The rest: patterned tiles in every subpalette, with attribute bits
    // 2-3 and the high nibble varied as well so that all of them show.
    for (int b = B_PATTERNS; b < 256; b++) {
        int n = b - B_PATTERNS;
        for (int q = 0; q < 4; q++)
            block_table(bank, b, q) = (uint8_t)(TILE_PATTERNS + (n * 4 + q + level) % PATTERN_TILES);
        block_attr(bank, b) = (uint8_t)(((n + level) & 3) | ((n / 4 % 4) << 2) | ((n / 16 % 4) << 4));
    }
}

// ---------------------------------------------------------------------------
// Structures: four block numbers, quadrant order.

enum Structure : uint8_t {
    S_SKY, S_GROUND, S_DIRT, S_BRICK, S_LADDER, S_SPIKES, S_PLATFORM,
    S_CLOUD, S_CLOUD_LOW, S_LADDER_BRICK, S_DOOR, S_WINDOW, S_STONE,
    S_PLATFORM_LADDER, S_GROUND_LADDER,
    S_CREATURES,                                   // six creatures standing on the cell's floor
    S_DIGITS = S_CREATURES + CREATURE_COUNT,       // sixteen digit structures
    S_MIXED = S_DIGITS + 16,
};

constexpr uint8_t NAMED_STRUCTURES[][4] = {
    {B_SKY, B_SKY, B_SKY, B_SKY},
    {B_GROUND, B_GROUND, B_DIRT, B_DIRT},
    {B_DIRT, B_DIRT, B_DIRT, B_DIRT},
    {B_BRICK, B_BRICK, B_BRICK, B_BRICK},
    {B_LADDER, B_SKY, B_LADDER, B_SKY},
    {B_SKY, B_SKY, B_SPIKES, B_SPIKES},
    {B_PLATFORM, B_PLATFORM, B_SKY, B_SKY},
    {B_CLOUD_LEFT, B_CLOUD_RIGHT, B_SKY, B_SKY},
    {B_SKY, B_SKY, B_CLOUD_LEFT, B_CLOUD_RIGHT},
    {B_LADDER, B_BRICK, B_LADDER, B_BRICK},
    {B_BRICK, B_BRICK, B_DOOR, B_BRICK},
    {B_WINDOW, B_BRICK, B_BRICK, B_WINDOW},
    {B_STONE, B_STONE, B_STONE, B_STONE},
    {B_PLATFORM, B_PLATFORM, B_LADDER, B_SKY},
    {B_LADDER, B_GROUND, B_LADDER, B_DIRT},
};
static_assert(sizeof NAMED_STRUCTURES / sizeof NAMED_STRUCTURES[0] == S_CREATURES);

static void build_structures(LevelBank bank)
{
    for (int s = 0; s < S_CREATURES; s++)
        for (int q = 0; q < 4; q++)
            structure_table(bank, s, q) = NAMED_STRUCTURES[s][q];
    for (int c = 0; c < CREATURE_COUNT; c++) {
        structure_table(bank, S_CREATURES + c, 0) = B_SKY;
        structure_table(bank, S_CREATURES + c, 1) = B_SKY;
        structure_table(bank, S_CREATURES + c, 2) = B_SKY;
        structure_table(bank, S_CREATURES + c, 3) = (uint8_t)(B_CREATURES + c);
    }
    for (int d = 0; d < 16; d++)
        for (int q = 0; q < 4; q++)
            structure_table(bank, S_DIGITS + d, q) = (uint8_t)(q == 0 ? B_DIGITS + d : B_SKY);
    // The rest mixes pattern blocks with the named ones.
    for (int s = S_MIXED; s < 256; s++)
        for (int q = 0; q < 4; q++) {
            int n = (s - S_MIXED) * 4 + q;
            structure_table(bank, s, q) = (uint8_t)(n % 5 == 4 ? n % B_CREATURES
                                                         : B_PATTERNS + (n * 7) % (256 - B_PATTERNS));
        }
}

// ---------------------------------------------------------------------------
// Screen layouts: 8x8 cells of 32x32 pixels, row 0 at the top. Four kinds of
// level: open ground under a sky, a cave with a ceiling, platforms high in
// the sky, and a fortress of bricks.

enum Theme { THEME_OPEN, THEME_CAVE, THEME_SKY, THEME_FORTRESS, THEME_COUNT };

struct Cells {
    uint8_t s[8][8];
};

static void put_platform(Cells &cells, Lcg &lcg, int row, int floor_row[8])
{
    int length = 2 + next_int(lcg, 3);
    int start = next_int(lcg, 8 - length + 1);
    for (int j = start; j < start + length && j < 8; j++)
        if (cells.s[row][j] == S_SKY || cells.s[row][j] == S_CLOUD)
            cells.s[row][j] = S_PLATFORM;
    // A ladder from one end of the platform down to the floor, if any.
    int j = next_int(lcg, 2) ? start : start + length - 1;
    bool clear = cells.s[row][j] == S_PLATFORM && floor_row[j] < 8 && floor_row[j] > row + 1;
    for (int r = row + 1; clear && r < floor_row[j]; r++)
        clear = cells.s[r][j] == S_SKY;
    if (clear) {
        cells.s[row][j] = S_PLATFORM_LADDER;
        for (int r = row + 1; r < floor_row[j] && r < 8; r++)
            cells.s[r][j] = S_LADDER;
    }
}

static void build_layout(int level, int layout, Cells &cells)
{
    Lcg lcg{(uint32_t)(level * 7919 + layout * 104729 + 17)};
    Theme theme = (Theme)(level % THEME_COUNT);
    memset(cells.s, S_SKY, sizeof cells.s);

    // The floor: row of the top ground cell per column (8 = a pit).
    int floor_row[8];
    int height = 6;
    for (int j = 0; j < 8; j++) {
        if (next_int(lcg, 4) == 0)
            height = height == 6 ? 5 : 6;
        bool pit = j > 0 && j < 7 && floor_row[j - 1] < 8 && next_int(lcg, theme == THEME_SKY ? 2 : 6) == 0;
        floor_row[j] = pit ? 8 : height;
    }

    uint8_t top = S_GROUND, fill = S_DIRT;
    if (theme == THEME_CAVE) {
        top = S_STONE;
        fill = S_STONE;
    } else if (theme == THEME_FORTRESS) {
        top = S_BRICK;
        fill = S_BRICK;
    }
    for (int j = 0; j < 8; j++) {
        if (floor_row[j] == 8) {
            cells.s[7][j] = S_SPIKES;
            continue;
        }
        cells.s[floor_row[j]][j] = top;
        for (int r = floor_row[j] + 1; r < 8; r++)
            cells.s[r][j] = fill;
    }

    switch (theme) {
    case THEME_OPEN:
        cells.s[next_int(lcg, 2)][next_int(lcg, 8)] = S_CLOUD;
        cells.s[1 + next_int(lcg, 2)][next_int(lcg, 8)] = S_CLOUD_LOW;
        if (next_int(lcg, 2))
            put_platform(cells, lcg, 3, floor_row);
        break;
    case THEME_CAVE:
        for (int j = 0; j < 8; j++) {
            cells.s[0][j] = S_STONE;
            if (next_int(lcg, 3) == 0)
                cells.s[1][j] = S_STONE;
        }
        put_platform(cells, lcg, 3 + next_int(lcg, 2), floor_row);
        break;
    case THEME_SKY:
        for (int k = 0; k < 3; k++)
            cells.s[next_int(lcg, 5)][next_int(lcg, 8)] = next_int(lcg, 2) ? S_CLOUD : S_CLOUD_LOW;
        put_platform(cells, lcg, 2, floor_row);
        put_platform(cells, lcg, 4, floor_row);
        break;
    default: {
        // A wall with a door or windows, and a metal platform.
        int wall = next_int(lcg, 8);
        int floor = floor_row[wall] < 8 ? floor_row[wall] : 7;
        for (int r = 1; r < floor; r++)
            cells.s[r][wall] = r == floor - 1 ? S_DOOR : (r % 2 ? S_WINDOW : S_BRICK);
        put_platform(cells, lcg, 3, floor_row);
        break;
    }
    }

    // One or two creatures on the floor.
    for (int k = 0, count = 1 + next_int(lcg, 2); k < count; k++) {
        int j = next_int(lcg, 8);
        int r = floor_row[j] - 1;
        if (floor_row[j] < 8 && r >= 0 && cells.s[r][j] == S_SKY)
            cells.s[r][j] = (uint8_t)(S_CREATURES + next_int(lcg, CREATURE_COUNT));
    }
}

static void build_layouts(LevelBank bank, int level)
{
    for (int n = 0; n < 32; n++) {
        Cells cells;
        build_layout(level, n, cells);
        for (int r = 0; r < 8; r++)
            for (int j = 0; j < 8; j++)
                screen_layouts(bank, n, r, j) = cells.s[r][j];
    }
    // The map runs through all 32 layouts, starting at a different one in
    // each level, and then through them again in another order.
    for (int p = 0; p < 64; p++)
        screen_order(bank, p) = (uint8_t)(p < 32 ? (p + level) % 32 : (p * 5 + level) % 32);
}

// ---------------------------------------------------------------------------
// Palettes. NES colour values are 0xRH: R the brightness row 0..3, H the hue
// column, 0 grey and 1..12 round the colour wheel; 0x0F is black. Each set
// has four subpalettes whose colour 0 is the level's background, then four
// bytes the game would use for sprites.

struct ThemeColours {
    uint8_t background;
    uint8_t ground_hue;
    uint8_t earth_hue;
    uint8_t brick_hue;
    uint8_t metal_hue;
};

constexpr ThemeColours THEME_COLOURS[THEME_COUNT] = {
    {0x21, 0x0A, 0x07, 0x07, 0x01},   // open: blue sky, green grass on brown earth
    {0x0F, 0x08, 0x08, 0x06, 0x0C},   // cave: black
    {0x31, 0x09, 0x08, 0x04, 0x02},   // sky: pale blue
    {0x02, 0x07, 0x07, 0x06, 0x0B},   // fortress: deep blue night
};
static_assert(sizeof THEME_COLOURS / sizeof THEME_COLOURS[0] == THEME_COUNT);

static uint8_t hue(int row, int column)
{
    return (uint8_t)(row * 16 + (column - 1 + 12) % 12 + 1);
}

static void build_palettes(LevelBank bank, int level)
{
    const ThemeColours &theme = THEME_COLOURS[level % THEME_COUNT];
    int shift = level / THEME_COUNT;   // later levels turn the hues a little
    for (int set = 0; set < 4; set++) {
        // Set 0 as the level is, 1 at night, 2 with the hues turned further,
        // 3 in greys.
        uint8_t bg = set == 1 ? 0x0F : theme.background;
        int turn = shift + (set == 2 ? 4 : 0);
        int g = theme.ground_hue + turn, b = theme.brick_hue + turn, m = theme.metal_hue + turn;
        int e = theme.earth_hue + turn / 2;   // earth stays near brown
        uint8_t colours[20] = {
            bg, 0x30, 0x10, 0x00,
            bg, hue(1, g), hue(1, e), hue(0, e),
            bg, hue(2, b), hue(1, b), 0x0F,
            bg, 0x30, hue(1, m), 0x0F,
            0x0F, hue(1, m + 4), hue(2, b + 1), 0x30,
        };
        if (set == 3)
            for (int k = 0; k < 20; k++)
                if (colours[k] != 0x0F)
                    colours[k] = (uint8_t)(colours[k] & 0x30);
        for (int k = 0; k < 20; k++)
            palette_sets(bank, 20 * set + k) = colours[k];
    }
}

// ---------------------------------------------------------------------------
// Command table: a direction byte per command (two 4-bit fields), then
// interleaved CHR and palette bytes (palette 0..3).

static void build_commands(LevelBank bank, int level)
{
    for (int n = 0; n < 16; n++) {
        screen_direction(bank, n) = (uint8_t)(((n % 4) << 4) | ((n + level) % 16));
        screen_chr_data(bank, n) = (uint8_t)((((level + n) % 16) << 4) | (n * 3 % 16));
        screen_palette(bank, n) = (uint8_t)((n + level) % 4);
    }
}

// ---------------------------------------------------------------------------
// Sprite list: a few dozen entries in ascending screen order, at most four
// per screen in ascending X, then the end marker; the unused slots after it
// are 0xFF as well.

static void build_sprites(LevelBank bank, int level)
{
    Lcg lcg{(uint32_t)(level * 31 + 5)};
    int count = 24 + (level * 7) % 20;
    int k = 0;
    int screen = 0;
    while (k < count && screen < 64) {
        int here = 1 + next_int(lcg, 3);
        int x = 8 + next_int(lcg, 40);
        for (int i = 0; i < here && k < count; i++, k++) {
            sprite_screens(bank, k) = (uint8_t)screen;
            sprite_xs(bank, k) = (uint8_t)x;
            sprite_ys(bank, k) = (uint8_t)(96 + 16 * next_int(lcg, 5));
            sprite_types(bank, k) = (uint8_t)(next_int(lcg, 0x60));
            x += 24 + next_int(lcg, 40);
        }
        screen += 1 + next_int(lcg, 2);
    }
    for (; k < SPRITE_SLOTS; k++)
        put_sprite_entry(bank, k, SPRITE_END_MARKER);
}

// ---------------------------------------------------------------------------

void build_demo_image(RomImage &image)
{
    memset(image.bytes, 0, sizeof image.bytes);
    memcpy(image.bytes, GAME_HEADER, sizeof GAME_HEADER);   // the game's own header
    for (int page = 0; page < CHR_PAGE_COUNT; page++)
        build_chr_page(image.bytes + chr_page_offset(page), page);

    for (int level = 0; level < LEVEL_COUNT; level++) {
        LevelBank bank = level_bank(image.bytes, level);
        build_layouts(bank, level);
        build_structures(bank);
        build_blocks(bank, level);
        build_palettes(bank, level);
        build_commands(bank, level);
        build_sprites(bank, level);
    }
}

// ---------------------------------------------------------------------------
// The pointer: 16x16, '#' black outline, 'o' white body, '.' mask.

constexpr int CURSOR_SIZE = 16;
constexpr const char *CURSOR_ART[CURSOR_SIZE] = {
    "#...............",
    "##..............",
    "#o#.............",
    "#oo#............",
    "#ooo#...........",
    "#oooo#..........",
    "#ooooo#.........",
    "#oooooo#........",
    "#ooooooo#.......",
    "#oooooooo#......",
    "#ooooo#####.....",
    "#oo#oo#.........",
    "#o#.#oo#........",
    "##..#oo#........",
    "#....#oo#.......",
    ".....####.......",
};
static_assert(sizeof CURSOR_ART / sizeof CURSOR_ART[0] == CURSOR_SIZE);

// PCX run-length code for one plane of one scan line: a byte of 0xC0 or more
// is a count (low six bits) for the byte after it; smaller bytes stand alone.
static int encode_plane(const uint8_t *in, int length, uint8_t *out)
{
    int n = 0;
    for (int i = 0; i < length;) {
        int run = 1;
        while (i + run < length && in[i + run] == in[i] && run < 63)
            run++;
        if (run > 1 || in[i] >= 0xC0)
            out[n++] = (uint8_t)(0xC0 | run);
        out[n++] = in[i];
        i += run;
    }
    return n;
}

bool write_cursor_pcx(const char *path)
{
    // Header: maker 10, version 5, RLE, 8 bits per plane, window 0..15,
    // 72 dpi, three planes of 16 bytes a line, colour palette info.
    uint8_t header[128] = {};
    header[0] = 10;
    header[1] = 5;
    header[2] = 1;
    header[3] = 8;
    header[8] = CURSOR_SIZE - 1;
    header[10] = CURSOR_SIZE - 1;
    header[12] = 72;
    header[14] = 72;
    header[65] = 3;
    header[66] = CURSOR_SIZE;
    header[68] = 1;

    static uint8_t data[CURSOR_SIZE * 3 * 2 * CURSOR_SIZE];
    int length = 0;
    for (int y = 0; y < CURSOR_SIZE; y++) {
        uint8_t planes[3][CURSOR_SIZE];
        for (int x = 0; x < CURSOR_SIZE; x++) {
            char c = CURSOR_ART[y][x];
            uint8_t r = 255, g = 0, b = 255;   // mask colour
            if (c == '#')
                r = g = b = 0;
            else if (c == 'o')
                r = g = b = 255;
            planes[0][x] = r;
            planes[1][x] = g;
            planes[2][x] = b;
        }
        for (int p = 0; p < 3; p++)
            length += encode_plane(planes[p], CURSOR_SIZE, data + length);
    }

    FILE *file = fopen(path, "wb");
    if (!file)
        return false;
    bool ok = fwrite(header, 1, sizeof header, file) == sizeof header
        && fwrite(data, 1, (size_t)length, file) == (size_t)length;
    if (fclose(file) != 0)
        ok = false;
    return ok;
}
