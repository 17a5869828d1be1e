#pragma once
// What the gateway's benchmarks share: a temporary folder removed with its content, a stream
// that swallows the log's console copy, and the untimed end of a round.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <streambuf>
#include <string>
#include <system_error>

#include <stdlib.h>

namespace GatewayBench {

// Ends a round: its clean-up runs with the timer paused; a failed round reports its error and
// tells the loop to stop (the library refuses to resume the timer after an error).
template <class Cleanup>
bool EndRound(benchmark::State& state, bool whole, const char* error, Cleanup cleanup)
{
    state.PauseTiming();
    cleanup();
    if (!whole) {
        state.SkipWithError(error);
        return false;
    }
    state.ResumeTiming();
    return true;
}

class BenchFolder {
public:
    explicit BenchFolder(const std::string& prefix)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        _path = pattern;
    }
    ~BenchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(_path, ignored);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;
    const std::filesystem::path& Path() const { return _path; }

private:
    std::filesystem::path _path;
};

class NullStream : public std::ostream {
public:
    NullStream() : std::ostream(&_buffer) {}

private:
    class Buffer : public std::streambuf {
    protected:
        int overflow(int c) override { return c; }
        std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
    };
    Buffer _buffer;
};

} // namespace GatewayBench
