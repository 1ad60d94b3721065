// A result table streams as one JSON array per row while the statement steps; a DOM writer would
// hold the whole table, so rows are written by hand into a byte buffer.
#include "JsonLines.h"

#include <QString>

#include <simdjson.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace velka::server {

namespace {

constexpr std::array<bool, 256> makeEscapeTable()
{
    std::array<bool, 256> t{};
    for (int c = 0; c < 0x20; ++c)
        t[size_t(c)] = true;
    t[size_t('"')] = true;
    t[size_t('\\')] = true;
    return t;
}
constexpr std::array<bool, 256> kNeedsEscape = makeEscapeTable();

// True when one of the eight bytes of w is a control character, a quote or a backslash: the
// classic "has zero byte" / "has byte less than" word tricks, so plain text is skipped 8 bytes
// at a time.
inline bool wordNeedsEscape(uint64_t w)
{
    constexpr uint64_t ones = 0x0101010101010101ull;
    constexpr uint64_t highs = 0x8080808080808080ull;
    const uint64_t quote = w ^ (ones * '"');
    const uint64_t backslash = w ^ (ones * '\\');
    const uint64_t control = (w - ones * 0x20) & ~w;
    return (((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | control) & highs;
}

void appendValid(std::string& out, std::string_view s)
{
    size_t runStart = 0;
    size_t i = 0;
    while (i < s.size()) {
        if (i + 8 <= s.size()) {
            uint64_t w;
            std::memcpy(&w, s.data() + i, 8);
            if (!wordNeedsEscape(w)) {
                i += 8;
                continue;
            }
        }
        const auto c = static_cast<unsigned char>(s[i]);
        if (!kNeedsEscape[c]) {
            ++i;
            continue;
        }
        out.append(s.data() + runStart, i - runStart);
        runStart = ++i;
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        default: {
            static const char hex[] = "0123456789abcdef";
            const char esc[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
            out.append(esc, sizeof esc);
        }
        }
    }
    out.append(s.data() + runStart, s.size() - runStart);
}

} // namespace

void AppendJsonStringUnchecked(std::string& out, std::string_view s)
{
    out.push_back('"');
    appendValid(out, s);
    out.push_back('"');
}

bool IsValidUtf8(std::string_view s)
{
    return simdjson::validate_utf8(s.data(), s.size());
}

void AppendJsonString(std::string& out, std::string_view s)
{
    out.push_back('"');
    if (simdjson::validate_utf8(s.data(), s.size())) {
        appendValid(out, s);
    } else {
        const QByteArray repaired = QString::fromUtf8(s.data(), qsizetype(s.size())).toUtf8();
        appendValid(out, std::string_view(repaired.constData(), size_t(repaired.size())));
    }
    out.push_back('"');
}

} // namespace velka::server
