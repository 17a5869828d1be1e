#include "clientlog/logrotation.h"

#include "clientlog/clientlog.h"

#include <filesystem>
#include <system_error>

namespace Veyra::ClientLog {

namespace {

bool fail(const char* operation, const std::string& paths, const std::error_code& error)
{
    VCLIENT_ERROR(std::string("RotateLogFiles: ") + operation + " failed for " + paths + ": " + error.message());
    return false;
}

} // namespace

bool RotateLogFiles(const std::string& path, int count)
{
    namespace fs = std::filesystem;
    for (int c = count; c >= 2; --c) {
        const std::string older = path + "." + std::to_string(c);
        const std::string newer = c == 2 ? path : path + "." + std::to_string(c - 1);
        std::error_code error;
        if (fs::exists(older, error)) {
            if (!fs::remove(older, error) && error)
                return fail("remove", older, error);
        } else if (error) {
            return fail("exists", older, error);
        }
        if (fs::exists(newer, error)) {
            fs::rename(newer, older, error);
            if (error)
                return fail("rename", newer + " -> " + older, error);
        } else if (error) {
            return fail("exists", newer, error);
        }
    }
    if (!AddFile(path, true, Verbosity::Max)) {
        VCLIENT_ERROR("RotateLogFiles: cannot open " + path);
        return false;
    }
    return true;
}

bool SwitchFileSink(const std::string& currentPath, const std::string& newPath, int count)
{
    if (!RotateLogFiles(newPath, count))
        return false;
    if (currentPath != newPath)
        RemoveSink(currentPath);
    return true;
}

} // namespace Veyra::ClientLog
