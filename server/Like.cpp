// SQLite's like() folds ASCII only and ICU is not linked here, so the case folding of the
// Cyrillic letters is done by hand on UTF-8, without allocation per row.
#include "Like.h"

#include <sqlite3.h>

#include <cstdint>
#include <vector>

namespace velka::server {

namespace {

// Decodes one UTF-8 sequence at p (< end) and advances p; a malformed byte reads as itself.
inline char32_t decode(const unsigned char*& p, const unsigned char* end)
{
    const unsigned char c = *p++;
    if (c < 0x80)
        return c;
    if ((c & 0xE0) == 0xC0 && p < end && (p[0] & 0xC0) == 0x80)
        return char32_t(c & 0x1F) << 6 | char32_t(*p++ & 0x3F);
    if ((c & 0xF0) == 0xE0 && end - p >= 2 && (p[0] & 0xC0) == 0x80 && (p[1] & 0xC0) == 0x80) {
        const char32_t v = char32_t(c & 0x0F) << 12 | char32_t(p[0] & 0x3F) << 6 | char32_t(p[1] & 0x3F);
        p += 2;
        return v;
    }
    if ((c & 0xF8) == 0xF0 && end - p >= 3 && (p[0] & 0xC0) == 0x80 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
        const char32_t v =
            char32_t(c & 0x07) << 18 | char32_t(p[0] & 0x3F) << 12 | char32_t(p[1] & 0x3F) << 6 | char32_t(p[2] & 0x3F);
        p += 3;
        return v;
    }
    return c;
}

// Folds to the capital: ASCII a-z, Cyrillic а-я (U+0430..044F) and ѐ-џ (U+0450..045F, ё among them).
inline char32_t fold(char32_t c)
{
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') ? c - 32 : c;
    if (c >= 0x430 && c <= 0x44F)
        return c - 0x20;
    if (c >= 0x450 && c <= 0x45F)
        return c - 0x50;
    return c;
}

// A pattern decoded and folded once per statement. Most searches are a plain prefix ("ИВАН%"),
// which is compared without backtracking.
struct CompiledPattern {
    enum Token : char32_t { AnyRun = 0xFFFFFFFF, AnyOne = 0xFFFFFFFE };
    std::vector<char32_t> tokens; // folded characters and the two wildcards
    bool prefixOnly = false;      // literal characters followed by one final AnyRun
    size_t literalCount = 0;
};

CompiledPattern compile(std::string_view pattern, char32_t escape)
{
    CompiledPattern out;
    auto* p = reinterpret_cast<const unsigned char*>(pattern.data());
    const auto* end = p + pattern.size();
    out.tokens.reserve(pattern.size());
    while (p < end) {
        char32_t c = decode(p, end);
        if (escape && c == escape && p < end) {
            out.tokens.push_back(fold(decode(p, end)));
            continue;
        }
        if (c == '%')
            out.tokens.push_back(CompiledPattern::AnyRun);
        else if (c == '_')
            out.tokens.push_back(CompiledPattern::AnyOne);
        else
            out.tokens.push_back(fold(c));
    }
    size_t literals = 0;
    while (literals < out.tokens.size() && out.tokens[literals] < CompiledPattern::AnyOne)
        ++literals;
    out.literalCount = literals;
    out.prefixOnly = literals + 1 == out.tokens.size() && out.tokens.back() == CompiledPattern::AnyRun;
    return out;
}

bool matchCompiled(const CompiledPattern& pat, std::string_view text)
{
    auto* t = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = t + text.size();
    const char32_t* tok = pat.tokens.data();
    const char32_t* tokEnd = tok + pat.tokens.size();

    if (pat.prefixOnly) {
        for (const char32_t* lit = tok; lit < tokEnd - 1; ++lit) {
            if (t >= end)
                return false;
            // ASCII fast path: most bytes of a prefix compare without decoding.
            const char32_t c = *t < 0x80 ? fold(*t++) : fold(decode(t, end));
            if (c != *lit)
                return false;
        }
        return true;
    }

    // Greedy matching with one backtrack point, the classic wildcard algorithm: on a mismatch the
    // last "%" takes one more character.
    const char32_t* starTok = nullptr;
    const unsigned char* starText = nullptr;
    while (true) {
        if (tok < tokEnd && *tok == CompiledPattern::AnyRun) {
            while (tok < tokEnd && *tok == CompiledPattern::AnyRun)
                ++tok;
            if (tok == tokEnd)
                return true;
            starTok = tok;
            starText = t;
            continue;
        }
        if (t >= end)
            return tok == tokEnd;
        const char32_t c = fold(decode(t, end));
        if (tok < tokEnd && (*tok == CompiledPattern::AnyOne || *tok == c)) {
            ++tok;
            continue;
        }
        if (!starTok)
            return false;
        // Retry after the last "%" with one more character swallowed by it.
        t = starText;
        decode(t, end);
        starText = t;
        tok = starTok;
    }
}

void freePattern(void* p)
{
    delete static_cast<CompiledPattern*>(p);
}

void likeFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    const auto* pat = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int patBytes = sqlite3_value_bytes(argv[0]);
    const auto* txt = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    const int txtBytes = sqlite3_value_bytes(argv[1]);
    if (!pat || !txt)
        return; // NULL in, NULL out
    if (patBytes > sqlite3_limit(sqlite3_context_db_handle(ctx), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1)) {
        sqlite3_result_error(ctx, "LIKE or GLOB pattern too complex", -1);
        return;
    }
    char32_t escape = 0;
    if (argc == 3) {
        const auto* e = sqlite3_value_text(argv[2]);
        if (!e)
            return;
        const auto* eEnd = e + sqlite3_value_bytes(argv[2]);
        const unsigned char* ep = e;
        escape = ep < eEnd ? decode(ep, eEnd) : 0;
        if (ep != eEnd || escape == 0) {
            sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
            return;
        }
    }
    // The pattern is usually a constant of the statement: compile it once and keep it with it.
    auto* compiled = static_cast<CompiledPattern*>(sqlite3_get_auxdata(ctx, 0));
    if (!compiled || argc == 3) {
        auto* fresh = new CompiledPattern(compile(std::string_view(pat, size_t(patBytes)), escape));
        if (argc == 3) {
            const bool result = matchCompiled(*fresh, std::string_view(txt, size_t(txtBytes)));
            delete fresh;
            sqlite3_result_int(ctx, result);
            return;
        }
        sqlite3_set_auxdata(ctx, 0, fresh, freePattern);
        compiled = static_cast<CompiledPattern*>(sqlite3_get_auxdata(ctx, 0));
        if (!compiled) {
            // SQLite dropped it (the pattern is not a constant): match with a fresh copy.
            CompiledPattern once = compile(std::string_view(pat, size_t(patBytes)), escape);
            sqlite3_result_int(ctx, matchCompiled(once, std::string_view(txt, size_t(txtBytes))));
            return;
        }
    }
    sqlite3_result_int(ctx, matchCompiled(*compiled, std::string_view(txt, size_t(txtBytes))));
}

} // namespace

bool LikeMatch(std::string_view pattern, std::string_view text, char32_t escape)
{
    return matchCompiled(compile(pattern, escape), text);
}

bool RegisterLike(sqlite3* db)
{
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    return sqlite3_create_function_v2(db, "like", 2, flags, nullptr, likeFunction, nullptr, nullptr, nullptr) ==
               SQLITE_OK &&
           sqlite3_create_function_v2(db, "like", 3, flags, nullptr, likeFunction, nullptr, nullptr, nullptr) ==
               SQLITE_OK;
}

} // namespace velka::server
