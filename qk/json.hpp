// JSON value, parser and writer: the one in-memory form of the launcher's configuration files.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace qk {

// A plain record with a member for every kind: `kind` says which one is meaningful, the others
// stay empty or zero. Copies are deep; moves take over the string, array and object.
struct Value {
    enum Kind : std::int32_t { Null = 0, Bool = 1, Integer = 2, Number = 3, String = 4, Array = 5, Object = 6 };

    Kind kind = Null;
    bool bool_val = false;
    std::int64_t int_val = 0;
    double num_val = 0.0;
    std::string str;
    std::vector<Value> arr;
    std::map<std::string, Value> obj;  // std::less<std::string> orders keys byte-wise, unsigned

    // Lookups with defaults: a value that is no object, a missing key and a member of another kind
    // all give the default. No conversion between kinds beyond Number -> integer in get_int.
    std::string get_str(const std::string& key, const std::string& def) const {
        const Value* m = member(key, String);
        return m ? m->str : def;
    }

    const std::vector<Value>& get_arr(const std::string& key) const {
        static const std::vector<Value> empty;
        const Value* m = member(key, Array);
        return m ? m->arr : empty;
    }

    std::int64_t get_int(const std::string& key, std::int64_t def) const {
        if (const Value* m = member(key, Integer)) return m->int_val;
        if (const Value* m = member(key, Number)) return truncate(m->num_val);
        return def;
    }

    bool get_bool(const std::string& key, bool def) const {
        const Value* m = member(key, Bool);
        return m ? m->bool_val : def;
    }

    // Appends the value's JSON text to `out`. Arrays always stay on one line; a pretty object puts
    // each member on its own line, indented by `indent` spaces whatever the nesting depth.
    void write(std::string& out, std::int32_t indent, bool compact) const {
        switch (kind) {
        case Null: out += "null"; break;
        case Bool: out += bool_val ? "true" : "false"; break;
        case Integer: append_chars(out, int_val); break;
        case Number:
            // NaN and infinity have no JSON spelling; "nan"/"inf" would make the whole document
            // unreadable on the next load, so they are written as null, which readers default.
            if (std::isfinite(num_val))
                append_chars(out, num_val, std::chars_format::general, 14);
            else
                out += "null";
            break;
        case String: escape(str, out); break;
        case Array:
            out += '[';
            for (std::size_t i = 0; i < arr.size(); ++i) {
                if (i) out += ',';
                arr[i].write(out, indent, compact);
            }
            out += ']';
            break;
        case Object: write_object(out, indent, compact); break;
        }
    }

    // Appends `text` as a JSON string literal; bytes from 0x7F up pass unchanged.
    static void escape(const std::string& text, std::string& out) {
        static const char kHex[] = "0123456789abcdef";
        out += '"';
        for (unsigned char c : text) {
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case 0x08: out += "\\b"; break;
            case 0x09: out += "\\t"; break;
            case 0x0A: out += "\\n"; break;
            case 0x0C: out += "\\f"; break;
            case 0x0D: out += "\\r"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
            }
        }
        out += '"';
    }

private:
    const Value* member(const std::string& key, Kind wanted) const {
        if (kind != Object) return nullptr;
        auto it = obj.find(key);
        return it != obj.end() && it->second.kind == wanted ? &it->second : nullptr;
    }

    // Toward zero; NaN and doubles outside the int64 range give the smallest int64.
    static std::int64_t truncate(double d) {
        if (d >= -9223372036854775808.0 && d < 9223372036854775808.0) return static_cast<std::int64_t>(d);
        return INT64_MIN;
    }

    // std::to_chars is printf in the "C" locale: '.' whatever locale the process has set.
    template <typename T, typename... Format>
    static void append_chars(std::string& out, T v, Format... format) {
        char buf[32];
        out.append(buf, std::to_chars(buf, buf + sizeof buf, v, format...).ptr);
    }

    void write_object(std::string& out, std::int32_t indent, bool compact) const {
        out += '{';
        bool first = true;
        for (const auto& [key, val] : obj) {
            if (!first) out += ',';
            first = false;
            if (!compact) {
                out += '\n';
                out.append(indent > 0 ? static_cast<std::size_t>(indent) : 0, ' ');
            }
            escape(key, out);
            out += compact ? ":" : ": ";
            val.write(out, indent, compact);
        }
        if (!compact && !obj.empty()) out += '\n';
        out += '}';
    }
};

// The parser's exception: the message already ends in " (offset N)" (except for trailing content),
// and `offset` carries N for callers that want to point at the byte.
class JsonError : public std::runtime_error {
public:
    JsonError(const std::string& message, std::uint64_t offset) : std::runtime_error(message), offset(offset) {}
    std::uint64_t offset;
};

namespace detail {

// Arrays and objects recurse; beyond this depth the parser refuses rather than risk the stack.
inline constexpr unsigned kMaxDepth = 1000;

inline bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Recursive-descent cursor over a document it does not own.
struct Parser {
    const std::string* text;
    std::uint64_t pos = 0;
    unsigned depth = 0;  // arrays and objects currently open

    Value value() {
        skip_space();
        if (at_end()) fail("unexpected end");
        switch (peek()) {
        case '"': return string();
        case '[': return array();
        case '{': return object();
        case 't': return literal("true", Value::Bool, true);
        case 'f': return literal("false", Value::Bool, false);
        case 'n': return literal("null", Value::Null, false);
        default: return number();
        }
    }

    Value string() {
        expect('"');
        Value v;
        v.kind = Value::String;
        while (!at_end()) {
            const char c = (*text)[pos++];
            if (c == '"') return v;
            if (c != '\\') {
                v.str += c;
                continue;
            }
            if (at_end()) fail("bad escape");
            switch (const char e = (*text)[pos++]) {
            case '"':
            case '/':
            case '\\': v.str += e; break;
            case 'b': v.str += '\b'; break;
            case 'f': v.str += '\f'; break;
            case 'n': v.str += '\n'; break;
            case 'r': v.str += '\r'; break;
            case 't': v.str += '\t'; break;
            case 'u': append_utf8(v.str, code_unit()); break;
            default: fail("bad escape char");
            }
        }
        fail("unterminated string");
    }

    Value number() {
        const std::uint64_t start = pos;
        consume('-');
        if (at_end() || !is_digit(peek())) fail("bad number");
        if (!consume('0')) skip_digits();
        bool real = false;
        if (consume('.')) {
            skip_digits();
            real = true;
        }
        if (consume('e') || consume('E')) {
            if (!consume('+')) consume('-');
            skip_digits();
            real = true;
        }
        // stod/stoll read what they understand ("1." and "1e" give 1) and throw std::out_of_range
        // for magnitudes they cannot hold.
        const std::string token = text->substr(start, pos - start);
        Value v;
        if (real) {
            v.kind = Value::Number;
            v.num_val = std::stod(token);
        } else {
            v.kind = Value::Integer;
            v.int_val = std::stoll(token, nullptr, 10);
        }
        return v;
    }

    void expect(char c) {
        skip_space();
        if (!consume(c)) fail(std::string("expected '") + c + "'");
    }

    [[noreturn]] void fail(const std::string& message) {
        throw JsonError(message + " (offset " + std::to_string(pos) + ")", pos);
    }

    void skip_space() {
        while (!at_end() && is_space(peek())) ++pos;
    }

    bool at_end() const { return pos >= text->size(); }

private:
    char peek() const { return (*text)[pos]; }

    void skip_digits() {
        while (!at_end() && is_digit(peek())) ++pos;
    }

    bool consume(char c) {
        if (at_end() || peek() != c) return false;
        ++pos;
        return true;
    }

    Value array() {
        return container('[', ']', Value::Array, [this](Value& v) { v.arr.push_back(value()); });
    }

    Value object() {
        return container('{', '}', Value::Object, [this](Value& v) {
            std::string key = string().str;
            expect(':');
            v.obj[std::move(key)] = value();  // the last duplicate wins
        });
    }

    // Called with `pos` on the opening bracket, which is where a too-deep document is reported.
    // `element` parses one element or member into the container.
    template <typename Element>
    Value container(char open, char close, Value::Kind kind, Element element) {
        if (depth == kMaxDepth) fail("nesting too deep");
        ++depth;
        expect(open);
        Value v;
        v.kind = kind;
        skip_space();
        if (!consume(close)) {
            for (;;) {
                element(v);
                skip_space();
                if (consume(close)) break;
                expect(',');
            }
        }
        --depth;
        return v;
    }

    // A literal matches only when all of it is present; a cut-off "tru" fails at its first byte.
    Value literal(const std::string& word, Value::Kind kind, bool flag) {
        if (text->compare(pos, word.size(), word) != 0) fail("bad literal");
        pos += word.size();
        Value v;
        v.kind = kind;
        v.bool_val = flag;
        return v;
    }

    // The four hex digits after "\u".
    unsigned code_unit() {
        if (text->size() - pos < 4) fail("bad \\u escape");
        unsigned unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hex_value((*text)[pos++]);
            if (digit < 0) fail("bad hex digit in \\u");
            unit = unit << 4 | static_cast<unsigned>(digit);
        }
        return unit;
    }

    // Each code unit on its own: surrogate halves are not paired, they become three bytes each.
    static void append_utf8(std::string& out, unsigned unit) {
        if (unit < 0x80) {
            out += static_cast<char>(unit);
        } else if (unit < 0x800) {
            out += static_cast<char>(0xC0 | unit >> 6);
            out += static_cast<char>(0x80 | (unit & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | unit >> 12);
            out += static_cast<char>(0x80 | (unit >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
};

}  // namespace detail

// Parses a whole document; only whitespace may follow the value.
inline Value parse(const std::string& text) {
    detail::Parser parser{&text};
    Value v = parser.value();
    parser.skip_space();
    if (!parser.at_end()) throw JsonError("trailing content after JSON value", parser.pos);
    return v;
}

}  // namespace qk
