#include "clientlog/logrotation.h"

#include "clientlog/clientlog.h"

#include "logfiles/filesink.h"

namespace Veyra::ClientLog {

bool ShiftLogFiles(const std::string& path, int count, std::string& error)
{
    return LogFiles::FileSink::ShiftNumbered(path, count, error);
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
