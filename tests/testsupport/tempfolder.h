#pragma once
// Temporary folders for tests: made fresh, removed with everything in them.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace TestSupport {

// A new empty folder under the system's temporary folder, removed on destruction.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "malvent-test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return _path; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return _path / name; }

private:
    std::filesystem::path _path;
};

// A fixture whose test owns a fresh temporary folder (`folder`).
class TempFolderTest : public ::testing::Test {
protected:
    TempFolder temp;
    const std::filesystem::path& folder = temp.Path();
};

// A fixture that also makes the temporary folder the working folder for the test, so relative
// paths the code under test writes ("./storage/...") land there; the previous one is restored.
class WorkingFolderTest : public TempFolderTest {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    std::filesystem::path _previous;
};

// Reads a whole file as bytes; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);
// Writes bytes to a file, replacing it; false on failure.
bool WriteFile(const std::filesystem::path& path, const std::string& bytes);

} // namespace TestSupport
