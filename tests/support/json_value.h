// A small JSON reader for the tests that read the checker's --json report.
#pragma once
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

/// One JSON value.
struct json_value {
    enum kind_t { null, boolean, number, string, array, object } kind = null;  ///< which kind
    bool b = false;                            ///< a boolean's value
    double n = 0;                              ///< a number's value
    std::string s;                             ///< a string's value, escapes resolved (\u00XX as that byte)
    std::vector<json_value> items;             ///< an array's items
    std::map<std::string, json_value> fields;  ///< an object's fields

    /// The field key of an object; throws std::out_of_range when there is none.
    const json_value& operator[](const std::string& key) const { return fields.at(key); }
    /// Item i of an array; throws std::out_of_range when there is none.
    const json_value& operator[](size_t i) const { return items.at(i); }
    /// True for an object with the field key.
    bool has(const std::string& key) const { return fields.count(key) > 0; }
};

/// Parses text as exactly one JSON value (white space around it allowed); throws std::runtime_error where it breaks.
json_value parse_json(const std::string& text);
