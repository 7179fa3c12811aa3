// quorvik-tool info: the file's size, its iNES header decoded, checksums of
// the whole file and of the file without its header, and whether the editor
// can work on it, and if not, why and what to do.
#include <CLI/CLI.hpp>
#include <nettle/nettle-meta.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tool/header.h"
#include "tool/info.h"
#include "tool/rom_names.h"
#include "tool/tool.h"

// The image the editor works on: an iNES header, 256 KiB PRG, 128 KiB CHR.
constexpr long PRG_UNIT = 16 * 1024;   // header byte 4 counts these
constexpr long CHR_UNIT = 8 * 1024;    // header byte 5 counts these
// The editor's PRG runs from PRG_START to the lowest CHR window offset, and its CHR from there to
// the end of the image. A header giving other sizes is one of verdict_reasons' refusals.
constexpr long EDITOR_PRG_BYTES = CHR_WINDOW_LOWEST - PRG_START;
constexpr long EDITOR_CHR_BYTES = ROM_IMAGE_SIZE - CHR_WINDOW_LOWEST;
constexpr long TRAINER_SIZE = 512;
constexpr uint8_t NES_MAGIC[4] = {'N', 'E', 'S', 0x1A};
static_assert(sizeof NES_MAGIC == 4);

// Header byte 6.
constexpr uint8_t FLAG_VERTICAL = 0x01;
constexpr uint8_t FLAG_BATTERY = 0x02;
constexpr uint8_t FLAG_TRAINER = 0x04;
constexpr uint8_t FLAG_FOUR_SCREEN = 0x08;

// FORMAT_NAMES is indexed by HeaderFormat; the static_assert keeps both the same length.
enum HeaderFormat { FORMAT_INES, FORMAT_NES2, FORMAT_ARCHAIC };
constexpr const char *FORMAT_NAMES[] = {"iNES", "NES 2.0", "archaic iNES (bytes 7-15 ignored)"};
static_assert(sizeof FORMAT_NAMES / sizeof FORMAT_NAMES[0] == FORMAT_ARCHAIC + 1);

struct Header {
    HeaderFormat format;
    long prg_bytes, chr_bytes;
    int mapper;
    int submapper;   // NES 2.0 only, else -1
    const char *mirroring;
    bool battery, trainer;
};

// NES 2.0 ROM size: with its high nibble 0xF the low byte is an exponent and
// multiplier (2^E * (2M + 1) bytes), else high nibble and low byte count units.
static long nes2_rom_size(uint8_t low, int high_nibble, long unit)
{
    // With high nibble 0xF, low 0x09 gives exponent 2 and multiplier 3, so 12 bytes. Exponents
    // over 40 return -1. Otherwise the count is (high << 8 | low) units: high 0, low 16, unit 16
    // KiB gives 262,144.
    if (high_nibble == 0xF) {
        int exponent = low >> 2;
        long multiplier = (low & 3) * 2 + 1;
        return exponent > 40 ? -1 : (1L << exponent) * multiplier;
    }
    return ((long)high_nibble << 8 | low) * unit;
}

// The header as the public iNES and NES 2.0 documents read it. Byte 7's bits
// 2-3 equal to 2 mark NES 2.0; 0 with zero bytes 12-15 is iNES; anything else
// is an old header whose bytes 7-15 hold junk ("DiskDude!"), of which only
// byte 6 counts.
static Header decode_header(const uint8_t *h)
{
    Header header{};
    bool zero_tail = !h[12] && !h[13] && !h[14] && !h[15];
    // Only bits 2-3 of byte 7 decide: 0x08 is NES 2.0 whatever bytes 12-15 hold. Zero bits with a
    // zero tail is iNES. Bits 0x04 or 0x0C, or zero bits with a nonzero tail, is archaic.
    header.format = (h[7] & 0x0C) == 0x08 ? FORMAT_NES2 : (h[7] & 0x0C) == 0 && zero_tail ? FORMAT_INES
                                                                                          : FORMAT_ARCHAIC;
    // Plain counts are used unless NES 2.0 overrides them: 16 banks give 262,144 PRG and 131,072
    // CHR bytes.
    header.prg_bytes = h[4] * PRG_UNIT;
    header.chr_bytes = h[5] * CHR_UNIT;
    // Mapper bits 0-3 come from byte 6's high nibble. Bits 4-7 come from byte 7 unless the format
    // is archaic, and bits 8-11 from byte 8 in NES 2.0. GAME_HEADER's 0x40 and zero byte 7 give 4.
    header.mapper = h[6] >> 4;
    header.submapper = -1;
    if (header.format != FORMAT_ARCHAIC)
        header.mapper |= h[7] & 0xF0;
    if (header.format == FORMAT_NES2) {
        header.mapper |= (h[8] & 0x0F) << 8;
        header.submapper = h[8] >> 4;
        // Byte 9 gives each size its high nibble: low nibble for PRG, high nibble for CHR.
        header.prg_bytes = nes2_rom_size(h[4], h[9] & 0x0F, PRG_UNIT);
        header.chr_bytes = nes2_rom_size(h[5], h[9] >> 4, CHR_UNIT);
    }
    // The four-screen bit takes precedence over the vertical bit.
    header.mirroring = h[6] & FLAG_FOUR_SCREEN ? "four-screen" : h[6] & FLAG_VERTICAL ? "vertical" : "horizontal";
    header.battery = h[6] & FLAG_BATTERY;
    header.trainer = h[6] & FLAG_TRAINER;
    return header;
}

struct Digests {
    std::string crc32, md5, sha1;
};

// Two lowercase hex digits per byte; pair holds the two digits and the terminator.
static std::string hex_string(const uint8_t *bytes, size_t size)
{
    std::string text;
    char pair[3];
    for (size_t i = 0; i < size; i++) {
        snprintf(pair, sizeof pair, "%02x", bytes[i]);
        text += pair;
    }
    return text;
}

// One digest through nettle's common interface to its hashes.
static std::string hash_hex(const nettle_hash &hash, const uint8_t *data, size_t size)
{
    // The buffers are sized from the hash descriptor, so one function serves both MD5 and SHA-1.
    std::vector<uint8_t> context(hash.context_size), out(hash.digest_size);
    hash.init(context.data());
    hash.update(context.data(), size, data);
    hash.digest(context.data(), out.size(), out.data());
    return hex_string(out.data(), out.size());
}

static Digests digest(const uint8_t *data, size_t size)
{
    Digests d;
    char crc[9];
    // crc32_z(0, Z_NULL, 0) gives zlib's initial CRC value, printed as eight lowercase hex digits.
    // An empty file still gets the digests of zero bytes.
    snprintf(crc, sizeof crc, "%08lx", crc32_z(crc32_z(0, Z_NULL, 0), data, size));
    d.crc32 = crc;
    d.md5 = hash_hex(nettle_md5, data, size);
    d.sha1 = hash_hex(nettle_sha1, data, size);
    return d;
}

static std::string kib(long bytes)
{
    // Whole KiB multiples are shown in KiB, anything else in bytes: 262,144 gives "256 KiB" and
    // 1000 gives "1000 bytes".
    return bytes % 1024 ? std::to_string(bytes) + " bytes" : std::to_string(bytes / 1024) + " KiB";
}

// Why the editor cannot work on the file, each reason with what to do; none
// when it can.
static std::vector<std::string> verdict_reasons(const std::string &path, const std::vector<uint8_t> &file,
                                                bool magic, const Header &header)
{
    std::vector<std::string> reasons;
    const long size = (long)file.size();
    const std::string editor_size = std::to_string(ROM_IMAGE_SIZE);
    // An empty file, and a file without the magic, each get exactly one reason and return at once,
    // since nothing in them can be read as a header. A file of the headerless size gets the header
    // command instead of the general message.
    if (size == 0) {
        reasons.push_back("the file is empty: not an NES image. Pick the game's .nes file.");
        return reasons;
    }
    if (!magic) {
        if (size == ROM_IMAGE_SIZE - INES_HEADER_SIZE)
            reasons.push_back(std::to_string(size) + " bytes without \"NES\" at the start: a dump without its "
                              "16-byte iNES header. Put this game's header (NES<1A>, 16 PRG and 16 CHR banks, mapper "
                              "4) in front of it: quorvik-tool header " + path + " -o megaman3.nes");
        else
            reasons.push_back("the file does not begin with NES<1A>: not an NES image in iNES format. Pick the "
                              "game's .nes file.");
        return reasons;
    }
    // With the magic present the trainer, size and length checks add up, so one file can get
    // several reasons. A file of under 16 bytes keeps the zeroed header, so its sizes read 0 and
    // the size reason applies.
    if (header.trainer)
        reasons.push_back("the header announces a " + std::to_string(TRAINER_SIZE) + "-byte trainer before the "
                          "PRG data: every table would be read " + std::to_string(TRAINER_SIZE) + " bytes off. "
                          "Remove the trainer (the " + std::to_string(TRAINER_SIZE) + " bytes after the header, "
                          "and bit 2 of header byte 6).");
    if (header.prg_bytes != EDITOR_PRG_BYTES || header.chr_bytes != EDITOR_CHR_BYTES)
        reasons.push_back("the header gives " + kib(header.prg_bytes) + " PRG and " + kib(header.chr_bytes) +
                          " CHR where the editor needs " + kib(EDITOR_PRG_BYTES) + " and " +
                          kib(EDITOR_CHR_BYTES) + ": a different game or a different dump (another revision, an "
                          "expanded hack). Use an image of the game with those sizes.");
    // Only the file length is compared here, separately from the sizes the header announces.
    if (size > ROM_IMAGE_SIZE)
        reasons.push_back(std::to_string(size) + " bytes, " + std::to_string(size - ROM_IMAGE_SIZE) +
                          " more than the editor's " + editor_size + ": the editor never reads the extra bytes and "
                          "F5 would drop them. Keep this file as it is and do not save it from the editor.");
    else if (size < ROM_IMAGE_SIZE)
        reasons.push_back(std::to_string(size) + " bytes, " + std::to_string(ROM_IMAGE_SIZE - size) +
                          " short of the editor's " + editor_size + ": the editor would pad the missing end with "
                          "zeros and F5 would write them. The file is cut short: get a complete copy.");
    return reasons;
}

// Said of an image the editor can work on all the same.
static std::vector<std::string> verdict_warnings(const std::string &path, bool header_known, const Header &header)
{
    std::vector<std::string> warnings;
    // Only a complete header with the magic is judged. A wrong mapper is only a warning and leaves
    // the file editable.
    if (header_known && header.mapper != GAME_MAPPER)
        warnings.push_back("the header names mapper " + std::to_string(header.mapper) + ", where this game has " +
                           std::to_string(GAME_MAPPER) + ": no emulator runs it. quorvik-tool header " + path +
                           " -o FIXED.nes writes the image with the right header.");
    return warnings;
}

ImageVerdict judge_image(const std::string &path, const std::vector<uint8_t> &file)
{
    // The magic needs the first four bytes. The header is decoded only when all 16 bytes exist;
    // otherwise it stays zeroed.
    bool magic = file.size() >= sizeof NES_MAGIC && std::equal(NES_MAGIC, NES_MAGIC + 4, file.begin());
    Header header{};
    if (file.size() >= (size_t)INES_HEADER_SIZE)
        header = decode_header(file.data());
    bool header_known = magic && file.size() >= (size_t)INES_HEADER_SIZE;
    return {verdict_reasons(path, file, magic, header), verdict_warnings(path, header_known, header)};
}

// Shows at most the first four bytes. Printable ASCII other than '<' appears as itself and any
// other byte as <XX>, so the magic reads NES<1A> and a real '<' shows as <3C>.
static std::string magic_text(const std::vector<uint8_t> &file)
{
    if (file.empty())
        return "none (the file is empty)";
    std::string text;
    for (size_t i = 0; i < sizeof NES_MAGIC && i < file.size(); i++) {
        char c[8];
        if (file[i] >= 0x20 && file[i] < 0x7F && file[i] != '<')
            snprintf(c, sizeof c, "%c", file[i]);
        else
            snprintf(c, sizeof c, "<%02X>", file[i]);
        text += c;
    }
    return text;
}

static const char *yes_no(bool value) { return value ? "yes" : "no"; }
static const char *json_bool(bool value) { return value ? "true" : "false"; }

// A null d writes JSON null; last leaves out the trailing comma of the final member.
static void print_digests_json(FILE *out, const char *key, const Digests *d, bool last)
{
    if (!d)
        fprintf(out, "  \"%s\": null%s\n", key, last ? "" : ",");
    else
        fprintf(out, "  \"%s\": {\"crc32\": \"%s\", \"md5\": \"%s\", \"sha1\": \"%s\"}%s\n", key, d->crc32.c_str(),
               d->md5.c_str(), d->sha1.c_str(), last ? "" : ",");
}

int write_image_info(const std::string &path, const std::vector<uint8_t> &file, bool json, FILE *out)
{
    // Repeats judge_image's magic and header tests, because the printout needs the decoded header
    // itself.
    bool whole_header = file.size() >= (size_t)INES_HEADER_SIZE;
    bool magic = file.size() >= sizeof NES_MAGIC && std::equal(NES_MAGIC, NES_MAGIC + 4, file.begin());
    Header header{};
    if (whole_header)
        header = decode_header(file.data());
    bool header_known = whole_header && magic;
    Digests whole = digest(file.data(), file.size());
    // Without NES<1A> the first 16 bytes are no header: only the whole file's
    // checksums mean anything.
    bool has_body = magic && file.size() > (size_t)INES_HEADER_SIZE;
    // body keeps empty strings when there is no body; it is read only under has_body.
    Digests body;
    if (has_body)
        body = digest(file.data() + INES_HEADER_SIZE, file.size() - INES_HEADER_SIZE);
    ImageVerdict verdict = judge_image(path, file);
    const std::vector<std::string> &reasons = verdict.reasons;

    if (json) {
        fprintf(out, "{\n  \"file\": %s,\n  \"size\": %zu,\n  \"magic\": %s,\n", json_quote(path).c_str(), file.size(),
               json_bool(magic));
        if (header_known) {
            // A submapper of -1 is written as null. The temporary string from std::to_string lasts
            // until fprintf returns.
            fprintf(out, "  \"header\": {\"format\": \"%s\", \"prg_rom_bytes\": %ld, \"chr_rom_bytes\": %ld, "
                   "\"mapper\": %d, \"submapper\": %s, \"mirroring\": \"%s\", \"battery\": %s, "
                   "\"trainer\": %s, \"nes2\": %s},\n",
                   FORMAT_NAMES[header.format], header.prg_bytes, header.chr_bytes, header.mapper,
                   header.submapper < 0 ? "null" : std::to_string(header.submapper).c_str(), header.mirroring,
                   json_bool(header.battery), json_bool(header.trainer), json_bool(header.format == FORMAT_NES2));
        } else {
            fprintf(out, "  \"header\": null,\n");
        }
        print_digests_json(out, "whole_file", &whole, false);
        print_digests_json(out, "without_header", has_body ? &body : nullptr, false);
        fprintf(out, "  \"editable\": %s,\n  \"reasons\": [", json_bool(reasons.empty()));
        // Arrays put a comma before each entry after the first. The closing bracket goes on its
        // own line only when the array has entries.
        for (size_t i = 0; i < reasons.size(); i++)
            fprintf(out, "%s\n    %s", i ? "," : "", json_quote(reasons[i]).c_str());
        fprintf(out, "%s],\n  \"warnings\": [", reasons.empty() ? "" : "\n  ");
        for (size_t i = 0; i < verdict.warnings.size(); i++)
            fprintf(out, "%s\n    %s", i ? "," : "", json_quote(verdict.warnings[i]).c_str());
        fprintf(out, "%s]\n}\n", verdict.warnings.empty() ? "" : "\n  ");
    } else {
        fprintf(out, "file:        %s\nsize:        %zu bytes\n", path.c_str(), file.size());
        // The note is added when the magic is missing from a file that is not empty.
        fprintf(out, "magic:       %s%s\n", magic_text(file).c_str(), magic || file.empty() ? "" : " (not NES<1A>)");
        if (header_known) {
            fprintf(out, "format:      %s\n", FORMAT_NAMES[header.format]);
            fprintf(out, "PRG ROM:     %s\nCHR ROM:     %s\n", kib(header.prg_bytes).c_str(), kib(header.chr_bytes).c_str());
            if (header.submapper >= 0)
                fprintf(out, "mapper:      %d, submapper %d\n", header.mapper, header.submapper);
            else
                fprintf(out, "mapper:      %d\n", header.mapper);
            fprintf(out, "mirroring:   %s\nbattery:     %s\ntrainer:     %s\nNES 2.0:     %s\n", header.mirroring,
                   yes_no(header.battery), yes_no(header.trainer), yes_no(header.format == FORMAT_NES2));
        } else if (magic) {
            // The file has the magic but fewer than 16 bytes, so only its length is shown.
            fprintf(out, "header:      incomplete (%zu of %d bytes)\n", file.size(), INES_HEADER_SIZE);
        }
        fprintf(out, "CRC32:       %s\nMD5:         %s\nSHA-1:       %s\n", whole.crc32.c_str(), whole.md5.c_str(),
               whole.sha1.c_str());
        if (has_body)
            fprintf(out, "without the first 16 bytes:\nCRC32:       %s\nMD5:         %s\nSHA-1:       %s\n",
                   body.crc32.c_str(), body.md5.c_str(), body.sha1.c_str());
        if (reasons.empty()) {
            fprintf(out, "verdict:     editable\n");
        } else {
            fprintf(out, "verdict:     not editable\n");
            for (const std::string &reason : reasons)
                fprintf(out, "  - %s\n", reason.c_str());
        }
        for (const std::string &warning : verdict.warnings)
            fprintf(out, "  warning: %s\n", warning.c_str());
    }
    // ferror also catches an earlier fprintf failure. Otherwise the status is OK when editable and
    // NO when not.
    if (fflush(out) != 0 || ferror(out))
        return STATUS_ERROR;
    return reasons.empty() ? STATUS_OK : STATUS_NO;
}

static void run_info(const std::string &path, bool json)
{
    std::vector<uint8_t> file;
    if (!read_input_file(path, file)) {
        tool_status = STATUS_ERROR;
        return;
    }
    // Read failures have returned above, so STATUS_ERROR here can only come from writing the
    // output.
    tool_status = write_image_info(path, file, json, stdout);
    if (tool_status == STATUS_ERROR)
        tool_error("cannot write the output");
}

void add_info_command(CLI::App &app)
{
    CLI::App *command = app.add_subcommand(
        "info", "Show an image's size, iNES header, CRC32/MD5/SHA-1 (whole and without the header) and whether "
                "the editor can work on it. Status 0 editable, 1 not, 2 unreadable.");
    // Static storage, because the capture-less callback runs after this function returns.
    static std::string path;
    static bool json = false;
    command->add_option("IMAGE", path, "the image to check")->required();
    command->add_flag("--json", json, "one JSON document on standard output");
    command->callback([] { run_info(path, json); });
}
