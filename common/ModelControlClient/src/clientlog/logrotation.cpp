#include "clientlog/logrotation.h"

#include "clientlog/clientlog.h"

#include <filesystem>
#include <system_error>

namespace Veyra::ClientLog {

bool ShiftLogFiles(const std::string& path, int count, std::string& error)
{
    namespace fs = std::filesystem;
    const auto fail = [&error](const char* operation, const std::string& paths, const std::error_code& code) {
        error = std::string(operation) + " failed for " + paths + ": " + code.message();
        return false;
    };
    for (int c = count; c >= 2; --c) {
        const std::string older = path + "." + std::to_string(c);
        const std::string newer = c == 2 ? path : path + "." + std::to_string(c - 1);
        std::error_code code;
        if (fs::exists(older, code)) {
            if (!fs::remove(older, code) && code)
                return fail("remove", older, code);
        } else if (code) {
            return fail("exists", older, code);
        }
        if (fs::exists(newer, code)) {
            fs::rename(newer, older, code);
            if (code)
                return fail("rename", newer + " -> " + older, code);
        } else if (code) {
            return fail("exists", newer, code);
        }
    }
    return true;
}

bool RotateLogFiles(const std::string& path, int count)
{
    std::string error;
    if (!ShiftLogFiles(path, count, error)) {
        VCLIENT_ERROR("RotateLogFiles: " + error);
        return false;
    }
    if (!AddFile(path, true, Verbosity::Max, count)) {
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
