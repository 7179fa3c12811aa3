// The report of quorvik-tool info: the file's size, its iNES header decoded,
// checksums of the whole file and of the file without its header, and whether
// the editor can work on it, and if not, why and what to do.
#include <nettle/nettle-meta.h>

#include <cstdio>
#include <string>
#include <vector>

#include "rom/ines.h"
#include "tool/cli/json_output.h"
#include "tool/lib/info.h"
#include "tool/lib/tool.h"

struct Digests {
    std::string crc32, md5, sha1;
};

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
    std::vector<uint8_t> context(hash.context_size), out(hash.digest_size);
    hash.init(context.data());
    hash.update(context.data(), size, data);
    hash.digest(context.data(), out.size(), out.data());
    return hex_string(out.data(), out.size());
}

static Digests digest(const uint8_t *data, size_t size)
{
    Digests d;
    d.crc32 = image_crc32_text(data, size);
    d.md5 = hash_hex(nettle_md5, data, size);
    d.sha1 = hash_hex(nettle_sha1, data, size);
    return d;
}

constexpr const char *TOO_LARGE = "too large to hold";

static std::string kib(int64_t bytes)
{
    if (bytes == INES_SIZE_TOO_LARGE)
        return TOO_LARGE;
    return bytes % 1024 ? std::to_string(bytes) + " bytes" : std::to_string(bytes / 1024) + " KiB";
}

// "512 KiB PRG" in the verdict; "a PRG size too large to hold" for a size
// the header gives as too large.
static std::string size_of(int64_t bytes, const char *what)
{
    if (bytes == INES_SIZE_TOO_LARGE)
        return std::string("a ") + what + " size " + TOO_LARGE;
    return kib(bytes) + " " + what;
}

// A number of bytes, or null where the size is too large to work out: the
// field keeps one type for a reader.
static JsonValue size_json(int64_t bytes)
{
    return bytes == INES_SIZE_TOO_LARGE ? JsonValue(nullptr) : JsonValue(bytes);
}

// Why the editor cannot work on the file, each reason with what to do; none
// when it can.
static std::vector<std::string> verdict_reasons(const std::string &path, const std::vector<uint8_t> &file,
                                                bool magic, const InesHeader &header)
{
    std::vector<std::string> reasons;
    const long size = (long)file.size();
    const std::string editor_size = std::to_string(ROM_IMAGE_SIZE);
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
    if (header.trainer)
        reasons.push_back("the header announces a " + std::to_string(INES_TRAINER_SIZE) + "-byte trainer before the "
                          "PRG data: every table would be read " + std::to_string(INES_TRAINER_SIZE) + " bytes off. "
                          "Remove the trainer (the " + std::to_string(INES_TRAINER_SIZE) + " bytes after the header, "
                          "and bit 2 of header byte 6).");
    if (header.prg_bytes != GAME_PRG_BYTES || header.chr_bytes != GAME_CHR_BYTES)
        reasons.push_back("the header gives " + size_of(header.prg_bytes, "PRG") + " and " +
                          size_of(header.chr_bytes, "CHR") + " where the editor needs " + kib(GAME_PRG_BYTES) +
                          " and " + kib(GAME_CHR_BYTES) + ": a different game or a different dump (another revision, an "
                          "expanded hack). Use an image of the game with those sizes.");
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
static std::vector<std::string> verdict_warnings(const std::string &path, bool header_known, const InesHeader &header)
{
    std::vector<std::string> warnings;
    if (header_known && header.mapper != GAME_MAPPER)
        warnings.push_back("the header names mapper " + std::to_string(header.mapper) + ", where this game has " +
                           std::to_string(GAME_MAPPER) + ": no emulator runs it. quorvik-tool header " + path +
                           " -o FIXED.nes writes the image with the right header.");
    return warnings;
}

ImageVerdict judge_image(const std::string &path, const std::vector<uint8_t> &file)
{
    bool magic = has_ines_magic(file.data(), file.size());
    bool header_known = has_ines_header(file.data(), file.size());
    InesHeader header = header_known ? decode_ines_header(file.data()) : InesHeader{};
    return {verdict_reasons(path, file, magic, header), verdict_warnings(path, header_known, header)};
}

static std::string magic_text(const std::vector<uint8_t> &file)
{
    if (file.empty())
        return "none (the file is empty)";
    std::string text;
    for (size_t i = 0; i < sizeof INES_MAGIC && i < file.size(); i++) {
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

static JsonValue digests_json(const Digests &d)
{
    return {{"crc32", d.crc32}, {"md5", d.md5}, {"sha1", d.sha1}};
}

static std::string info_json(const std::string &path, const std::vector<uint8_t> &file, const InesHeader *header,
                             const Digests &whole, const Digests *body, const ImageVerdict &verdict)
{
    JsonValue document;
    document["file"] = path;
    document["size"] = file.size();
    document["magic"] = has_ines_magic(file.data(), file.size());
    document["header"] = nullptr;
    if (header)
        document["header"] = {{"format", INES_KIND_NAMES[header->kind]},
                              {"prg_rom_bytes", size_json(header->prg_bytes)},
                              {"chr_rom_bytes", size_json(header->chr_bytes)},
                              {"mapper", header->mapper},
                              {"submapper", header->submapper < 0 ? JsonValue() : JsonValue(header->submapper)},
                              {"mirroring", header->mirroring},
                              {"battery", header->battery},
                              {"trainer", header->trainer},
                              {"nes2", header->kind == INES_NES2}};
    document["whole_file"] = digests_json(whole);
    document["without_header"] = body ? digests_json(*body) : JsonValue();
    document["editable"] = verdict.reasons.empty();
    document["reasons"] = verdict.reasons;
    document["warnings"] = verdict.warnings;
    return json_document(document);
}

int write_image_info(const std::string &path, const std::vector<uint8_t> &file, bool json, FILE *out)
{
    bool magic = has_ines_magic(file.data(), file.size());
    bool header_known = has_ines_header(file.data(), file.size());
    InesHeader header = header_known ? decode_ines_header(file.data()) : InesHeader{};
    Digests whole = digest(file.data(), file.size());
    // Without NES<1A> the first 16 bytes are no header: only the whole file's
    // checksums mean anything.
    bool has_body = magic && file.size() > (size_t)INES_HEADER_SIZE;
    Digests body;
    if (has_body)
        body = digest(file.data() + INES_HEADER_SIZE, file.size() - INES_HEADER_SIZE);
    ImageVerdict verdict = judge_image(path, file);
    const std::vector<std::string> &reasons = verdict.reasons;

    if (json) {
        std::string text = info_json(path, file, header_known ? &header : nullptr, whole, has_body ? &body : nullptr,
                                     verdict);
        fwrite(text.data(), 1, text.size(), out);
    } else {
        fprintf(out, "file:        %s\nsize:        %zu bytes\n", path.c_str(), file.size());
        fprintf(out, "magic:       %s%s\n", magic_text(file).c_str(), magic || file.empty() ? "" : " (not NES<1A>)");
        if (header_known) {
            fprintf(out, "format:      %s\n", INES_KIND_NAMES[header.kind]);
            fprintf(out, "PRG ROM:     %s\nCHR ROM:     %s\n", kib(header.prg_bytes).c_str(), kib(header.chr_bytes).c_str());
            if (header.submapper >= 0)
                fprintf(out, "mapper:      %d, submapper %d\n", header.mapper, header.submapper);
            else
                fprintf(out, "mapper:      %d\n", header.mapper);
            fprintf(out, "mirroring:   %s\nbattery:     %s\ntrainer:     %s\nNES 2.0:     %s\n", header.mirroring,
                   yes_no(header.battery), yes_no(header.trainer), yes_no(header.kind == INES_NES2));
        } else if (magic) {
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
    if (fflush(out) != 0 || ferror(out))
        return STATUS_ERROR;
    return reasons.empty() ? STATUS_OK : STATUS_NO;
}
