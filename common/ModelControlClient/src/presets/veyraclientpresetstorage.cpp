#include "presets/veyraclientpresetstorage.h"

#include "clientlog/clientlog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

namespace Veyra {

namespace {

// A part of a preset path must name one entry inside its folder.
bool isPlainName(const std::string& part)
{
    if (part == "." || part == "..")
        return false;
    for (char c : part)
        if (c == '/' || c == '\\' || c == '\0')
            return false;
    const bool drive = part.size() >= 2 && std::isalpha(static_cast<unsigned char>(part[0])) && part[1] == ':';
    return !drive;
}

// The root resolved (symbolic links followed); empty when it cannot be.
fs::path resolvedRoot(const fs::path& root)
{
    std::error_code error;
    fs::path base = fs::weakly_canonical(fs::absolute(root, error), error);
    return error ? fs::path() : base;
}

// Whether `inner` lies strictly below the resolved root `base`, once `inner` is resolved too.
bool isStrictlyInside(const fs::path& base, const fs::path& inner)
{
    if (base.empty())
        return false;
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(fs::absolute(inner, error), error);
    if (error)
        return false;
    auto b = base.begin();
    auto r = resolved.begin();
    for (; b != base.end(); ++b, ++r) {
        if (b->empty() && std::next(b) == base.end())
            break; // a trailing separator of the root
        if (r == resolved.end() || *b != *r)
            return false;
    }
    for (; r != resolved.end(); ++r)
        if (!r->empty())
            return true;
    return false;
}

// Plain descriptors rather than streams: a stream allocates and frees a buffer of its own per
// file, and a device's first start writes several.
class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor) : descriptor(descriptor) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor()
    {
        if (descriptor >= 0)
            ::close(descriptor);
    }
    void reset(int other)
    {
        if (descriptor >= 0)
            ::close(descriptor);
        descriptor = other;
    }
    explicit operator bool() const { return descriptor >= 0; }
    int get() const { return descriptor; }
    // Closes now; false when the close reports an error (a write not completed).
    bool close()
    {
        const int closing = descriptor;
        descriptor = -1;
        return ::close(closing) == 0;
    }

private:
    int descriptor;
};

// Fills `data` whole from the file; false on an error or a file shorter than `data`.
bool readWhole(int descriptor, std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t got = ::read(descriptor, data.data() + done, data.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// Writes all of `text` to the file opened and closes it; false unless it was opened, every byte
// was written and the close reported no error.
bool writeAndClose(FileDescriptor& file, const std::string& text)
{
    if (!file)
        return false;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = ::write(file.get(), text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += static_cast<std::size_t>(put);
    }
    return file.close();
}

// Writes `text` as the whole of a new or emptied file; false unless every byte was written and
// the file closed without an error.
bool writeWhole(const std::string& path, const std::string& text)
{
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    return writeAndClose(file, text);
}

// Writes `text` as a new file `name` in the folder; false unless every byte was written and the
// file closed without an error. Nothing there is followed or replaced.
bool writeNewAt(int folder, const std::string& name, const std::string& text)
{
    FileDescriptor file(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    return writeAndClose(file, text);
}

// A new folder `name` in the folder, opened; an invalid descriptor when it cannot be made.
int makeFolderAt(int folder, const std::string& name)
{
    if (::mkdirat(folder, name.c_str(), 0777) != 0)
        return -1;
    return ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The first part that is no plain name, or null.
const std::string* firstUnplain(std::initializer_list<const std::string*> parts)
{
    for (const std::string* part : parts)
        if (!isPlainName(*part))
            return part;
    return nullptr;
}

} // namespace

std::string xClientPreset::FirstStartFolderName(const std::string& folderName)
{
    return "." + folderName + ".new";
}

xClientPreset::~xClientPreset()
{
    if (!holding && !deferred)
        return;
    holding = false;
    deferred = false;
    const std::vector<HeldFile> files = std::move(held);
    held.clear();
    // Only into a new folder beside one still the device's: by now the storage root may be gone
    // or moved, and nothing is made again on the way to it.
    try {
        if (!files.empty() && !writeNewFolder(files))
            VCLIENT_ERROR("Presets of a first start not written [" + storagePath + "]");
    } catch (...) {
        // Nothing more can be done for them here.
    }
}

bool xClientPreset::WriteHeld()
{
    if (!holding && !deferred)
        return true;
    return writeHeld();
}

void xClientPreset::DropHeld()
{
    holding = false;
    deferred = false;
    held.clear();
}

bool xClientPreset::answeredFromHeld()
{
    if (!deferred)
        return false;
    struct stat entry {};
    if (::lstat(storagePath.c_str(), &entry) != 0 && errno == ENOENT)
        return true;
    // Something is at the device's folder by now: what is held joins it, and the call goes there.
    writeHeld();
    return false;
}

const xClientPreset::HeldFile* xClientPreset::findHeld(const std::string& type, const std::string& group,
                                                       const std::string& name) const
{
    for (const HeldFile& file : held)
        if (file.type == type && file.group == group && file.name == name)
            return &file;
    return nullptr;
}

bool xClientPreset::beginFirstStart()
{
    if (deferred)
        writeHeld();
    if (holding || storagePath.empty() || !fs::path(storagePath).has_filename())
        return false;
    struct stat entry {};
    if (::lstat(storagePath.c_str(), &entry) == 0 || errno != ENOENT)
        return false;
    if (resolvedStorage.empty())
        resolvedStorage = resolvedRoot(storagePath).string();
    // The folder above must still be the one the storage path was resolved in.
    static const std::string somePart = "-";
    if (resolvedStorage.empty() || !notMadeYet({&somePart}))
        return false;
    holding = true;
    heldFailed = false;
    held.clear();
    return true;
}

bool xClientPreset::endFirstStart()
{
    if (holding) {
        holding = false;
        deferred = !held.empty();
    }
    const bool ok = !heldFailed;
    heldFailed = false;
    return ok;
}

bool xClientPreset::writeHeld()
{
    holding = false;
    deferred = false;
    std::vector<HeldFile> files = std::move(held);
    held.clear();
    if (files.empty() || writeNewFolder(files))
        return true;
    // File by file as any save, keeping what is there by now (the device's folder made meanwhile).
    bool ok = true;
    for (const HeldFile& file : files) {
        if (!file.replaces && exists(file.type, file.group, file.name)) {
            VCLIENT_ERROR("Preset kept, made meanwhile [" + createPath(file.type, file.group, file.name) + "]");
            continue;
        }
        if (!save(file.type, file.group, file.name, file.text)) {
            ok = false;
            break;
        }
    }
    heldFailed = heldFailed || !ok;
    return ok;
}

bool xClientPreset::writeNewFolder(const std::vector<HeldFile>& files)
{
    static const std::string somePart = "-";
    if (!notMadeYet({&somePart}))
        return false;
    const fs::path folder(storagePath);
    const std::string parentPath = folder.parent_path().string();
    const std::string finalName = folder.filename().string();
    const std::string temporary = FirstStartFolderName(finalName);
    // Every step below goes through the folder above as opened here, checked to be the one known.
    FileDescriptor parent(::open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat above {};
    if (!parent || ::fstat(parent.get(), &above) != 0 || static_cast<std::uint64_t>(above.st_dev) != parentDevice ||
        static_cast<std::uint64_t>(above.st_ino) != parentInode)
        return false;
    FileDescriptor made(makeFolderAt(parent.get(), temporary));
    if (!made && errno == EEXIST) {
        // What a first start stopped part way left: never a device's folder, made afresh.
        std::error_code error;
        fs::remove_all(parentPath + separator + temporary, error);
        if (error)
            return false;
        made.reset(makeFolderAt(parent.get(), temporary));
    }
    if (!made)
        return false;
    const auto abandon = [&] {
        std::error_code ignored;
        fs::remove_all(parentPath + separator + temporary, ignored);
        return false;
    };
    // The type folders (and a scene's group folders), each made once, by its path in the folder.
    std::vector<std::pair<std::string, std::unique_ptr<FileDescriptor>>> folders;
    const auto folderAt = [&folders](int at, const std::string& path, const std::string& name) -> int {
        for (const auto& [known, descriptor] : folders)
            if (known == path)
                return descriptor->get();
        const int descriptor = makeFolderAt(at, name);
        if (descriptor >= 0)
            folders.emplace_back(path, std::make_unique<FileDescriptor>(descriptor));
        return descriptor;
    };
    for (const HeldFile& file : files) {
        int at = folderAt(made.get(), file.type, file.type);
        if (at >= 0 && !file.group.empty())
            at = folderAt(at, file.type + separator + file.group, file.group);
        if (at < 0 || !writeNewAt(at, file.name, file.text))
            return abandon();
    }
    struct stat madeEntry {};
    if (::fstat(made.get(), &madeEntry) != 0)
        return abandon();
    // Never over what is at the device's name by now, not even an empty folder.
    if (::renameat2(parent.get(), temporary.c_str(), parent.get(), finalName.c_str(), RENAME_NOREPLACE) != 0)
        return abandon();
    rootDevice = static_cast<std::uint64_t>(madeEntry.st_dev);
    rootInode = static_cast<std::uint64_t>(madeEntry.st_ino);
    rootKnown = true;
    return true;
}

bool xClientPreset::IsValidName(const std::string& part)
{
    return part.size() <= MaxNameLength && isPlainName(part);
}

std::string xClientPreset::createPath(const std::string& type, const std::string& group, const std::string& name) const
{
    std::string path = type;
    if (!group.empty())
        path += separator + group;
    if (!name.empty())
        path += separator + name;
    return path;
}

bool xClientPreset::SetStoragePath(const std::string& path)
{
    storagePath = path;
    resolvedStorage.clear();
    rootKnown = false;
    parentKnown = false;
    return true;
}

bool xClientPreset::SetStoragePath(const std::string& path, const ResolvedFolder& found)
{
    SetStoragePath(path);
    const fs::path folder(path);
    const fs::path resolved(found.resolved);
    if (found.resolved.empty() || folder.filename().empty() || resolved.filename() != folder.filename())
        return true;
    resolvedStorage = found.resolved;
    parentDevice = found.parentDevice;
    parentInode = found.parentInode;
    parentKnown = true;
    return true;
}

bool xClientPreset::parentStillKnown() const
{
    const std::string parent = fs::path(storagePath).parent_path().string();
    struct stat above {};
    return parentKnown && !parent.empty() && ::stat(parent.c_str(), &above) == 0 && S_ISDIR(above.st_mode) &&
           static_cast<std::uint64_t>(above.st_dev) == parentDevice &&
           static_cast<std::uint64_t>(above.st_ino) == parentInode;
}

bool xClientPreset::fullPath(const std::string& type, const std::string& group, const std::string& name,
                             std::string& path, Look* look) const
{
    if (storagePath.empty()) {
        VCLIENT_ERROR("No preset storage path set");
        return false;
    }
    for (const std::string* part : {&type, &group, &name}) {
        if (!isPlainName(*part)) {
            VCLIENT_ERROR("Invalid preset path element [" + *part + "]");
            return false;
        }
    }
    path = storagePath + separator + createPath(type, group, name);
    // The root is resolved once; a path inside it is resolved on every use. A link made later on
    // the root's way out gives a path that no longer matches the root: refused, never followed.
    if (resolvedStorage.empty())
        resolvedStorage = resolvedRoot(storagePath).string();
    Look found;
    if (plainlyInside({&type, &group, &name}, found)) {
        if (look)
            *look = found;
        return true;
    }
    if (!isStrictlyInside(resolvedStorage, path)) {
        VCLIENT_ERROR("Preset path outside the device storage [" + path + "]");
        return false;
    }
    return true;
}

bool xClientPreset::plainlyInside(std::initializer_list<const std::string*> parts, Look& look) const
{
    // The storage path must still lead to the folder it was resolved to. One look that does not
    // follow a link tells a folder not made from one that is; only a link is followed.
    struct stat root {};
    if (resolvedStorage.empty())
        return false;
    if (::lstat(storagePath.c_str(), &root) != 0) {
        look.absent = errno == ENOENT && notMadeYet(parts);
        return look.absent;
    }
    const bool link = S_ISLNK(root.st_mode);
    if (link && ::stat(storagePath.c_str(), &root) != 0)
        return false;
    if (!S_ISDIR(root.st_mode))
        return false;
    if (!rootKnown) {
        // The folder above is the one resolved and the device's is no link in it: the storage
        // path leads where it was resolved to without resolving it again.
        if ((link || !parentStillKnown()) && resolvedRoot(storagePath).string() != resolvedStorage)
            return false;
        rootDevice = static_cast<std::uint64_t>(root.st_dev);
        rootInode = static_cast<std::uint64_t>(root.st_ino);
        rootKnown = true;
    } else if (static_cast<std::uint64_t>(root.st_dev) != rootDevice ||
               static_cast<std::uint64_t>(root.st_ino) != rootInode) {
        return false;
    }
    // What holds the first part: the device's folder, seen as one.
    look.above = !link;
    // Plain names below it, none of them a link (what does not exist yet has nothing below it).
    std::string at = storagePath;
    bool named = false;
    std::size_t left = 0;
    for (const std::string* part : parts)
        left += part->empty() ? 0 : 1;
    for (const std::string* part : parts) {
        if (part->empty())
            continue;
        named = true;
        --left;
        at += separator + *part;
        // What holds this part: the last one seen, when it was a folder.
        look.above = look.entry ? look.folder : look.above;
        struct stat entry {};
        if (::lstat(at.c_str(), &entry) != 0) {
            // A missing folder on the way: what holds the path's own entry is missing too.
            look.above = look.above && left == 0;
            look.entry = false;
            look.absent = errno == ENOENT;
            return look.absent;
        }
        if (S_ISLNK(entry.st_mode))
            return false;
        // The last one is the path's own entry, no link: what a look that follows links finds.
        look.entry = true;
        look.regular = S_ISREG(entry.st_mode);
        look.folder = S_ISDIR(entry.st_mode);
        look.size = static_cast<std::uintmax_t>(entry.st_size);
    }
    return named;
}

bool xClientPreset::notMadeYet(std::initializer_list<const std::string*> parts) const
{
    // Nothing below a folder that does not exist: the path is inside while the folder above the
    // device's is still the one the storage path was resolved in and the device's is no link.
    const fs::path folder(storagePath);
    const std::string parent = folder.parent_path().string();
    struct stat above {};
    if (parent.empty() || ::stat(parent.c_str(), &above) != 0 || !S_ISDIR(above.st_mode))
        return false;
    if (!parentKnown) {
        const fs::path resolved(resolvedStorage);
        if (resolved.filename() != folder.filename() || resolvedRoot(parent) != resolved.parent_path())
            return false;
        parentDevice = static_cast<std::uint64_t>(above.st_dev);
        parentInode = static_cast<std::uint64_t>(above.st_ino);
        parentKnown = true;
    } else if (static_cast<std::uint64_t>(above.st_dev) != parentDevice ||
               static_cast<std::uint64_t>(above.st_ino) != parentInode) {
        return false;
    }
    // The caller's look found no entry of the device's folder, link or not.
    for (const std::string* part : parts)
        if (!part->empty())
            return true;
    return false;
}

bool xClientPreset::load(const std::string& type, const std::string& group, const std::string& name, std::string& text)
{
    if (holding) {
        writeHeld();
    } else if (answeredFromHeld()) {
        if (const std::string* bad = firstUnplain({&type, &group, &name})) {
            VCLIENT_ERROR("Invalid preset path element [" + *bad + "]");
            return false;
        }
        const HeldFile* file = findHeld(type, group, name);
        if (!file) {
            VCLIENT_ERROR("File Doesn't Exists : [" + storagePath + separator + createPath(type, group, name) + "]");
            return false;
        }
        text = file->text;
        return true;
    }
    std::string path;
    Look look;
    if (!fullPath(type, group, name, path, &look))
        return false;
    // One look gives what the file is and its size; the path's own checks may have given it.
    if (!look.absent && !look.entry) {
        struct stat found {};
        if (::stat(path.c_str(), &found) != 0) {
            if (errno != ENOENT && errno != ENOTDIR)
                throw fs::filesystem_error("Cannot look at the preset file", path,
                                           std::error_code(errno, std::generic_category()));
            look.absent = true;
        } else {
            look.regular = S_ISREG(found.st_mode);
            look.size = static_cast<std::uintmax_t>(found.st_size);
        }
    }
    if (look.absent) {
        VCLIENT_ERROR("File Doesn't Exists : [" + path + "]");
        return false;
    }
    if (!look.regular) {
        VCLIENT_ERROR("Open File failed [" + path + "]");
        return false;
    }
    const auto size = look.size;
    if (size > MaxPresetFileSize) {
        VCLIENT_ERROR("Preset file too large [" + path + "], Size=" + std::to_string(size));
        return false;
    }
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) {
        VCLIENT_ERROR("Open File failed [" + path + "]");
        return false;
    }
    std::string data(static_cast<std::size_t>(size), '\0');
    if (!readWhole(file.get(), data)) {
        VCLIENT_ERROR("Read File failed [" + path + "]");
        return false;
    }
    text = std::move(data);
    // The size, not the content: a device's presets are read each time one is made.
    VCLIENT_TRACE("Read File [" + path + "], " + std::to_string(size) + " bytes");
    return true;
}

bool xClientPreset::heldSavable(const std::string& type, const std::string& group, const std::string& name) const
{
    if (const std::string* bad = firstUnplain({&type, &group, &name})) {
        VCLIENT_ERROR("Invalid preset path element [" + *bad + "]");
        return false;
    }
    if (name.empty()) {
        VCLIENT_ERROR("Preset name missing [" + storagePath + separator + createPath(type, group, name) + "]");
        return false;
    }
    return true;
}

bool xClientPreset::save(const std::string& type, const std::string& group, const std::string& name,
                         const std::string& text)
{
    if (holding) {
        if (!heldSavable(type, group, name))
            return false;
        for (HeldFile& file : held) {
            if (file.type == type && file.group == group && file.name == name) {
                file.text = text;
                return true;
            }
        }
        if (held.size() < MaxHeldFiles) {
            held.push_back(HeldFile{type, group, name, text});
            return true;
        }
        writeHeld();
    } else if (deferred) {
        // The first change after the first start: everything goes to disk now, this text with it.
        if (!heldSavable(type, group, name))
            return false;
        const HeldFile* known = findHeld(type, group, name);
        if (known || held.size() < MaxHeldFiles) {
            if (known) {
                HeldFile& file = held[static_cast<std::size_t>(known - held.data())];
                file.text = text;
                file.replaces = true;
            } else {
                held.push_back(HeldFile{type, group, name, text, true});
            }
            return writeHeld();
        }
        writeHeld();
    }
    std::string path;
    Look look;
    if (!fullPath(type, group, name, path, &look))
        return false;
    if (name.empty()) {
        VCLIENT_ERROR("Preset name missing [" + path + "]");
        return false;
    }
    std::string directory = storagePath + separator + type;
    if (!group.empty())
        directory += separator + group;
    std::error_code error;
    // The path's looks saw the folder (no link) or its absence on the way to it.
    const bool there = look.above || (!look.absent && fs::is_directory(directory, error));
    if (!there) {
        fs::create_directories(directory, error);
        if (error || !fs::is_directory(directory)) {
            VCLIENT_ERROR("Create Directory failed [" + directory + "]");
            return false;
        }
    }
    const std::string file = directory + separator + name;
    // The old preset stays until the new one is complete.
    const std::string temporary = directory + separator + "." + name + ".tmp";
    if (!writeWhole(temporary, text)) {
        fs::remove(temporary, error);
        VCLIENT_ERROR("Write File failed [" + file + "]");
        return false;
    }
    fs::rename(temporary, file, error);
    if (error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        VCLIENT_ERROR("Write File failed [" + file + "], Reason=" + error.message());
        return false;
    }
    return true;
}

bool xClientPreset::remove(const std::string& type, const std::string& group, const std::string& name)
{
    if (holding || deferred)
        writeHeld();
    VCLIENT_SCOPE("DeleteFile");
    std::string path;
    Look look;
    if (!fullPath(type, group, name, path, &look) || look.absent)
        return false;
    if (!(look.entry ? look.regular : fs::is_regular_file(path)))
        return false;
    return fs::remove(path);
}

bool xClientPreset::rename(const std::string& type, const std::string& group, const std::string& oldName,
                           const std::string& newName)
{
    if (holding || deferred)
        writeHeld();
    VCLIENT_SCOPE("RenameFile");
    std::string from;
    std::string to;
    if (!fullPath(type, group, oldName, from) || !fullPath(type, group, newName, to))
        return false;
    if (!fs::exists(from)) {
        VCLIENT_ERROR("Rename File:: File does not exist [" + from + "]");
        return false;
    }
    fs::rename(from, to);
    return true;
}

bool xClientPreset::exists(const std::string& type, const std::string& group, const std::string& name)
{
    if (holding || answeredFromHeld()) {
        // Nothing but what is held: the folder was not there when the holding began, nor since.
        if (const std::string* bad = firstUnplain({&type, &group, &name})) {
            VCLIENT_ERROR("Invalid preset path element [" + *bad + "]");
            return false;
        }
        // The path names a file, or a folder (its name, or its group and name, left out) that
        // holds one.
        for (const HeldFile& file : held) {
            if (file.type != type)
                continue;
            if (name.empty() ? group.empty() || file.group == group : file.group == group && file.name == name)
                return true;
        }
        return false;
    }
    std::string path;
    Look look;
    if (!fullPath(type, group, name, path, &look) || look.absent)
        return false;
    return look.entry || fs::exists(path);
}

bool xClientPreset::list(const std::string& type, const std::string& group, std::vector<std::string>& names,
                         bool /*folders*/)
{
    if (holding) {
        writeHeld();
    } else if (answeredFromHeld()) {
        if (const std::string* bad = firstUnplain({&type, &group})) {
            VCLIENT_ERROR("Invalid preset path element [" + *bad + "]");
            return false;
        }
        // The entries the folder would hold: the files of its own, the group folders of a type.
        const std::size_t first = names.size();
        for (const HeldFile& file : held) {
            if (file.type != type || (!group.empty() && file.group != group))
                continue;
            const std::string& entry = group.empty() && !file.group.empty() ? file.group : file.name;
            if (std::find(names.begin() + static_cast<std::ptrdiff_t>(first), names.end(), entry) == names.end())
                names.push_back(entry);
        }
        return true;
    }
    std::string directory;
    Look look;
    if (!fullPath(type, group, "", directory, &look))
        return false;
    if (look.absent || !(look.entry ? look.folder : fs::is_directory(directory)))
        return true;
    std::size_t count = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        if (++count > MaxListedEntries) {
            VCLIENT_ERROR("Too many entries in [" + directory + "]");
            return false;
        }
        names.push_back(entry.path().filename().string());
    }
    VCLIENT_TRACE("Listed [" + directory + "], " + std::to_string(count) + " entries");
    return true;
}

} // namespace Veyra
