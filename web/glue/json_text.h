// JSON strings for the page.
#pragma once
#include <string>

/// text as a JSON string, quotes included; bytes outside printable ASCII as \u00XX.
std::string json_string(const std::string& text);
