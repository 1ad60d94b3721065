#pragma once
// A small stand-in for libFuzzer's driver: a bounded run of mutated inputs from a seed corpus
// with a fixed seed, so that the fuzz targets run in every test pass without clang. Built with
// VELKA_LIBFUZZER, the target file instead exports LLVMFuzzerTestOneInput for libFuzzer's own
// coverage-guided driver.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace velka::fuzz {

using Target = void (*)(const std::uint8_t* data, std::size_t size);

class Mutator {
public:
    Mutator(std::uint64_t seed, const std::vector<std::string>& seeds, const std::vector<std::string>& dictionary)
        : m_random(seed), m_seeds(seeds), m_dictionary(dictionary)
    {}

    std::string next()
    {
        // Mostly a fresh seed; sometimes the last input again, to walk further from the seeds.
        std::string input = (m_last.empty() || pick(4) != 0) ? m_seeds[pick(m_seeds.size())] : m_last;
        const std::size_t steps = 1 + pick(8);
        for (std::size_t i = 0; i < steps; ++i)
            mutate(input);
        if (input.size() > MaxSize)
            input.resize(MaxSize);
        m_last = input;
        return input;
    }

private:
    static constexpr std::size_t MaxSize = 64 * 1024;

    std::size_t pick(std::size_t bound) { return bound == 0 ? 0 : m_random() % bound; }

    void mutate(std::string& s)
    {
        static const char interesting[] = {'\0', '\x7f', '\xff', '\xc0', '\xed', '<', '>', '&', ';',
                                           '#',  '/',    '"',    '\'',   '[',    ']', ':', '+', '-',
                                           '.',  ',',    'T',    'Z',    '0',    '9', ' ', '\r'};
        const std::size_t position = pick(s.size() + 1);
        switch (pick(9)) {
        case 0: // flip a bit
            if (!s.empty())
                s[pick(s.size())] ^= static_cast<char>(1u << pick(8));
            break;
        case 1: // any byte
            if (!s.empty())
                s[pick(s.size())] = static_cast<char>(pick(256));
            break;
        case 2: // a byte that matters to the readers
            s.insert(position, 1, interesting[pick(sizeof interesting)]);
            break;
        case 3: // a token of the format
            if (!m_dictionary.empty())
                s.insert(position, m_dictionary[pick(m_dictionary.size())]);
            break;
        case 4: // erase a range
            if (!s.empty())
                s.erase(pick(s.size()), 1 + pick(16));
            break;
        case 5: // repeat a range
            if (!s.empty()) {
                const std::size_t from = pick(s.size());
                const std::string piece = s.substr(from, 1 + pick(32));
                for (std::size_t n = 1 + pick(4); n > 0; --n)
                    s.insert(pick(s.size() + 1), piece);
            }
            break;
        case 6: { // splice in a piece of another seed
            const std::string& other = m_seeds[pick(m_seeds.size())];
            if (!other.empty()) {
                const std::size_t from = pick(other.size());
                s.insert(position, other.substr(from, 1 + pick(other.size() - from)));
            }
            break;
        }
        case 7: // cut off the end
            s.resize(pick(s.size() + 1));
            break;
        default: // replace a digit by another digit
            for (std::size_t tries = 0; tries < 8 && !s.empty(); ++tries) {
                char& c = s[pick(s.size())];
                if (c >= '0' && c <= '9') {
                    c = static_cast<char>('0' + pick(10));
                    break;
                }
            }
            break;
        }
    }

    std::mt19937_64 m_random;
    const std::vector<std::string>& m_seeds;
    const std::vector<std::string>& m_dictionary;
    std::string m_last;
};

// Arguments: --runs N (default 200000), --seed S (default 1).
inline int Run(int argc, char** argv, const std::vector<std::string>& seeds, const std::vector<std::string>& dictionary,
               Target target)
{
    unsigned long long runs = 200000;
    unsigned long long seed = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::strtoull(argv[i + 1], nullptr, 10);
        else if (std::strcmp(argv[i], "--seed") == 0)
            seed = std::strtoull(argv[i + 1], nullptr, 10);
    }
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& input : seeds)
        target(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    Mutator mutator(seed, seeds, dictionary);
    for (unsigned long long i = 0; i < runs; ++i) {
        const std::string input = mutator.next();
        target(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%llu inputs (seed %llu) in %.1f s\n", runs, seed, seconds);
    return 0;
}

// Fails the run with the input that broke a property, so that it can be replayed.
[[noreturn]] inline void Fail(const char* what, const std::uint8_t* data, std::size_t size)
{
    std::fprintf(stderr, "property broken: %s\ninput (%zu bytes): ", what, size);
    for (std::size_t i = 0; i < size && i < 4096; ++i)
        std::fprintf(stderr, "\\x%02x", data[i]);
    std::fprintf(stderr, "\n");
    std::abort();
}

} // namespace velka::fuzz

#ifdef VELKA_LIBFUZZER
#define VELKA_FUZZ_MAIN(seeds, dictionary, target)                                                                     \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)                                  \
    {                                                                                                                  \
        target(data, size);                                                                                            \
        return 0;                                                                                                      \
    }
#else
#define VELKA_FUZZ_MAIN(seeds, dictionary, target)                                                                     \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        return velka::fuzz::Run(argc, argv, seeds(), dictionary(), target);                                            \
    }
#endif
