/*
 * Makes, enters and removes temporary folders for tests, and reads or writes whole files as raw
 * bytes. The working-folder fixture borrows the path of the folder its base class owns.
 */
#include "testsupport/tempfolder.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace TestSupport {

TempFolder::TempFolder(const std::string& prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the X's inside the string itself, so the final name exists only after this
    // call.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder from " + pattern);
    _path = pattern;
}

TempFolder::~TempFolder()
{
    // The error code overload keeps a failed removal from throwing out of a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(_path, ignored);
}

void WorkingFolderTest::SetUp()
{
    _previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
}

void WorkingFolderTest::TearDown()
{
    // Runs before the fixture is destroyed, so the process has left the folder by the time it is
    // removed.
    std::filesystem::current_path(_previous);
}

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing here brings a late write error into the result; a file that did not open gives
    // false too.
    return static_cast<bool>(out.flush());
}

} // namespace TestSupport
