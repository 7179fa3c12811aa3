// The report of quorvik-tool info: the file's size, its iNES header decoded,
// checksums of the whole file and of the file without its header, and whether
// the editor can work on it, and if not, why and what to do.
#include <nettle/nettle-meta.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "rom/ines.h"
#include "rom/rom_image.h"
#include "tool/lib/info.h"
#include "tool/lib/tool.h"

// Two lower-case hex digits per byte, with room in pair for snprintf's terminator; size 0 gives an
// empty string.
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
    // Buffers are sized from the hash descriptor, so one function serves MD5, SHA-1 and SHA-256.
    // It runs init, one update over all the bytes, then a digest of digest_size bytes.
    std::vector<uint8_t> context(hash.context_size), out(hash.digest_size);
    hash.init(context.data());
    hash.update(context.data(), size, data);
    hash.digest(context.data(), out.size(), out.data());
    return hex_string(out.data(), out.size());
}

Digests digest_bytes(const uint8_t *data, size_t size)
{
    Digests d;
    // CRC-32 comes from image_crc32_text; the other three come through nettle's descriptors.
    d.crc32 = image_crc32_text(data, size);
    d.md5 = hash_hex(nettle_md5, data, size);
    d.sha1 = hash_hex(nettle_sha1, data, size);
    d.sha256 = hash_hex(nettle_sha256, data, size);
    return d;
}

constexpr const char *TOO_LARGE = "too large to hold";

std::string ines_size_text(int64_t bytes)
{
    if (bytes == INES_SIZE_TOO_LARGE)
        return TOO_LARGE;
    // Whole KiB when divisible by 1024: 262144 gives "256 KiB", and 1000 gives "1000 bytes".
    return bytes % 1024 ? std::to_string(bytes) + " bytes" : std::to_string(bytes / 1024) + " KiB";
}

// "512 KiB PRG" in the verdict; "a PRG size too large to hold" for a size
// the header gives as too large.
static std::string size_of(int64_t bytes, const char *what)
{
    if (bytes == INES_SIZE_TOO_LARGE)
        return std::string("a ") + what + " size " + TOO_LARGE;
    return ines_size_text(bytes) + " " + what;
}

// Why the editor cannot work on the file, each reason with what to do; none
// when it can.
static std::vector<std::string> verdict_reasons(const std::string &path, const std::vector<uint8_t> &file,
                                                bool magic, const InesHeader &header)
{
    std::vector<std::string> reasons;
    const long size = (long)file.size();
    const std::string editor_size = std::to_string(ROM_IMAGE_SIZE);
    // An empty file returns at once with this single reason.
    if (size == 0) {
        reasons.push_back("the file is empty: not an NES image. Pick the game's .nes file.");
        return reasons;
    }
    if (!magic) {
        // Without the magic the header bytes mean nothing, so only one reason is given. A file
        // exactly one header short of the editor's size gets the advice to add the header.
        if (size == ROM_IMAGE_SIZE - INES_HEADER_SIZE)
            reasons.push_back(std::to_string(size) + " bytes without \"NES\" at the start: a dump without its "
                              "16-byte iNES header. Put this game's header (NES<1A>, 16 PRG and 16 CHR banks, mapper "
                              "4) in front of it: quorvik-tool header " + path + " -o megaman3.nes");
        else
            reasons.push_back("the file does not begin with NES<1A>: not an NES image in iNES format. Pick the "
                              "game's .nes file.");
        return reasons;
    }
    // From here reasons accumulate: a trainer, wrong PRG or CHR sizes and a wrong file length can
    // all be reported together.
    if (header.trainer)
        reasons.push_back("the header announces a " + std::to_string(INES_TRAINER_SIZE) + "-byte trainer before the "
                          "PRG data: every table would be read " + std::to_string(INES_TRAINER_SIZE) + " bytes off. "
                          "Remove the trainer (the " + std::to_string(INES_TRAINER_SIZE) + " bytes after the header, "
                          "and bit 2 of header byte 6).");
    if (header.prg_bytes != GAME_PRG_BYTES || header.chr_bytes != GAME_CHR_BYTES)
        reasons.push_back("the header gives " + size_of(header.prg_bytes, "PRG") + " and " +
                          size_of(header.chr_bytes, "CHR") + " where the editor needs " + ines_size_text(GAME_PRG_BYTES) +
                          " and " + ines_size_text(GAME_CHR_BYTES) + ": a different game or a different dump (another revision, an "
                          "expanded hack). Use an image of the game with those sizes.");
    // Only a length equal to ROM_IMAGE_SIZE adds no reason here.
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
    // A wrong mapper only warns, so the image stays editable; it is checked only when the header
    // was decoded.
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
    // The header is decoded only when has_ines_header holds; otherwise header is
    // value-initialised.
    InesHeader header = header_known ? decode_ines_header(file.data()) : InesHeader{};
    return {verdict_reasons(path, file, magic, header), verdict_warnings(path, header_known, header)};
}

ImageReport image_report(const std::string &path, const std::vector<uint8_t> &file)
{
    ImageReport r;
    r.path = path;
    r.size = file.size();
    // At most sizeof INES_MAGIC leading bytes, fewer for a shorter file.
    r.magic.assign(file.begin(), file.begin() + (long)std::min(file.size(), sizeof INES_MAGIC));
    r.has_magic = has_ines_magic(file.data(), file.size());
    r.header_known = has_ines_header(file.data(), file.size());
    r.header = r.header_known ? decode_ines_header(file.data()) : InesHeader{};
    // The whole file's digests are computed in every case, the empty file included.
    r.whole = digest_bytes(file.data(), file.size());
    // Without NES<1A> the first 16 bytes are no header: only the whole file's
    // checksums mean anything.
    r.has_body = r.has_magic && file.size() > (size_t)INES_HEADER_SIZE;
    if (r.has_body)
        r.body = digest_bytes(file.data() + INES_HEADER_SIZE, file.size() - INES_HEADER_SIZE);
    // The verdict is computed from the file again, decoding the header a second time.
    r.verdict = judge_image(path, file);
    return r;
}
