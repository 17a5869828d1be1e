#pragma once

#include "runtime/datablock.h"

#include <fstream>
#include <memory>
#include <optional>
#include <string>

namespace Veyra {

class FileDataBlockProvider;

// One file of a FileDataBlockProvider, opened for reading or for writing; a written block
// replaces its file when it is closed without a failure. Owned by whoever opened it.
class FileDataBlock : public DataBlock {
public:
    FileDataBlock(FileDataBlockProvider* provider, std::string name, std::string path, bool writable);
    ~FileDataBlock() override;

    std::uint32_t size() override;
    std::uint32_t read(char* buffer, std::uint32_t length) override;
    bool good() override;
    void write(const char* data, std::uint32_t length) override;
    void flush() override;
    bool isWritable() override { return writable; }
    bool hasFailed() const override { return failed; }

private:
    FileDataBlockProvider* provider;
    std::string name;
    std::string path;
    std::string tempPath; // where a written block goes until it replaces its file
    std::unique_ptr<std::fstream> file;
    bool writable;
    bool failed = false;
};

// Blocks as files under a root folder; a name is a relative path with "/" between parts.
// Names that could leave the root are treated as names that do not exist. One thread at a time.
class FileDataBlockProvider : public DataBlockProvider {
public:
    // Creates the root and every missing folder above it; VeyraException "Creation of folder
    // failed" when that is not possible.
    explicit FileDataBlockProvider(std::string root);

    DataBlock* createDataBlock(const std::string& name) override;
    DataBlock* openDataBlock(const std::string& name) override;
    void deleteDataBlock(const std::string& name) override;
    void renameDataBlock(const std::string& from, const std::string& to) override;
    bool hasDataBlock(const std::string& name) override;
    bool listDataBlocks(std::list<DataBlockInfo>& out, const std::string& path) override;
    void sync() override {}
    bool createFolder(const std::string& path) override;
    bool removeFolder(const std::string& path) override;

    const std::string& getRoot() const { return root; }

    // The file path of a name under the root, or nothing for a name that could escape it:
    // absolute, a drive letter, a "." or ".." part, a backslash inside a part, or a NUL.
    std::optional<std::string> resolve(const std::string& name) const;

private:
    std::string root;
};

} // namespace Veyra
