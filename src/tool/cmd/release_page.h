// The two texts of a release kit, rendered from release's values
// (lib/release.h): README.txt in plain ASCII, CRLF line ends and lines of
// at most 79 columns, and index.html, one page that needs nothing from
// outside the kit's folder.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tool/lib/release.h"

// A file of the kit and what it is, as both texts list them.
using KitEntry = std::pair<std::string, std::string>;

std::string release_readme(const ReleaseReport &report, const std::vector<KitEntry> &entries,
                           bool despite_errors);
std::string release_page(const ReleaseReport &report, const std::vector<KitEntry> &entries, bool despite_errors);
