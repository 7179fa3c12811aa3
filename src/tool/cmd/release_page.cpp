/*
 * Renders the two texts of a release kit from a ReleaseReport and the kit's entry list.
 * release_readme builds README.txt in ASCII with CRLF ends, sending every paragraph through ascii
 * and wrapped, and release_page builds index.html, sending every piece of report text through html
 * and carrying its style sheet inline. Both cover the same ground in the same order: title, a
 * warning when released despite errors, checksums, how to apply, check findings, level and CHR
 * changes, then the files. Both read the patch names from entries[0] and entries[1], so entries
 * must begin with the BPS and IPS files.
 */
#include "tool/cmd/release_page.h"

#include <algorithm>
#include <cstdio>

#include "quorvik_version.h"
#include "rom/sprite_list.h"
#include "tool/cli/unicode_text.h"
#include "tool/cmd/reports.h"
#include "tool/lib/tool.h"
#include "tool/lib/usage.h"

constexpr size_t README_WIDTH = 79;
constexpr const char *CRLF = "\r\n";

// The count always comes first, so zero reads "0 errors".
static std::string plural(long count, const char *one, const char *many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// "12 map cells" under its table's name: the changes of a level grouped as
// diff groups its bytes.
static std::vector<std::pair<std::string, std::string>> changes_by_table(const LevelChange &change)
{
    // Kinds with a zero count are skipped; a kind whose table matches the group just before it
    // joins that group as ", N words", so only kinds adjacent in CHANGE_KINDS share one table
    // entry.
    std::vector<std::pair<std::string, std::string>> groups;
    for (int kind = 0; kind < CHANGE_KIND_COUNT; kind++) {
        int n = change.counts[kind];
        if (!n)
            continue;
        std::string words = plural(n, CHANGE_KINDS[kind].one, CHANGE_KINDS[kind].many);
        if (!groups.empty() && groups.back().first == CHANGE_KINDS[kind].table)
            groups.back().second += ", " + words;
        else
            groups.emplace_back(CHANGE_KINDS[kind].table, words);
    }
    return groups;
}

static std::string page_words(const PageChange &page)
{
    char levels[BYTE_NAME_LIMIT];
    // write_window_note fills the buffer and returns the end of what it wrote, which bounds the
    // note appended after the tile count.
    return plural(page.tiles, "tile", "tiles") + std::string(levels, write_window_note(page.levels, levels));
}

// ---- README.txt ---------------------------------------------------------

// Plain ASCII: a byte outside it (a name or title in another script) is '?'.
static std::string ascii(const std::string &text)
{
    std::string out = text;
    for (char &c : out)
        if ((unsigned char)c < 0x20 || (unsigned char)c > 0x7E)
            c = '?';
    return out;
}

// text in lines of at most README_WIDTH columns, the first after `first`,
// the rest after `rest` (a word longer than a line stands alone, cut).
static std::string wrapped(const std::string &text, const std::string &first, const std::string &rest)
{
    // Words are split on single spaces and empty ones skipped, so runs of spaces collapse. empty
    // means no word is on the line yet: the prefix alone is never flushed, and empty text returns
    // no line at all.
    std::string out, line = first;
    bool empty = true;
    for (size_t at = 0; at < text.size();) {
        size_t space = text.find(' ', at);
        if (space == std::string::npos)
            space = text.size();
        std::string word = text.substr(at, space - at);
        at = space + 1;
        if (word.empty())
            continue;
        // The prefix counts toward the width: with first "  " a line holds 77 columns of words.
        if (!empty && line.size() + 1 + word.size() > README_WIDTH) {
            out += line + CRLF;
            line = rest;
            empty = true;
        }
        line += (empty ? "" : " ") + word;
        empty = false;
        // A word that still overflows is cut, and its tail dropped: a 90-character word after "  "
        // yields 79 columns and loses 13 characters.
        if (line.size() > README_WIDTH) {
            out += line.substr(0, README_WIDTH) + CRLF;
            line = rest;
            empty = true;
        }
    }
    if (!empty)
        out += line + CRLF;
    return out;
}

static std::string heading(const std::string &title, char underline)
{
    // The title is cut to the width before the underline is built, so the underline always matches
    // it in length.
    std::string text = ascii(title).substr(0, README_WIDTH);
    return text + CRLF + std::string(text.size(), underline) + CRLF + CRLF;
}

static std::string checksum_lines(const char *what, const ImageChecksums &c)
{
    std::string text = std::string(what) + CRLF;
    // The continuation prefix is twelve spaces, as wide as "  File:     ", so a long file name
    // continues under its first character.
    text += wrapped(ascii(c.file), "  File:     ", "            ");
    text += printed("  Size:     %zu bytes", c.size) + CRLF;
    text += "  CRC32:    " + c.whole.crc32 + CRLF + "  MD5:      " + c.whole.md5 + CRLF + "  SHA-1:    " +
            c.whole.sha1 + CRLF + "  SHA-256:  " + c.whole.sha256 + CRLF;
    text += printed("  Without its 16-byte header (%zu bytes):", c.body_size) + CRLF;
    text += "  CRC32:    " + c.body.crc32 + CRLF + "  MD5:      " + c.body.md5 + CRLF + "  SHA-1:    " +
            c.body.sha1 + CRLF + "  SHA-256:  " + c.body.sha256 + CRLF;
    return text;
}

// Shared by both texts; with findings present it gives both counts, even a zero one.
static std::string check_summary(const ReleaseReport &r)
{
    if (r.findings.empty())
        return "quorvik-tool check finds nothing wrong: no errors, no warnings.";
    return "quorvik-tool check finds " + plural(r.errors, "error", "errors") + " and " +
           plural(r.warnings, "warning", "warnings") + ":";
}

std::string release_readme(const ReleaseReport &r, const std::vector<KitEntry> &entries, bool despite_errors)
{
    std::string text = heading(r.title, '=');
    // A date appears only when --date gives one, so the same inputs give the same README.
    text += wrapped(std::string("A hack of megaman3.nes, made with quorvik-tool ") + QUORVIK_VERSION + "." +
                        (r.date.empty() ? "" : " Released " + ascii(r.date) + "."),
                    "", "");
    text += CRLF;
    // The warning needs both the flag and at least one error: a clean hack released with
    // --despite-errors shows none.
    if (despite_errors && r.errors) {
        text += wrapped("WARNING: quorvik-tool check found " + plural(r.errors, "error", "errors") +
                            " in this hack, which breaks the game or the editor's view of it; it was released "
                            "despite them. See \"Check\" below.",
                        "", "");
        text += CRLF;
    }
    text += heading("ROM / ISO information", '-');
    text += checksum_lines("Original image (the patch applies to this one):", r.original) + CRLF;
    text += checksum_lines("Patched image:", r.patched) + CRLF;

    const std::string &bps = entries[0].first, &ips = entries[1].first;
    text += heading("How to apply", '-');
    text += wrapped("Apply " + bps + " or " + ips + " to your own copy of the original image with any BPS or IPS "
                    "patcher, and compare the result with \"Patched image\" above. " + bps + " checks the "
                    "original's CRC32 and the result's itself; " + ips + " does not, so compare the original's "
                    "checksums before applying it. With quorvik-tool:",
                    "", "");
    // The sample command names the original and patched files as the checksums list them,
    // continuing lines at four spaces.
    text += CRLF + wrapped("quorvik-tool patch apply " + bps + " " + ascii(r.original.file) + " -o " +
                               ascii(r.patched.file),
                           "  ", "    ") + CRLF;

    text += heading("Check", '-');
    text += wrapped(check_summary(r), "", "");
    // Each finding is indented two spaces and continues at six, so its wrapped lines stand apart
    // from the next finding.
    for (const Finding &f : r.findings)
        text += wrapped(ascii(finding_line(f)), "  ", "      ");
    text += CRLF;

    text += heading("Changes", '-');
    for (const LevelChange &change : r.levels) {
        text += wrapped(printed("level %d: ", change.level) + change_words(change), "", "    ");
        if (!change.positions.empty())
            text += wrapped("screens that look different: " +
                                std::string(change.positions.size() == 1 ? "position " : "positions ") +
                                number_ranges(change.positions),
                            "    ", "    ");
    }
    for (const PageChange &page : r.chr_pages)
        text += wrapped(printed("chr page %d: ", page.page) + page_words(page), "", "    ");
    text += CRLF;

    text += heading("Files", '-');
    // The name column is as wide as the longest name but at most 24, plus two spaces: with a
    // widest of 10, descriptions start at column 12.
    size_t widest = 0;
    for (const KitEntry &entry : entries)
        widest = std::max(widest, entry.first.size());
    widest = std::min(widest, (size_t)24);
    // A name too long for the column stands on a line of its own.
    for (const KitEntry &entry : entries) {
        // ascii keeps a name's length, so padding computed from the raw name still lines the
        // descriptions up.
        if (entry.first.size() > widest)
            text += wrapped(ascii(entry.first), "", "") + wrapped(entry.second, std::string(widest + 2, ' '),
                                                                   std::string(widest + 2, ' '));
        else
            text += wrapped(entry.second, ascii(entry.first) + std::string(widest + 2 - entry.first.size(), ' '),
                            std::string(widest + 2, ' '));
    }
    return text;
}

// ---- index.html ----------------------------------------------------------

// Text for the page: valid UTF-8 (unicode_text) with & < > " escaped.
static std::string html(const std::string &text)
{
    std::string out;
    // unicode_text is applied first so the page gets valid UTF-8, then & < > and " are escaped;
    // every attribute this file writes is double-quoted.
    for (char c : unicode_text(text)) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// A picture of the kit, scaled to the page by the style sheet; a click
// opens it at full size.
static std::string picture(const std::string &name, const std::string &alt)
{
    // The same file is both link and image, so the page needs nothing beyond the kit's folder.
    return "<a href=\"" + html(name) + "\"><img src=\"" + html(name) + "\" alt=\"" + html(alt) + "\"></a>";
}

// Scaled pictures keep hard pixel edges through image-rendering: pixelated; .bar draws room_row's
// bars, .screens lays out the before-and-after figures, .warning frames the despite-errors notice.
constexpr const char *STYLE = R"(
body { font: 16px/1.45 sans-serif; color: #1d1d1f; background: #fff; margin: 0 auto; max-width: 72rem; padding: 1rem; }
h1 { font-size: 1.8rem; margin: .2rem 0; }
h2 { font-size: 1.35rem; border-bottom: 1px solid #ccc; margin-top: 2rem; }
h3 { font-size: 1.1rem; }
img { max-width: 100%; height: auto; image-rendering: pixelated; vertical-align: top; }
a img { border: 1px solid #bbb; }
code, .hex { font-family: monospace; overflow-wrap: anywhere; }
table { border-collapse: collapse; max-width: 100%; }
th, td { text-align: left; vertical-align: top; padding: .15rem .6rem .15rem 0; }
.warning { background: #fdecea; border: 2px solid #b3261e; padding: .6rem; }
.error { color: #b3261e; font-weight: bold; }
.warn { color: #8a5a00; font-weight: bold; }
.screens { display: flex; flex-wrap: wrap; gap: .8rem; }
.screens figure { margin: 0; max-width: 256px; }
.room td:first-child { white-space: nowrap; }
.bar { width: 12rem; max-width: 40vw; height: .9rem; background: #e6e6e6; display: inline-block; vertical-align: middle; }
.bar span { display: block; height: 100%; background: #3a6fb0; }
)";

static std::string checksum_table(const ImageChecksums &c)
{
    std::string rows = "<tr><th>File</th><td>" + html(c.file) + "</td></tr>" +
                       printed("<tr><th>Size</th><td>%zu bytes</td></tr>", c.size);
    // The whole image's digests come first, then the body's; only the second part, whose label is
    // not empty, gets the header row with the body size.
    const std::pair<const char *, const Digests *> parts[] = {{"", &c.whole}, {" without header", &c.body}};
    for (const auto &part : parts) {
        const Digests &d = *part.second;
        const std::pair<const char *, const std::string *> sums[] = {
            {"CRC32", &d.crc32}, {"MD5", &d.md5}, {"SHA-1", &d.sha1}, {"SHA-256", &d.sha256}};
        if (*part.first)
            rows += printed("<tr><th colspan=\"2\">Without its 16-byte header (%zu bytes)</th></tr>", c.body_size);
        for (const auto &sum : sums)
            rows += std::string("<tr><th>") + sum.first + "</th><td class=\"hex\">" + *sum.second + "</td></tr>";
    }
    return "<table>" + rows + "</table>";
}

// One row of the room left: its bar and its words.
static std::string room_row(const char *what, int used, int of)
{
    // Integer percent, with zero capacity giving 0 instead of a division by zero: 30 of 63 used
    // gives 47.
    int percent = of ? used * 100 / of : 0;
    return printed("<tr><td>%s</td><td><span class=\"bar\"><span style=\"width:%d%%\"></span></span></td>"
                   "<td>%d of %d used, %d free</td></tr>",
                   what, percent, used, of, of - used);
}

static std::string room_table(const LevelUsage &u)
{
    // The layout count sums the per-layout counts over all USAGE_LAYOUTS entries.
    int layouts = 0;
    for (int n = 0; n < USAGE_LAYOUTS; n++)
        layouts += u.layouts[(size_t)n];
    // Sprites are clamped to SPRITE_SLOTS - 1, the capacity shown, so their bar never passes 100%;
    // the other rows count the set bits of each usage set.
    std::string rows = room_row("sprites", std::min(u.sprites, SPRITE_SLOTS - 1), SPRITE_SLOTS - 1) + room_row("layouts", layouts, USAGE_LAYOUTS) +
                       room_row("structures", (int)u.structures.count(), USAGE_NUMBERS) +
                       room_row("blocks", (int)u.blocks.count(), USAGE_NUMBERS) +
                       room_row("tiles", (int)u.tiles.count(), USAGE_NUMBERS);
    return "<table class=\"room\">" + rows + "</table>";
}

std::string release_page(const ReleaseReport &r, const std::vector<KitEntry> &entries, bool despite_errors)
{
    // The empty data URL as icon keeps the browser from requesting a favicon file outside the kit.
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                       "<title>" + html(r.title) + "</title>\n<link rel=\"icon\" href=\"data:,\">\n<style>" + STYLE +
                       "</style>\n</head>\n<body>\n";
    page += "<header>\n<h1>" + html(r.title) + "</h1>\n<p>A hack of megaman3.nes, made with quorvik-tool " +
            QUORVIK_VERSION + "." + (r.date.empty() ? "" : " Released " + html(r.date) + ".") + "</p>\n";
    if (despite_errors && r.errors)
        page += "<p class=\"warning\"><strong>Released despite " + plural(r.errors, "error", "errors") +
                "</strong> that quorvik-tool check found: they break the game or the editor's view of it. See "
                "<a href=\"#check\">Check</a>.</p>\n";
    const std::string &bps = entries[0].first, &ips = entries[1].first;
    page += "<p>Patches: <a href=\"" + html(bps) + "\">" + html(bps) + "</a> (BPS, checks the original and the "
            "result itself) and <a href=\"" + html(ips) + "\">" + html(ips) + "</a> (IPS). Apply one to your own "
            "copy of the original image with any BPS or IPS patcher. <a href=\"README.txt\">README.txt</a> tells "
            "the same in plain text.</p>\n</header>\n";

    page += "<section id=\"checksums\">\n<h2>ROM / ISO information</h2>\n<h3>Original image (the patch applies to "
            "this one)</h3>\n" + checksum_table(r.original) + "\n<h3>Patched image</h3>\n" +
            checksum_table(r.patched) + "\n</section>\n";

    // id="check" is the anchor the despite-errors warning links to.
    page += "<section id=\"check\">\n<h2>Check</h2>\n<p>" + html(check_summary(r)) + "</p>\n";
    if (!r.findings.empty()) {
        page += "<ul>\n";
        for (const Finding &f : r.findings) {
            const CheckRuleInfo &rule = CHECK_RULES[f.rule];
            // The place is followed by the item when there is one and by the offset in at least
            // five hex digits when it is not negative.
            std::string where = f.place + (f.item.empty() ? "" : ", " + f.item) +
                                (f.offset >= 0 ? printed(" (0x%05lx)", f.offset) : "");
            page += std::string("<li><span class=\"") + (rule.error ? "error\">error" : "warn\">warning") +
                    "</span> <code>" + rule.name + "</code>, " + html(where) + ": " + html(f.message) + "</li>\n";
        }
        page += "</ul>\n";
    }
    page += "</section>\n";

    page += "<section id=\"levels\">\n<h2>Levels</h2>\n";
    if (r.levels.empty())
        page += "<p>No level changed.</p>\n";
    for (const LevelChange &change : r.levels) {
        // The id pads the level to two digits: level 3 gives "level-03".
        page += printed("<article id=\"level-%02d\">\n<h3>Level %d: ", change.level, change.level) +
                html(change_words(change)) + "</h3>\n";
        // The whole-level picture exists only when some screen looks different, as kit_entries
        // names it.
        if (!change.positions.empty())
            page += "<p>" + picture(level_picture_name(change.level),
                                    printed("level %d, each changed screen before and after", change.level)) +
                    "</p>\n";
        page += "<table>\n";
        for (const auto &group : changes_by_table(change))
            page += "<tr><th><code>" + html(group.first) + "</code></th><td>" + html(group.second) + "</td></tr>\n";
        page += "</table>\n";
        if (!change.positions.empty()) {
            page += "<div class=\"screens\">\n";
            // At most RELEASE_SCREENS positions get figures, each as a before figure followed by
            // an after figure.
            for (size_t i = 0; i < change.positions.size() && i < (size_t)RELEASE_SCREENS; i++)
                for (bool after : {false, true}) {
                    std::string words = printed("position %d, %s", change.positions[i], after ? "after" : "before");
                    page += "<figure>" +
                            picture(screen_picture_name(change.level, change.positions[i], after),
                                    printed("level %d, ", change.level) + words) +
                            "<figcaption>" + words + "</figcaption></figure>\n";
                }
            page += "</div>\n";
        }
        page += "<p>Room left in the hack:</p>\n" + room_table(change.usage) + "\n</article>\n";
    }
    page += "</section>\n";

    // The Tiles section appears only when a CHR page changed, while Levels always appears, saying
    // when no level changed.
    if (!r.chr_pages.empty()) {
        page += "<section id=\"chr\">\n<h2>Tiles</h2>\n";
        for (const PageChange &p : r.chr_pages)
            page += printed("<h3>CHR page %d: ", p.page) + html(page_words(p)) + "</h3>\n<p>" +
                    picture(chr_picture_name(p.page), printed("CHR page %d before and after", p.page)) + "</p>\n";
        page += "</section>\n";
    }

    page += "<section id=\"files\">\n<h2>Files</h2>\n<table>\n";
    // Every entry is linked, index.html itself included, in the order the kit writes them.
    for (const KitEntry &entry : entries)
        page += "<tr><td><a href=\"" + html(entry.first) + "\">" + html(entry.first) + "</a></td><td>" +
                html(entry.second) + "</td></tr>\n";
    page += "</table>\n</section>\n</body>\n</html>\n";
    return page;
}
