#include "tool/lib/image_merge.h"

#include <algorithm>
#include <cstring>

#include "rom/level_bank.h"
#include "rom/sprite_list.h"
#include "tool/lib/rom_names.h"

constexpr int SPRITE_TABLES_SIZE = 4 * SPRITE_SLOTS;   // 0x0B00..0x0EFF of a bank
constexpr int EDIT_FIELDS_LIMIT = 2;                    // more changed fields: deleted and inserted
constexpr int CHANGE_COST = 3;                          // of a deletion or an insertion
constexpr long AGREEING_BLOCK = 256;                    // bytes the unit merge compares at once

enum Fate : uint8_t { FATE_KEPT, FATE_EDITED, FATE_DELETED };

// What one side did to BASE's list: the fate of each BASE entry (with its
// new value when edited), and the new entries in each of the gaps, gap g
// standing before BASE entry g (the last gap before the end marker).
struct SideChanges {
    std::vector<Fate> fate;
    std::vector<SpriteEntry> value;
    std::vector<std::vector<SpriteEntry>> gaps;
};

static int changed_fields(SpriteEntry a, SpriteEntry b)
{
    return (a.screen != b.screen) + (a.x != b.x) + (a.y != b.y) + (a.type != b.type);
}

// The cheapest edit script from base to side (edit distance over entries);
// on a tie, keeping or editing an entry wins over deleting it, and deleting
// over inserting, so that the same lists always match the same way.
static SideChanges match_side(const std::vector<SpriteEntry> &base, const std::vector<SpriteEntry> &side)
{
    const size_t n = base.size(), m = side.size(), w = m + 1;
    constexpr int NO_EDIT = 1 << 20;
    auto edit_cost = [&](size_t i, size_t j) {
        int fields = changed_fields(base[i], side[j]);
        return fields <= EDIT_FIELDS_LIMIT ? fields : NO_EDIT;
    };
    std::vector<int> cost((n + 1) * w);
    for (size_t i = 0; i <= n; i++)
        for (size_t j = 0; j <= m; j++) {
            if (i == 0 || j == 0) {
                cost[i * w + j] = CHANGE_COST * (int)(i + j);
                continue;
            }
            int best = cost[(i - 1) * w + j - 1] + edit_cost(i - 1, j - 1);
            best = std::min(best, cost[(i - 1) * w + j] + CHANGE_COST);
            cost[i * w + j] = std::min(best, cost[i * w + j - 1] + CHANGE_COST);
        }

    SideChanges changes{std::vector<Fate>(n, FATE_KEPT), base, std::vector<std::vector<SpriteEntry>>(n + 1)};
    for (size_t i = n, j = m; i > 0 || j > 0;) {
        int here = cost[i * w + j];
        if (i > 0 && j > 0 && here == cost[(i - 1) * w + j - 1] + edit_cost(i - 1, j - 1)) {
            i--, j--;
            if (!same_sprite_entry(base[i], side[j])) {
                changes.fate[i] = FATE_EDITED;
                changes.value[i] = side[j];
            }
        } else if (i > 0 && here == cost[(i - 1) * w + j] + CHANGE_COST) {
            changes.fate[--i] = FATE_DELETED;
        } else {
            changes.gaps[i].push_back(side[--j]);
        }
    }
    for (std::vector<SpriteEntry> &gap : changes.gaps)
        std::reverse(gap.begin(), gap.end());
    return changes;
}

struct Conflict {
    long offset;
    std::string line;
};

// Offsets as diff writes them: "0x", at least five hex digits.
static std::string offset_text(long offset)
{
    char text[32];
    snprintf(text, sizeof text, "0x%05lx  ", (unsigned long)offset);
    return text;
}

static std::string sprite_text(SpriteEntry s)
{
    char text[64];
    snprintf(text, sizeof text, "screen %d x 0x%02x y 0x%02x type 0x%02x", s.screen, s.x, s.y, s.type);
    return text;
}

static std::string fate_text(const SideChanges &side, size_t i, SpriteEntry base)
{
    if (side.fate[i] == FATE_DELETED)
        return "deleted";
    return sprite_text(side.fate[i] == FATE_EDITED ? side.value[i] : base);
}

static bool same_fate(const SideChanges &a, const SideChanges &b, size_t i)
{
    return a.fate[i] == b.fate[i] && (a.fate[i] != FATE_EDITED || same_sprite_entry(a.value[i], b.value[i]));
}

struct ListInputs {
    LevelBank base, ours, theirs, merged;   // the bank in each image; only merged is written
    MergePrefer prefer;
    long bank_offset;                       // file offset of the bank
    std::string place;                      // "level 3  "
};

static std::vector<SpriteEntry> list_entries(LevelBank bank, int length)
{
    std::vector<SpriteEntry> entries;
    for (int k = 0; k < length; k++)
        entries.push_back(sprite_entry(bank, k));
    return entries;
}

// A conflict over the whole list: the preferred side's four tables whole.
static void take_whole_list(const ListInputs &in, const std::string &why, std::vector<Conflict> &conflicts)
{
    LevelBank from = in.prefer == MERGE_PREFER_THEIRS ? in.theirs : in.ours;
    memcpy(&sprite_screens(in.merged, 0), &sprite_screens(from, 0), SPRITE_TABLES_SIZE);
    conflicts.push_back({in.bank_offset + SPRITE_SCREENS,
                         offset_text(in.bank_offset + SPRITE_SCREENS) + in.place + "sprite list: " + why});
}

static void merge_sprite_list(const ListInputs &in, std::vector<Conflict> &conflicts)
{
    const int base_length = sprite_list_length(in.base), ours_length = sprite_list_length(in.ours);
    const int theirs_length = sprite_list_length(in.theirs);
    if (base_length == SPRITE_SLOTS || ours_length == SPRITE_SLOTS || theirs_length == SPRITE_SLOTS) {
        take_whole_list(in, "changed on both sides and without an end marker on " +
                                std::string(base_length == SPRITE_SLOTS   ? "base"
                                            : ours_length == SPRITE_SLOTS ? "ours"
                                                                          : "theirs"),
                        conflicts);
        return;
    }
    const std::vector<SpriteEntry> base = list_entries(in.base, base_length);
    const SideChanges ours = match_side(base, list_entries(in.ours, ours_length));
    const SideChanges theirs = match_side(base, list_entries(in.theirs, theirs_length));

    std::vector<SpriteEntry> entries, pending;
    std::vector<Conflict> found;
    for (size_t g = 0; g <= base.size(); g++) {
        const std::vector<SpriteEntry> &ours_new = ours.gaps[g];
        entries.insert(entries.end(), ours_new.begin(), ours_new.end());
        for (SpriteEntry s : theirs.gaps[g]) {
            bool taken = std::any_of(ours_new.begin(), ours_new.end(),
                                     [&](SpriteEntry o) { return same_sprite_entry(o, s); });
            if (ours_new.empty())
                entries.push_back(s);
            else if (!taken)
                pending.push_back(s);
        }
        if (g == base.size())
            break;
        const SideChanges *take = &ours;
        if (ours.fate[g] == FATE_KEPT)
            take = &theirs;
        else if (theirs.fate[g] != FATE_KEPT && !same_fate(ours, theirs, g)) {
            long offset = in.bank_offset + SPRITE_SCREENS + (long)g;
            found.push_back({offset, offset_text(offset) + in.place + "sprite " + std::to_string(g) + ": base " +
                                         sprite_text(base[g]) + ", ours " + fate_text(ours, g, base[g]) +
                                         ", theirs " + fate_text(theirs, g, base[g])});
            if (in.prefer == MERGE_PREFER_THEIRS)
                take = &theirs;
        }
        if (take->fate[g] != FATE_DELETED)
            entries.push_back(take->fate[g] == FATE_EDITED ? take->value[g] : base[g]);
    }
    const size_t total = entries.size() + pending.size();
    if (total >= (size_t)SPRITE_SLOTS) {
        take_whole_list(in, std::to_string(total) + " entries after the merge (base " +
                                std::to_string(base_length) + ", ours " + std::to_string(ours_length) +
                                ", theirs " + std::to_string(theirs_length) +
                                "): no slot left for the end marker",
                        conflicts);
        return;
    }
    conflicts.insert(conflicts.end(), found.begin(), found.end());

    // The slots: the entries, the end marker, and OURS' slots behind its
    // marker, moved as the editor's insertions and deletions move them.
    SpriteEntry slots[SPRITE_SLOTS];
    int k = 0;
    for (SpriteEntry s : entries)
        slots[k++] = s;
    slots[k++] = SPRITE_END_MARKER;
    for (int from = ours_length + 1; k < SPRITE_SLOTS; from++)
        slots[k++] = sprite_entry(in.ours, from < SPRITE_SLOTS ? from : SPRITE_SLOTS - 1);
    for (k = 0; k < SPRITE_SLOTS; k++)
        put_sprite_entry(in.merged, k, slots[k]);
    // Entries both sides put into one gap: ours' stay where ours put them,
    // theirs go where the editor's insert_sprite puts a new entry.
    for (SpriteEntry s : pending) {
        int at = insert_sprite(in.merged, s.screen, s.x, s.y);   // the end marker always stops it
        if (at >= 0)
            sprite_types(in.merged, at) = s.type;
    }
}

static std::string hex_byte(uint8_t value)
{
    char text[4];
    snprintf(text, sizeof text, "%02x", value);
    return text;
}

void merge_images(const uint8_t *base, const uint8_t *ours, const uint8_t *theirs, MergePrefer prefer,
                  std::vector<uint8_t> &merged, std::vector<std::string> &conflicts)
{
    LevelIndex index;
    index_levels(index);
    merged.assign(ours, ours + ROM_IMAGE_SIZE);
    std::vector<Conflict> found;

    // Sprite lists that all three images hold differently merge as lists;
    // their bytes are left out of the unit merge below.
    bool list_merged[PRG_BANK_COUNT] = {};
    for (int b = 0; b < PRG_BANK_COUNT; b++) {
        if (!index.bank_owners[b])
            continue;
        long start = PRG_START + (long)BANK_SIZE * b;
        long at = start + SPRITE_SCREENS;
        if (memcmp(base + at, ours + at, SPRITE_TABLES_SIZE) == 0 ||
            memcmp(base + at, theirs + at, SPRITE_TABLES_SIZE) == 0 ||
            memcmp(ours + at, theirs + at, SPRITE_TABLES_SIZE) == 0)
            continue;
        list_merged[b] = true;
        char place[BYTE_NAME_LIMIT];
        ByteName name = name_image_byte(index, start);
        // The inputs' banks are only read, never written through.
        const int32_t data_offset = BANK_SIZE * b;
        auto input_bank = [&](const uint8_t *image) { return LevelBank{const_cast<uint8_t *>(image), data_offset}; };
        ListInputs in{input_bank(base), input_bank(ours), input_bank(theirs), LevelBank{merged.data(), data_offset},
                      prefer, start, std::string(place, write_byte_place(name, place)) + "  "};
        merge_sprite_list(in, found);
    }

    for (long offset = 0; offset < ROM_IMAGE_SIZE; offset++) {
        // Where the sides agree the merge is ours, as merged already holds:
        // most of an image, passed over a block at a time.
        if (offset % AGREEING_BLOCK == 0 && offset + AGREEING_BLOCK <= ROM_IMAGE_SIZE
            && memcmp(ours + offset, theirs + offset, AGREEING_BLOCK) == 0) {
            offset += AGREEING_BLOCK - 1;
            continue;
        }
        const uint8_t o = ours[offset], t = theirs[offset];
        if (o == t || t == base[offset])
            continue;
        if (offset >= PRG_START && offset < CHR_WINDOW_LOWEST) {
            long t_in_bank = (offset - PRG_START) % BANK_SIZE;
            if (list_merged[(offset - PRG_START) / BANK_SIZE] && t_in_bank >= SPRITE_SCREENS &&
                t_in_bank < SPRITE_SCREENS + SPRITE_TABLES_SIZE)
                continue;
        }
        if (o == base[offset]) {
            merged[(size_t)offset] = t;
            continue;
        }
        ByteName name = name_image_byte(index, offset);
        char text[2 * BYTE_NAME_LIMIT + 8];
        char *end = write_byte_place(name, text);
        *end++ = ' ';
        *end++ = ' ';
        end = write_byte_item(index, offset, name, end);
        found.push_back({offset, offset_text(offset) + std::string(text, end) + ": base " + hex_byte(base[offset]) +
                                     ", ours " + hex_byte(o) + ", theirs " + hex_byte(t)});
        if (prefer == MERGE_PREFER_THEIRS)
            merged[(size_t)offset] = t;
    }

    std::stable_sort(found.begin(), found.end(), [](const Conflict &a, const Conflict &b) { return a.offset < b.offset; });
    for (const Conflict &c : found)
        conflicts.push_back(c.line);
}
