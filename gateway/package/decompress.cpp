/*
 * Open checks every name before TakeAll writes, and its failure skips the extraction.
 */
#include "package/decompress.h"

#include "package/packagearchive.h"

bool DeCompress(const std::string& archivePath, const std::string& destination)
{
    PackageArchive archive;
    return archive.Open(archivePath) && archive.TakeAll(destination);
}
