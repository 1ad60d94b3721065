/*
 * Low-level text builders for sheet XML. They append column letters, numbers and escaped cell text
 * to a std::string, and ParseCellReference turns a cell reference back into a row and column.
 * AppendEscapedText checks each byte against the kSpecial table and copies runs of unmarked bytes
 * whole, so ordinary UTF-8 passes through untouched.
 */
#include "SheetXml.h"

#include <array>
#include <charconv>

namespace velka {

namespace {

// 1 for a byte that needs a look: markup characters, controls, '_' and the lead byte of U+FFFE/FFFF.
constexpr std::array<unsigned char, 256> makeSpecial()
{
    // Every byte below 0x20 is marked except tab and newline, so carriage return stays marked and
    // is escaped as a control.
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 0x20; ++c)
        t[size_t(c)] = 1;
    t[size_t('\t')] = 0;
    t[size_t('\n')] = 0;
    t[size_t('&')] = 1;
    t[size_t('<')] = 1;
    t[size_t('>')] = 1;
    t[size_t('_')] = 1;
    t[0xEF] = 1;
    return t;
}
constexpr std::array<unsigned char, 256> kSpecial = makeSpecial();

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Always writes seven bytes: the four uppercase hex digits of the low 16 bits inside the markers.
// For example, carriage return 0x0D becomes "_x000D_".
void appendCodeEscape(std::string& out, unsigned code)
{
    static const char hex[] = "0123456789ABCDEF";
    const char buf[7] = {'_', 'x', hex[(code >> 12) & 15], hex[(code >> 8) & 15], hex[(code >> 4) & 15], hex[code & 15],
                         '_'};
    out.append(buf, 7);
}

} // namespace

// Bijective base 26, produced last letter first and then reversed. For 28, r is 1 ('B') and col
// becomes 1, then r is 0 ('A'), giving "AB". A zero or negative col appends nothing.
void AppendColumnLetters(std::string& out, int col)
{
    char buf[4];
    int n = 0;
    while (col > 0 && n < 4) {
        const int r = (col - 1) % 26;
        buf[n++] = char('A' + r);
        col = (col - 1) / 26;
    }
    while (n > 0)
        out += buf[--n];
}

void AppendInteger(std::string& out, long long value)
{
    // 24 bytes hold any long long in decimal, sign included.
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

void AppendReal(std::string& out, double value)
{
    char buf[32];
    // std::to_chars without a format gives the shortest text that reads back as the same double.
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

void AppendEscapedText(std::string& out, std::string_view s)
{
    const char* p = s.data();
    const char* end = p + s.size();
    const char* run = p;
    // run marks the first byte not yet copied; each special byte flushes the pending run before
    // its own output.
    while (p < end) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (!kSpecial[c]) {
            ++p;
            continue;
        }
        out.append(run, p);
        switch (c) {
        case '&':
            out += "&amp;";
            ++p;
            break;
        case '<':
            out += "&lt;";
            ++p;
            break;
        case '>':
            out += "&gt;";
            ++p;
            break;
        case '_':
            // A literal "_xHHHH_" would be read back as one escaped character: escape its '_'.
            if (end - p >= 7 && p[1] == 'x' && isHex(p[2]) && isHex(p[3]) && isHex(p[4]) && isHex(p[5]) && p[6] == '_')
                out += "_x005F_";
            else
                out += '_';
            ++p;
            break;
        // Only the sequences EF BF BE and EF BF BF are escaped. Any other 0xEF lead byte is
        // copied, and its continuation bytes follow as ordinary bytes.
        case 0xEF:
            // U+FFFE and U+FFFF are not XML characters.
            if (end - p >= 3 && static_cast<unsigned char>(p[1]) == 0xBF &&
                (static_cast<unsigned char>(p[2]) == 0xBE || static_cast<unsigned char>(p[2]) == 0xBF)) {
                appendCodeEscape(out, static_cast<unsigned char>(p[2]) == 0xBE ? 0xFFFE : 0xFFFF);
                p += 3;
            } else {
                out += char(c);
                ++p;
            }
            break;
        default: // controls and carriage return
            appendCodeEscape(out, c);
            ++p;
            break;
        }
        run = p;
    }
    out.append(run, end);
}

bool NeedsSpacePreserve(std::string_view s)
{
    if (s.empty())
        return false;
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    return space(s.front()) || space(s.back());
}

bool ParseCellReference(QStringView ref, int* row, int* col)
{
    qsizetype i = 0;
    int c = 0;
    // Only ASCII letters are taken, in either case. Capping the column at 16384 inside the loop
    // keeps a long run of letters from overflowing.
    while (i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 128) {
        c = c * 26 + (ref[i].toUpper().unicode() - u'A' + 1);
        if (c > 16384)
            return false;
        ++i;
    }
    // Both letters and digits are required, so "12" and "B" both fail.
    if (i == 0 || i == ref.size())
        return false;
    int r = 0;
    for (; i < ref.size(); ++i) {
        // The isDigit test combined with the upper bound admits only ASCII digits. Checking r
        // before multiplying keeps it well inside int.
        if (!ref[i].isDigit() || ref[i].unicode() > u'9' || r > 1048576)
            return false;
        r = r * 10 + (ref[i].unicode() - u'0');
    }
    // Row 0, as in "A0", is rejected here.
    if (r < 1 || r > 1048576)
        return false;
    *row = r;
    *col = c;
    return true;
}

} // namespace velka
