#pragma once
// Collects lines written from any thread (a log sink in a test) and answers questions about them.

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace TestSupport {

class LineCapture {
public:
    void Add(std::string line)
    {
        std::lock_guard<std::mutex> guard(_lock);
        _lines.push_back(std::move(line));
    }
    std::vector<std::string> Lines() const
    {
        std::lock_guard<std::mutex> guard(_lock);
        return _lines;
    }
    // Every line, each followed by a newline.
    std::string All() const
    {
        std::string all;
        for (const auto& line : Lines())
            all += line + "\n";
        return all;
    }
    std::size_t Count(std::string_view needle) const
    {
        const auto lines = Lines();
        return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(needle) != std::string::npos;
        }));
    }
    bool Has(std::string_view needle) const { return Count(needle) > 0; }
    // Index of the first line holding the needle, or -1.
    long IndexOf(std::string_view needle) const
    {
        const auto lines = Lines();
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find(needle) != std::string::npos)
                return static_cast<long>(i);
        return -1;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(_lock);
        _lines.clear();
    }

private:
    mutable std::mutex _lock;
    std::vector<std::string> _lines;
};

} // namespace TestSupport
