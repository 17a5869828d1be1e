#pragma once
// Test support for the storage tests: a temporary working folder and a recording subscriber.

#include "services/subscription_service.h"

#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qlinktest {

// Makes a fresh folder and works in it for the lifetime of the object (the event file is
// relative to the working folder).
class TempWorkDir {
public:
    TempWorkDir() : _previous(std::filesystem::current_path()) { std::filesystem::current_path(_folder.Path()); }
    ~TempWorkDir() { std::filesystem::current_path(_previous); }
    const std::filesystem::path& Path() const { return _folder.Path(); }

    void Write(const std::string& name, const std::string& content) const
    {
        std::filesystem::create_directories((Path() / name).parent_path());
        TestSupport::WriteFile(Path() / name, content);
    }
    std::string Read(const std::string& name) const { return TestSupport::ReadFile(Path() / name); }
    bool Exists(const std::string& name) const { return std::filesystem::exists(Path() / name); }

private:
    TestSupport::TempFolder _folder{"qlink-storage"};
    std::filesystem::path _previous;
};

// Records every change report a storage makes (a service without driver or storage otherwise).
class RecordingSubscriber : public Quenta::SubscriptionService {
public:
    RecordingSubscriber() : SubscriptionService(nullptr, nullptr) {}
    using SubscriptionService::ValueChanged;

    struct Call {
        std::string path, format, value, type;
        bool flag = false;
        bool withType = false;
        std::weak_ptr<Quenta::IStorage> source;
    };

    void ValueChanged(const char* path, const char* format, const char* value, const char* type, bool flag,
                      std::weak_ptr<Quenta::IStorage> source) override
    {
        calls.push_back({path, format, value, type, flag, true, std::move(source)});
    }
    void ValueChanged(const char* path, const char* format, const char* value, bool flag,
                      std::weak_ptr<Quenta::IStorage> source) override
    {
        calls.push_back({path, format, value, "", flag, false, std::move(source)});
    }

    std::vector<Call> calls;
};

} // namespace qlinktest
