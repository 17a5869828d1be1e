#pragma once

#include "veyra/presets/presetstorage.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace Veyra {

// The preset storage of one simulated device: every preset is one file, storage path / type /
// group / name (an empty group or name is left out with its separator). Owned by the device's
// presets object; one caller at a time, under the model client's lock. A type, group or name that
// could leave the device's folder (".", "..", a separator, NUL, a drive or absolute prefix) is
// refused. Files are replaced through a temporary file, so a failed write keeps the old preset.
// File-system failures other than the ones each operation reports are thrown as
// std::filesystem::filesystem_error.
class xClientPreset : public IPresetStorage {
public:
    // Larger preset files are refused before they are read.
    static constexpr std::uintmax_t MaxPresetFileSize = 32u * 1024u * 1024u;
    // A listing stops with an error past this many entries.
    static constexpr std::size_t MaxListedEntries = 100000;

    xClientPreset() = default;
    // Writes what a first start still holds, into a new folder only (see WriteHeld).
    ~xClientPreset() override;
    xClientPreset(const xClientPreset&) = delete;
    xClientPreset& operator=(const xClientPreset&) = delete;

    bool load(const std::string& type, const std::string& group, const std::string& name, std::string& text) override;
    bool save(const std::string& type, const std::string& group, const std::string& name,
              const std::string& text) override;
    bool remove(const std::string& type, const std::string& group, const std::string& name) override;
    bool rename(const std::string& type, const std::string& group, const std::string& oldName,
                const std::string& newName) override;
    bool exists(const std::string& type, const std::string& group, const std::string& name) override;
    // Appends the entries of the folder, files and folders alike, whatever `folders` says.
    bool list(const std::string& type, const std::string& group, std::vector<std::string>& names,
              bool folders) override;
    // While the device's folder is not made yet (its first start), saves are held and then
    // written into a new folder beside it, under FirstStartFolderName, which is renamed to the
    // device's folder once every file is complete: the folder is whole at its name or not there.
    // The rename never replaces a folder that is there; what cannot go that way is saved file by
    // file, and a file that is there by then is kept. Any other call than save and exists during
    // the first start writes what is held first.
    // What a first start made is its type's defaults, made alike at every first start: its end
    // writes nothing, and the files stay held until the first save, removal or rename (which
    // writes them all, that save's text among them), WriteHeld, or the storage's end. Meanwhile
    // loads, looks and listings are answered from what is held, as long as nothing is at the
    // device's folder (one look each).
    bool beginFirstStart() override;
    bool endFirstStart() override;
    // Writes what is held now; false when a file could not be written (each failure logged).
    bool WriteHeld();
    // Forgets what is held unwritten: for a device whose folder goes with it.
    void DropHeld();
    // Whether files of a first start wait to be written.
    bool HoldsUnwritten() const { return holding || deferred; }
    // The hidden name a first start fills before its rename: no device GUID starts with a dot, and
    // one left by a stop part way is removed by the next first start of the folder.
    static std::string FirstStartFolderName(const std::string& folderName);
    // At most this many saves are held; later ones write what is held first.
    static constexpr std::size_t MaxHeldFiles = 64;
    // Always true.
    virtual bool SetStoragePath(const std::string& path);
    // What the device's maker found when it resolved the folder: the folder with its links
    // resolved, and the folder above it as looked at just before (device and inode).
    struct ResolvedFolder {
        std::string resolved;
        std::uint64_t parentDevice = 0;
        std::uint64_t parentInode = 0;
    };
    // The same, with what was found handed on, so that the folder is not resolved again. Taken
    // only for a folder that was no link (its resolved name is the path's own); always true.
    bool SetStoragePath(const std::string& path, const ResolvedFolder& found);
    const std::string& GetStoragePath() const { return storagePath; }

    // Whether a type, group or name may be a part of a preset path: one plain entry of a folder,
    // at most MaxNameLength bytes. What comes from a device is checked with it before it is kept.
    static constexpr std::size_t MaxNameLength = 255;
    static bool IsValidName(const std::string& part);

    // type [/ group] [/ name].
    std::string createPath(const std::string& type, const std::string& group, const std::string& name) const;

private:
    // What the looks of fullPath found of the path itself: nothing there (a folder on its way is
    // missing), or an entry that is no link, its type and size; and whether the folder that holds
    // it was seen as a folder (no link).
    struct Look {
        bool absent = false;
        bool above = false;
        bool entry = false;
        bool regular = false;
        bool folder = false;
        std::uintmax_t size = 0;
    };
    // The full path of (type, group, name) when every part is a plain name and the path stays
    // inside the storage path; otherwise an error line and false.
    bool fullPath(const std::string& type, const std::string& group, const std::string& name, std::string& path,
                  Look* look = nullptr) const;
    // Whether the path of these plain names is inside the storage by a few looks at the folders
    // (no resolving); false when it cannot tell that way.
    bool plainlyInside(std::initializer_list<const std::string*> parts, Look& look) const;
    // The same for a device folder that does not exist yet (a device's first start looks for its
    // presets before it writes one).
    bool notMadeYet(std::initializer_list<const std::string*> parts) const;
    // Whether the folder above the device's is still the one known (parentKnown), by one look.
    bool parentStillKnown() const;

    struct HeldFile {
        std::string type;
        std::string group;
        std::string name;
        std::string text;
        // Saved after the first start: written over a file there by then.
        bool replaces = false;
    };
    // Whether a call may be answered from the held files: after the first start, while nothing
    // is at the device's folder. Writes what is held when something is there by now.
    bool answeredFromHeld();
    // Whether a save's path may go to the held files, with the error logged when not.
    bool heldSavable(const std::string& type, const std::string& group, const std::string& name) const;
    // A held file, or null.
    const HeldFile* findHeld(const std::string& type, const std::string& group, const std::string& name) const;
    // Writes the held files; false when one of them was not written.
    bool writeHeld();
    // The held files in a new folder renamed into place; false, with nothing left of it, when
    // that cannot be done.
    bool writeNewFolder(const std::vector<HeldFile>& files);

    std::string storagePath;
    bool holding = false;
    // The first start ended with files held, not written yet.
    bool deferred = false;
    bool heldFailed = false;
    std::vector<HeldFile> held;
    // The storage path with its links resolved, made on first use (fullPath is const).
    mutable std::string resolvedStorage;
    // The folder the resolved path named when it was first found there (device and inode): while
    // the storage path still leads to it and nothing below it on a path is a link, the path is
    // inside without resolving it again.
    mutable bool rootKnown = false;
    mutable std::uint64_t rootDevice = 0;
    mutable std::uint64_t rootInode = 0;
    // The same for the folder above it, while the device's folder is not made yet.
    mutable bool parentKnown = false;
    mutable std::uint64_t parentDevice = 0;
    mutable std::uint64_t parentInode = 0;
    std::string separator = "/";
};

} // namespace Veyra
