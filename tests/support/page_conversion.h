// Converting with the loader in any page, past the command line that refuses some of them, for the
// tests that show what such a page does on an Oric.
#pragma once
#include <string>

/// Converts the TAP file tap into wav in-process with the loader in page; the listing goes
/// nowhere. The run's exit status, or -1 when a file cannot be opened.
int convert_with_page(const std::string& tap, const std::string& wav, int page);
