// quorvik-tool info IMAGE [--json]: image_report of one file as text or one
// JSON document, and its status: 0 editable, 1 not, 2 unreadable.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tool/cli/json_output.h"
#include "tool/cmd/command.h"
#include "tool/lib/info.h"
#include "tool/lib/tool.h"

// The file's first bytes as the magic line shows them: printable characters
// as they are, others as <XX>.
static std::string magic_text(const ImageReport &r)
{
    // An empty file has no bytes to show, so this line replaces the magic text entirely. The "(not
    // NES<1A>)" note in info_text is also left off in this case.
    if (r.size == 0)
        return "none (the file is empty)";
    std::string text;
    // Printable ASCII (0x20 to 0x7E) is kept as is, except '<', which is escaped so that a literal
    // '<' cannot be read as the start of an <XX> form. For example, the bytes 4E 45 53 1A print as
    // "NES<1A>".
    for (uint8_t byte : r.magic)
        text += byte >= 0x20 && byte < 0x7F && byte != '<' ? std::string(1, (char)byte) : printed("<%02X>", byte);
    return text;
}

static const char *yes_no(bool value) { return value ? "yes" : "no"; }

static std::string info_text(const ImageReport &r)
{
    // Each label is padded to 13 columns so that all values line up in one column.
    std::string text = printed("file:        %s\nsize:        %zu bytes\n", r.path.c_str(), r.size);
    // The note is added only when the file has bytes but lacks the iNES magic. An empty file's
    // "none" already explains itself.
    text += "magic:       " + magic_text(r) + (r.has_magic || r.size == 0 ? "" : " (not NES<1A>)") + "\n";
    const InesHeader &h = r.header;
    // The header fields appear only when the header could be worked out. A file with the magic but
    // too few bytes gets the "incomplete" line instead, and a file without the magic gets neither.
    if (r.header_known) {
        text += printed("format:      %s\n", INES_KIND_NAMES[h.kind]);
        text += "PRG ROM:     " + ines_size_text(h.prg_bytes) + "\nCHR ROM:     " + ines_size_text(h.chr_bytes) + "\n";
        // A negative submapper means none is recorded, so the line shows only the mapper number.
        text += h.submapper >= 0 ? printed("mapper:      %d, submapper %d\n", h.mapper, h.submapper)
                                 : printed("mapper:      %d\n", h.mapper);
        // The NES 2.0 line is derived from the header kind, not from a separate field.
        text += printed("mirroring:   %s\nbattery:     %s\ntrainer:     %s\nNES 2.0:     %s\n", h.mirroring,
                        yes_no(h.battery), yes_no(h.trainer), yes_no(h.kind == INES_NES2));
    } else if (r.has_magic) {
        text += printed("header:      incomplete (%zu of %d bytes)\n", r.size, INES_HEADER_SIZE);
    }
    // Whole-file digests are always printed. The digests without the 16-byte header follow only
    // when the file has a body past the header.
    text += "CRC32:       " + r.whole.crc32 + "\nMD5:         " + r.whole.md5 + "\nSHA-1:       " + r.whole.sha1 + "\n";
    if (r.has_body)
        text += "without the first 16 bytes:\nCRC32:       " + r.body.crc32 + "\nMD5:         " + r.body.md5 +
                "\nSHA-1:       " + r.body.sha1 + "\n";
    // The image counts as editable exactly when there are no reasons. Warnings are listed but
    // never change the verdict, and run_info's status follows the same rule.
    text += r.verdict.reasons.empty() ? "verdict:     editable\n" : "verdict:     not editable\n";
    for (const std::string &reason : r.verdict.reasons)
        text += "  - " + reason + "\n";
    for (const std::string &warning : r.verdict.warnings)
        text += "  warning: " + warning + "\n";
    return text;
}

static JsonValue digests_json(const Digests &d)
{
    return {{"crc32", d.crc32}, {"md5", d.md5}, {"sha1", d.sha1}};
}

// A number of bytes, or null where the size is too large to work out: the
// field keeps one type for a reader.
static JsonValue size_json(int64_t bytes)
{
    // INES_SIZE_TOO_LARGE is a sentinel rather than a byte count, so it becomes null instead of a
    // misleading number.
    return bytes == INES_SIZE_TOO_LARGE ? JsonValue(nullptr) : JsonValue(bytes);
}

static std::string info_json(const ImageReport &r)
{
    JsonValue document;
    document["file"] = r.path;
    document["size"] = r.size;
    document["magic"] = r.has_magic;
    // Set to null first so that the key is present, with one meaning, even when the header is
    // unknown.
    document["header"] = nullptr;
    const InesHeader &h = r.header;
    if (r.header_known)
        document["header"] = {{"format", INES_KIND_NAMES[h.kind]},
                              {"prg_rom_bytes", size_json(h.prg_bytes)},
                              {"chr_rom_bytes", size_json(h.chr_bytes)},
                              {"mapper", h.mapper},
                              {"submapper", h.submapper < 0 ? JsonValue() : JsonValue(h.submapper)},
                              {"mirroring", h.mirroring},
                              {"battery", h.battery},
                              {"trainer", h.trainer},
                              {"nes2", h.kind == INES_NES2}};
    document["whole_file"] = digests_json(r.whole);
    // Null when the file has nothing past the header, so the key is always present.
    document["without_header"] = r.has_body ? digests_json(r.body) : JsonValue();
    // Derived from the reasons list, the same rule as the text verdict and the exit status.
    document["editable"] = r.verdict.reasons.empty();
    document["reasons"] = r.verdict.reasons;
    document["warnings"] = r.verdict.warnings;
    return json_document(document);
}

struct InfoOptions {
    std::string path;
    bool json = false;
};

static int run_info(const InfoOptions &o)
{
    std::vector<uint8_t> file;
    // An unreadable file gives status 2 before any report is built.
    if (!load_input(o.path, file))
        return STATUS_ERROR;
    ImageReport report = image_report(o.path, file);
    // If printing the report fails, the status is 2, even when the image would have been judged
    // editable.
    if (!print_result(o.json ? info_json(report) : info_text(report)))
        return STATUS_ERROR;
    // 0 when there are no reasons and 1 otherwise; warnings alone still give 0.
    return report.verdict.reasons.empty() ? STATUS_OK : STATUS_NO;
}

Command add_info_command(CLI::App &command)
{
    command.description("Show an image's size, iNES header, CRC32/MD5/SHA-1 (whole and without the header) and "
                        "whether the editor can work on it. Status 0 editable, 1 not, 2 unreadable.");
    // The options live in a shared_ptr so that they outlive this function: the parser fills them,
    // and the returned callback reads them when the command runs.
    auto o = std::make_shared<InfoOptions>();
    command.add_option("IMAGE", o->path, "the image to check")->required();
    command.add_flag("--json", o->json, "one JSON document on standard output");
    return {[o] { return run_info(*o); }};
}
