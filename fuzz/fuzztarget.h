#pragma once
// What every fuzz target shares: the entry point libFuzzer (or the corpus replay) calls, and the
// way a target reports a broken promise: a message and an abort, which both count as a fault.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace Fuzz {

inline std::string_view Bytes(const uint8_t* data, size_t size)
{
    return std::string_view(reinterpret_cast<const char*>(data), size);
}

// A promise of the code under test that the input broke.
[[noreturn]] inline void Broken(const std::string& what)
{
    std::fprintf(stderr, "fuzz: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

inline void Expect(bool holds, const std::string& what)
{
    if (!holds)
        Broken(what);
}

// What an input reached, for whoever tends a corpus: written only with MALVENT_FUZZ_NOTES set.
inline void Note(const std::string& what)
{
    static const bool noting = std::getenv("MALVENT_FUZZ_NOTES") != nullptr;
    if (noting)
        std::fprintf(stderr, "note: %s\n", what.c_str());
}

} // namespace Fuzz
