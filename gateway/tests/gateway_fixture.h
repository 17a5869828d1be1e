#pragma once
// What the gateway's tests share: a real storage tree of the protocol library filled with settings,
// and the gateway log captured line by line.

#include "abslog.h"
#include "configmanager.h"

#include "qlink/storage/jsonmodel.h"
#include "qlink/storage/storagemodel.h"
#include "testsupport/tempfolder.h"

#include <json/json.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace GatewayTest {

// A storage model over the library's JSON document holding each key as a text parameter.
inline std::shared_ptr<StorageModel> MakeTree(const std::map<std::string, std::string>& values)
{
    Json::Value root(Json::objectValue);
    for (const auto& [path, text] : values) {
        Json::Value* node = &root;
        std::stringstream parts(path);
        std::string part;
        while (std::getline(parts, part, '/'))
            if (!part.empty())
                node = &(*node)[part];
        (*node)[".type"] = "string";
        (*node)[".value"] = text;
    }
    Json::StreamWriterBuilder writer;
    auto model = std::make_shared<Quenta::JsonModel>(Json::writeString(writer, root));
    return std::make_shared<StorageModel>(std::shared_ptr<Quenta::IStorage>(model));
}

// The log's console lines: written by whichever thread logs (under the log's own record lock) and
// read or cleared by the test, all under one lock of its own.
class ConsoleCapture : public std::ostream {
public:
    ConsoleCapture() : std::ostream(&_buffer) {}
    std::string str() const { return _buffer.Text(); }
    void str(const std::string& text) { _buffer.Replace(text); }

private:
    class Buffer : public std::streambuf {
    public:
        std::string Text() const
        {
            std::lock_guard<std::mutex> guard(_lock);
            return _text;
        }
        void Replace(const std::string& text)
        {
            std::lock_guard<std::mutex> guard(_lock);
            _text = text;
        }

    protected:
        int_type overflow(int_type c) override
        {
            if (traits_type::eq_int_type(c, traits_type::eof()))
                return traits_type::not_eof(c);
            std::lock_guard<std::mutex> guard(_lock);
            _text.push_back(traits_type::to_char_type(c));
            return c;
        }
        std::streamsize xsputn(const char* bytes, std::streamsize count) override
        {
            std::lock_guard<std::mutex> guard(_lock);
            _text.append(bytes, static_cast<std::size_t>(count));
            return count;
        }

    private:
        mutable std::mutex _lock;
        std::string _text;
    };
    Buffer _buffer;
};

// One line of the gateway log, split into its level word and its record text.
struct LogLine {
    std::string stamp;
    std::string level;
    std::string text;
};

// Each test starts from a fresh writer (level 5, console into a buffer) and no storage, in a
// working folder of its own; it leaves the singletons as it found them.
class GatewayFixture : public TestSupport::WorkingFolderTest {
protected:
    void SetUp() override
    {
        TestSupport::WorkingFolderTest::SetUp();
        Writer().Reset();
        Writer().SetConsoleStream(&console);
        Writer().SetLevel(DEBUG);
        ConfigManager::GetInstance()->DeInit();
    }
    void TearDown() override
    {
        ConfigManager::GetInstance()->DeInit();
        Writer().Reset();
        TestSupport::WorkingFolderTest::TearDown();
    }

    static WriteToAbsLog& Writer() { return *WriteToAbsLog::GetInstance(); }
    static ConfigManager& Config() { return *ConfigManager::GetInstance(); }

    void UseTree(const std::map<std::string, std::string>& values)
    {
        tree = MakeTree(values);
        Config().Init(tree.get());
    }

    // Record lines only (time stamp, level, text); the writer's own notes ("File :", …) are kept
    // as text with an empty level.
    std::vector<LogLine> Lines() const
    {
        std::vector<LogLine> lines;
        std::istringstream in(console.str());
        std::string line;
        while (std::getline(in, line)) {
            if (line.size() >= 33 && line[4] == '-' && line[19] == ':') {
                std::string level = line.substr(24, 8);
                level.erase(0, level.find_first_not_of(' '));
                lines.push_back({line.substr(0, 23), level, line.substr(33)});
            } else {
                lines.push_back({"", "", line});
            }
        }
        return lines;
    }
    // "LEVEL text" of every record, in order.
    std::vector<std::string> Records() const
    {
        std::vector<std::string> records;
        for (const auto& line : Lines())
            if (!line.level.empty())
                records.push_back(line.level + " " + line.text);
        return records;
    }
    bool Logged(const std::string& record) const
    {
        for (const auto& line : Records())
            if (line == record)
                return true;
        return false;
    }
    bool Mentions(const std::string& text) const { return console.str().find(text) != std::string::npos; }

    ConsoleCapture console;
    std::shared_ptr<StorageModel> tree;
};

} // namespace GatewayTest
