// quorvik-tool patch create | apply | info: BPS and IPS patches of an image.
// The formats themselves are in patch_formats.h; this file is files,
// options and messages.
#include <CLI/CLI.hpp>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <strings.h>

#include "tool/cli/command_line.h"
#include "tool/cmd/commands.h"
#include "tool/cli/json_output.h"
#include "tool/cli/unicode_text.h"
#include "tool/lib/patch_formats.h"
#include "tool/lib/tool.h"

// The table is indexed by PatchFormat. The static_assert stops the build if the number of names
// differs from FORMAT_IPS+1, so a new format cannot be added without a name.
constexpr const char *PATCH_FORMAT_NAMES[] = {"unknown", "BPS", "IPS"};
static_assert(sizeof PATCH_FORMAT_NAMES / sizeof PATCH_FORMAT_NAMES[0] == FORMAT_IPS + 1);

// The options of the three subcommands, each taking its own.
struct PatchOptions {
    // One object holds all three subcommands' options, because the returned callback shares it.
    // Each run_ function reads only its own fields.
    std::string original, edited, patch, source, output, format, metadata;
    bool force = false, ignore_checksums = false, json = false;
};

static bool ends_with(const std::string &name, const char *suffix)
{
    size_t n = strlen(suffix);
    // The name must be longer than the suffix, so a file named just ".bps" has no format. The
    // match ignores case, so "hack.BPS" counts as BPS.
    return name.size() > n && strcasecmp(name.c_str() + name.size() - n, suffix) == 0;
}

static PatchFormat chosen_format(const PatchOptions &options)
{
    // An explicit --format wins over the output's name: "-o x.ips --format bps" gives BPS.
    if (options.format == "bps")
        return FORMAT_BPS;
    if (options.format == "ips")
        return FORMAT_IPS;
    if (ends_with(options.output, ".bps"))
        return FORMAT_BPS;
    if (ends_with(options.output, ".ips"))
        return FORMAT_IPS;
    return FORMAT_UNKNOWN;
}

static int run_create(const PatchOptions &options)
{
    PatchFormat format = chosen_format(options);
    // The format is settled before any file is read, so a bad output name fails at once.
    if (format == FORMAT_UNKNOWN) {
        argument_error("patch create: %s: which format? Name it .bps or .ips, or give --format bps|ips",
                       options.output.c_str());
        return STATUS_ERROR;
    }
    // Metadata is rejected for IPS instead of being silently dropped.
    if (format == FORMAT_IPS && !options.metadata.empty()) {
        argument_error("patch create: --metadata: IPS has no room for it; use BPS");
        return STATUS_ERROR;
    }
    if (!is_utf8(options.metadata)) {
        tool_error("--metadata: not valid UTF-8, which BPS metadata must be; give the text in UTF-8");
        return STATUS_ERROR;
    }
    std::vector<uint8_t> original, edited, patch;
    // The edited image is read with PATCH_TARGET_LIMIT as its cap; the original has no cap here.
    if (!load_input(options.original, original) || !load_input(options.edited, edited, PATCH_TARGET_LIMIT))
        return STATUS_ERROR;
    if (format == FORMAT_BPS) {
        // bps_create returns the patch directly. ips_create can refuse, and its problem is
        // reported against the edited file.
        patch = bps_create(original, edited, options.metadata);
    } else {
        std::string problem;
        if (!ips_create(original, edited, patch, problem)) {
            tool_error("%s: %s", options.edited.c_str(), problem.c_str());
            return STATUS_ERROR;
        }
    }
    if (!store_output(options.output, patch.data(), patch.size(), options.force))
        return STATUS_ERROR;
    report_written(options.output, "%s patch, %zu bytes", PATCH_FORMAT_NAMES[format], patch.size());
    return STATUS_OK;
}

static int run_apply(const PatchOptions &options)
{
    std::vector<uint8_t> patch, source, target;
    if (!load_input(options.patch, patch) || !load_input(options.source, source))
        return STATUS_ERROR;
    // With --ignore-checksums, mismatches come back as warnings. All warnings are printed before
    // the outcome is checked, so they also appear when the patch fails.
    PatchOutcome outcome = apply_patch(patch, source, target, options.ignore_checksums);
    for (const std::string &warning : outcome.warnings)
        tool_warning("%s: %s", options.patch.c_str(), warning.c_str());
    if (outcome.code != PATCH_OK) {
        std::string hint;
        // The hint depends on the failure: checksum mismatches point to --ignore-checksums, a
        // missing header points to the header command, and PATCH_APPLIED says nothing was written.
        if (outcome.code == PATCH_WRONG_SOURCE || outcome.code == PATCH_WRONG_TARGET)
            hint = "; --ignore-checksums writes the result anyway";
        else if (outcome.code == PATCH_NO_HEADER)
            hint = ". Add it with 'quorvik-tool header " + options.source + " -o IMAGE' and apply the patch to IMAGE";
        else if (outcome.code == PATCH_APPLIED)
            hint = "; nothing written";
        // Every failed outcome ends with status 2 and no output file.
        tool_error("%s: %s%s", options.patch.c_str(), outcome.message.c_str(), hint.c_str());
        return STATUS_ERROR;
    }
    if (!store_output(options.output, target.data(), target.size(), options.force))
        return STATUS_ERROR;
    report_written(options.output, "%zu bytes", target.size());
    return STATUS_OK;
}

static void print_text(const PatchSummary &s)
{
    printf("format: %s\n", PATCH_FORMAT_NAMES[s.format]);
    if (s.format == FORMAT_BPS) {
        // What a patch cut short does not hold is not shown as if it did.
        if (s.sizes_known)
            printf("source size: %" PRIu64 "\ntarget size: %" PRIu64 "\n", s.source_size, s.target_size);
        if (s.crcs_known) {
            printf("source CRC32: %08" PRIx32 "\ntarget CRC32: %08" PRIx32 "\n", s.source_crc, s.target_crc);
            // The CRC32 stored in the patch is compared with the one computed over the patch's own
            // bytes; a mismatch shows both values.
            if (s.patch_crc == s.patch_crc_found)
                printf("patch CRC32: %08" PRIx32 " (matches)\n", s.patch_crc);
            else
                printf("patch CRC32: %08" PRIx32 " (the patch's bytes give %08" PRIx32 ")\n", s.patch_crc,
                       s.patch_crc_found);
        }
        if (s.sizes_known) {
            // Metadata is shown through json_line, so it appears quoted and escaped on one line.
            printf("metadata: %zu bytes%s%s\n", s.metadata.size(), s.metadata.empty() ? "" : ", ",
                   s.metadata.empty() ? "" : json_line(s.metadata).c_str());
            // The counts are stored in the order SourceRead, TargetRead, SourceCopy, TargetCopy,
            // at indices 0 to 3.
            printf("actions: SourceRead %" PRIu64 ", TargetRead %" PRIu64 ", SourceCopy %" PRIu64
                   ", TargetCopy %" PRIu64 "\n",
                   s.actions[0], s.actions[1], s.actions[2], s.actions[3]);
        }
    } else {
        printf("records: %" PRIu64 " (%" PRIu64 " run-length)\nbytes written: %" PRIu64 "\n", s.records,
               s.run_records, s.bytes_written);
        // IPS truncation is optional; without it the line says "none" rather than 0.
        if (s.truncates)
            printf("truncation: %" PRIu32 " bytes\n", s.truncation);
        else
            printf("truncation: none\n");
    }
    printf("well formed: %s%s\n", s.well_formed ? "yes" : "no: ", s.problem.c_str());
}

static void print_json(const PatchSummary &s)
{
    // "problem" is added only for a patch that is not well formed.
    JsonValue document = {{"format", PATCH_FORMAT_NAMES[s.format]}, {"well_formed", s.well_formed}};
    if (!s.well_formed)
        document["problem"] = s.problem;
    if (s.format == FORMAT_BPS) {
        // Unknown fields become null rather than being left out, so each key is always present for
        // a reader.
        document["source_size"] = s.sizes_known ? JsonValue(s.source_size) : JsonValue();
        document["target_size"] = s.sizes_known ? JsonValue(s.target_size) : JsonValue();
        document["source_crc32"] = s.crcs_known ? JsonValue(crc32_text(s.source_crc)) : JsonValue();
        document["target_crc32"] = s.crcs_known ? JsonValue(crc32_text(s.target_crc)) : JsonValue();
        document["patch_crc32"] = s.crcs_known ? JsonValue(crc32_text(s.patch_crc)) : JsonValue();
        document["patch_crc32_matches"] = s.crcs_known ? JsonValue(s.patch_crc == s.patch_crc_found) : JsonValue();
        document["metadata"] = s.metadata;
        document["actions"] = {{"SourceRead", s.actions[0]},
                               {"TargetRead", s.actions[1]},
                               {"SourceCopy", s.actions[2]},
                               {"TargetCopy", s.actions[3]}};
    } else {
        document["records"] = s.records;
        document["run_length_records"] = s.run_records;
        document["bytes_written"] = s.bytes_written;
        // Null means the patch sets no truncation, as distinct from a truncation to some size.
        document["truncation"] = s.truncates ? JsonValue(s.truncation) : JsonValue();
    }
    // The whole document is printed on one line.
    printf("%s\n", json_line(document).c_str());
}

// 0 for a well-formed patch, 1 for a BPS or IPS patch that is not (what it
// says of itself is still shown), 2 for a file that is neither.
static int run_info(const PatchOptions &options)
{
    std::vector<uint8_t> patch;
    if (!load_input(options.patch, patch))
        return STATUS_ERROR;
    PatchSummary summary = describe_patch(patch);
    // A file that is neither BPS nor IPS gives status 2 with nothing printed. A recognised but
    // malformed patch is still described and gives status 1.
    if (summary.format == FORMAT_UNKNOWN) {
        tool_error("%s: %s", options.patch.c_str(), summary.problem.c_str());
        return STATUS_ERROR;
    }
    if (options.json)
        print_json(summary);
    else
        print_text(summary);
    return summary.well_formed ? STATUS_OK : STATUS_NO;
}

Command add_patch_command(CLI::App &command)
{
    command.description("Make, apply and describe BPS and IPS patches");
    // Exactly one subcommand must be given. This is what lets the callback treat "neither create
    // nor apply" as info.
    command.require_subcommand(1, 1);
    auto options = std::make_shared<PatchOptions>();

    CLI::App *create = command.add_subcommand("create", "Make a patch that turns ORIGINAL into EDITED");
    create->add_option("ORIGINAL", options->original, "the clean image")->required();
    create->add_option("EDITED", options->edited, "the edited image")->required();
    create->add_option("-o,--output", options->output, "the patch to write")->required();
    create->add_option("--format", options->format, "bps or ips (else from the output's name)")
        ->check(one_of({"bps", "ips"}));
    create->add_option("--metadata", options->metadata, "text kept in a BPS patch");
    create->add_flag("--force", options->force, "replace an existing output");

    CLI::App *apply = command.add_subcommand("apply", "Apply PATCH to SOURCE and write the result");
    apply->add_option("PATCH", options->patch, "a .bps or .ips patch")->required();
    apply->add_option("SOURCE", options->source, "the image it was made against")->required();
    apply->add_option("-o,--output", options->output, "the result to write")->required();
    apply->add_flag("--ignore-checksums", options->ignore_checksums,
                    "write the result even when the source or result CRC32 differs (warnings instead)");
    apply->add_flag("--force", options->force, "replace an existing output");

    CLI::App *info = command.add_subcommand("info", "Describe a patch and tell whether it is well formed");
    info->add_option("PATCH", options->patch, "a .bps or .ips patch")->required();
    info->add_flag("--json", options->json, "one JSON document on standard output");

    // The callback runs whichever subcommand was parsed, falling back to info.
    return {[options, create, apply] {
                return create->parsed()  ? run_create(*options)
                       : apply->parsed() ? run_apply(*options)
                                         : run_info(*options);
            },
            {},
            {&options->original, &options->edited, &options->patch, &options->source},
            {&options->output}};
}
