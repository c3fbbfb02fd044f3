#include "support/json_value.h"

#include <cctype>
#include <cstdlib>

namespace {

struct parser {
    const std::string& t;
    size_t at = 0;

    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error("JSON at " + std::to_string(at) + ": " + what);
    }
    void space() {
        while (at < t.size() && std::isspace(static_cast<unsigned char>(t[at]))) ++at;
    }
    bool take(const std::string& word) {
        if (t.compare(at, word.size(), word) != 0) return false;
        at += word.size();
        return true;
    }
    std::string string() {
        if (!take("\"")) fail("expected a string");
        std::string out;
        while (at < t.size() && t[at] != '"') {
            char c = t[at++];
            if (static_cast<unsigned char>(c) < 32) fail("control character in a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at >= t.size()) break;
            char e = t[at++];
            switch (e) {
            case '"': case '\\': case '/': out += e; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'u': {
                if (at + 4 > t.size()) fail("short \\u escape");
                long v = std::strtol(t.substr(at, 4).c_str(), nullptr, 16);
                at += 4;
                if (v > 255) fail("\\u escape beyond a byte");
                out += static_cast<char>(v);
                break;
            }
            default: fail("unknown escape");
            }
        }
        if (!take("\"")) fail("unterminated string");
        return out;
    }
    json_value value() {
        space();
        json_value v;
        if (at >= t.size()) fail("expected a value");
        char c = t[at];
        if (c == '{') {
            ++at;
            v.kind = json_value::object;
            space();
            if (take("}")) return v;
            for (;;) {
                space();
                std::string key = string();
                space();
                if (!take(":")) fail("expected ':'");
                if (v.fields.count(key)) fail("field " + key + " twice");
                v.fields[key] = value();
                space();
                if (take("}")) return v;
                if (!take(",")) fail("expected ',' or '}'");
            }
        }
        if (c == '[') {
            ++at;
            v.kind = json_value::array;
            space();
            if (take("]")) return v;
            for (;;) {
                v.items.push_back(value());
                space();
                if (take("]")) return v;
                if (!take(",")) fail("expected ',' or ']'");
            }
        }
        if (c == '"') {
            v.kind = json_value::string;
            v.s = string();
            return v;
        }
        if (take("true")) return v.kind = json_value::boolean, v.b = true, v;
        if (take("false")) return v.kind = json_value::boolean, v;
        if (take("null")) return v;
        const char* begin = t.c_str() + at;
        char* end = nullptr;
        v.n = std::strtod(begin, &end);
        if (end == begin || (c != '-' && !std::isdigit(static_cast<unsigned char>(c)))) fail("expected a value");
        at += static_cast<size_t>(end - begin);
        v.kind = json_value::number;
        return v;
    }
};

}  // namespace

json_value parse_json(const std::string& text) {
    parser p{text};
    json_value v = p.value();
    p.space();
    if (p.at != text.size()) p.fail("text after the value");
    return v;
}
