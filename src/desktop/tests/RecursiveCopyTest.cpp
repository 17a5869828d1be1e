// The recursive folder copy and delete with which start-up lays resource folders out in the data
// folder.

#include "apptest.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace AppTest;

namespace {

// Masked to the permission bits, which include set-user-id, set-group-id and sticky, so two files
// can be compared by their whole mode. A link gives the rights of its target.
fs::perms Permissions(const fs::path& path)
{
    return fs::status(path).permissions() & fs::perms::mask;
}

// Replaces the whole mode instead of taking bits away: whatever the file had before, it ends as
// 0444. It is meant for files, since a folder would lose its search right too.
void MakeReadOnly(const fs::path& path)
{
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

// Each test works below the fixture's folder and checks the result through std::filesystem,
// independently of the code under test.
class RecursiveCopy : public TestSupport::TempFolderTest {
protected:
    // source/: top.txt, .hidden, sub/inner.txt, sub/deeper/deep.txt, .hiddenfolder/x.txt
    fs::path MakeSource()
    {
        const fs::path source = folder / "source";
        fs::create_directories(source / "sub" / "deeper");
        fs::create_directories(source / ".hiddenfolder");
        // EXPECT and not ASSERT in this helper: a fatal assertion returns without a value, which a
        // function returning a path cannot do.
        EXPECT_TRUE(TestSupport::WriteFile(source / "top.txt", "top"));
        EXPECT_TRUE(TestSupport::WriteFile(source / ".hidden", "hidden"));
        EXPECT_TRUE(TestSupport::WriteFile(source / "sub" / "inner.txt", "inner"));
        EXPECT_TRUE(TestSupport::WriteFile(source / "sub" / "deeper" / "deep.txt", "deep"));
        EXPECT_TRUE(TestSupport::WriteFile(source / ".hiddenfolder" / "x.txt", "x"));
        return source;
    }
};

TEST_F(RecursiveCopy, CopiesFilesAndFoldersButNoHiddenOnes)
{
    const fs::path source = MakeSource();
    // Neither "new" nor "destination" exists yet, so the copy also has to create the missing
    // parent.
    const fs::path destination = folder / "new" / "destination";
    Application::copyRecursively(Q(source), Q(destination), false);
    EXPECT_EQ(TestSupport::ReadFile(destination / "top.txt"), "top");
    EXPECT_EQ(TestSupport::ReadFile(destination / "sub" / "inner.txt"), "inner");
    EXPECT_EQ(TestSupport::ReadFile(destination / "sub" / "deeper" / "deep.txt"), "deep");
    // A hidden folder is left out as a whole: x.txt has a plain name, but it lies below
    // .hiddenfolder.
    EXPECT_FALSE(fs::exists(destination / ".hidden"));
    EXPECT_FALSE(fs::exists(destination / ".hiddenfolder"));
}

TEST_F(RecursiveCopy, ACopyHasTheSourcesBytesAndRightsAndNothingBesideThem)
{
    const fs::path source = folder / "source";
    fs::create_directories(source);
    std::string large;
    // Builds at least 307200 bytes of text that does not repeat in step with a block size: "0",
    // NUL, "1 2 3 4 5 6 7", NUL, "8 " and so on. The NUL is made with a count because appending
    // the literal "\0" would add nothing.
    for (int i = 0; large.size() < 300 * 1024; ++i)
        large += std::to_string(i) + (i % 7 == 0 ? std::string(1, '\0') : std::string(" "));
    ASSERT_TRUE(TestSupport::WriteFile(source / "large.bin", large)); // several blocks, NULs inside
    // An empty file has no block to write, yet its copy must still be created.
    ASSERT_TRUE(TestSupport::WriteFile(source / "empty.txt", ""));
    ASSERT_TRUE(TestSupport::WriteFile(source / "private.txt", "private"));
    ASSERT_TRUE(TestSupport::WriteFile(source / "readonly.txt", "read only"));
    // Mode 0640 differs from the usual 0644 of a new file, so a copy that only took the default
    // rights would show.
    fs::permissions(source / "private.txt", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    MakeReadOnly(source / "readonly.txt");

    const fs::path destination = folder / "destination";
    Application::copyRecursively(Q(source), Q(destination), true);
    std::vector<std::string> copied;
    for (const auto& entry : fs::directory_iterator(destination))
        copied.push_back(entry.path().filename().string());
    // A directory iterator has no defined order, so the names are sorted before they are compared
    // with the list.
    std::sort(copied.begin(), copied.end());
    // The exact list, not just a check that four names exist: a temporary file left beside the
    // copies would fail here.
    EXPECT_EQ(copied, (std::vector<std::string>{"empty.txt", "large.bin", "private.txt", "readonly.txt"}));
    for (const std::string& name : copied) {
        EXPECT_EQ(TestSupport::ReadFile(destination / name), TestSupport::ReadFile(source / name)) << name;
        EXPECT_EQ(Permissions(destination / name), Permissions(source / name)) << name;
    }
    // Measured against the string in memory. The comparison above reads both files the same way
    // and would not notice if both came out equally short.
    EXPECT_EQ(TestSupport::ReadFile(destination / "large.bin").size(), large.size());

    // Again over the read-only copies: replaced, still nothing beside them.
    ASSERT_TRUE(TestSupport::WriteFile(source / "empty.txt", "now with text"));
    // The first pass copied the rights as well, so readonly.txt in the destination is 0444 now and
    // cannot simply be opened for writing by an ordinary user.
    Application::copyRecursively(Q(source), Q(destination), true);
    EXPECT_EQ(TestSupport::ReadFile(destination / "empty.txt"), "now with text");
    // The iterator reports hidden entries too and skips only "." and "..", so a leftover under a
    // dotted name would raise the count above four.
    EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(destination), fs::directory_iterator())),
              copied.size());
}

TEST_F(RecursiveCopy, AReadOnlyCopyFromTheResourcesIsReplacedByAnOverwritingCopy)
{
    const fs::path destination = folder / "manual";
    // The ":/" prefix names files built into the program through Qt's resource system.
    // std::filesystem cannot read those, which is why the expected texts are written out here.
    Application::copyRecursively(":/MalventUserManual", Q(destination), true);
    ASSERT_EQ(TestSupport::ReadFile(destination / "images" / "chapter.txt"), "chapter one\n");
    // What the user changed, then left read-only.
    fs::permissions(destination / "index.html", fs::perms::owner_write, fs::perm_options::add);
    // Needs the owner's write right added just above; without it an ordinary user could not change
    // the read-only copy.
    ASSERT_TRUE(TestSupport::WriteFile(destination / "index.html", "changed"));
    MakeReadOnly(destination / "index.html");

    // The existing file now differs from the resource in its text and is read-only, so both
    // obstacles to replacing it are met at once.
    Application::copyRecursively(":/MalventUserManual", Q(destination), true);
    EXPECT_EQ(TestSupport::ReadFile(destination / "index.html"), "<!DOCTYPE html>\n<title>Manual</title>\n");
    EXPECT_TRUE(fs::exists(destination / "images" / "logo.svg"));
}

TEST_F(RecursiveCopy, WithOverwriteOffOnlyMissingFilesAreCopied)
{
    const fs::path destination = folder / "manual";
    fs::create_directories(destination / "images");
    ASSERT_TRUE(TestSupport::WriteFile(destination / "index.html", "mine"));
    ASSERT_TRUE(TestSupport::WriteFile(destination / "images" / "chapter.txt", "my chapter"));
    // The choice is made for each file, not for each folder: images exists already and holds a
    // chapter.txt that must stay, but the missing logo.svg still has to be added to it.
    Application::copyRecursively(":/MalventUserManual", Q(destination), false);
    EXPECT_EQ(TestSupport::ReadFile(destination / "index.html"), "mine");
    EXPECT_EQ(TestSupport::ReadFile(destination / "images" / "chapter.txt"), "my chapter");
    EXPECT_TRUE(fs::exists(destination / "images" / "logo.svg"));
}

TEST_F(RecursiveCopy, DeleteLeavesEveryFolderAndNoPlainFileButTheHiddenOnes)
{
    const fs::path tree = MakeSource();
    fs::create_directories(tree / "empty");
    // On POSIX systems the right to remove a name comes from its folder, not from the file, so a
    // read-only file in a writable folder must go as well.
    MakeReadOnly(tree / "sub" / "inner.txt");
    Application::deleteRecursively(Q(tree));
    for (const fs::path& gone : {tree / "top.txt", tree / "sub" / "inner.txt", tree / "sub" / "deeper" / "deep.txt"})
        EXPECT_FALSE(fs::exists(gone)) << gone;
    // The folder handed to the call is kept too, not only those below it, and so is one that was
    // empty from the start.
    for (const fs::path& kept : {tree, tree / "sub", tree / "sub" / "deeper", tree / "empty"})
        EXPECT_TRUE(fs::is_directory(kept)) << kept;
    EXPECT_EQ(TestSupport::ReadFile(tree / ".hidden"), "hidden");
    // x.txt would count as a plain file by its name; it survives because the hidden folder around
    // it is not entered.
    EXPECT_EQ(TestSupport::ReadFile(tree / ".hiddenfolder" / "x.txt"), "x");
}

TEST_F(RecursiveCopy, DeletingAMissingFolderDoesNothing)
{
    // The call must return normally and must not create the folder as a side effect.
    Application::deleteRecursively(Q(folder / "missing"));
    EXPECT_FALSE(fs::exists(folder / "missing"));
}

TEST_F(RecursiveCopy, AFolderReachedThroughALinkIsNotEntered)
{
    const fs::path outside = folder / "outside";
    fs::create_directories(outside);
    ASSERT_TRUE(TestSupport::WriteFile(outside / "precious.txt", "keep me"));
    const fs::path tree = folder / "tree";
    fs::create_directories(tree);
    ASSERT_TRUE(TestSupport::WriteFile(tree / "plain.txt", "plain"));
    // Leads out of the tree: a delete that followed it would remove precious.txt, which does not
    // belong to the tree.
    fs::create_directory_symlink(outside, tree / "link-out");
    // Leads back to the tree itself, so a walk that followed it would find link-back again below
    // link-back, one level deeper each time.
    fs::create_directory_symlink(tree, tree / "link-back"); // a loop

    Application::deleteRecursively(Q(tree));
    EXPECT_FALSE(fs::exists(tree / "plain.txt"));
    EXPECT_EQ(TestSupport::ReadFile(outside / "precious.txt"), "keep me");

    // The delete has just removed this file; the copy needs it back to show that it does its work
    // beside the two links.
    ASSERT_TRUE(TestSupport::WriteFile(tree / "plain.txt", "plain"));
    Application::copyRecursively(Q(tree), Q(folder / "copy"), true);
    EXPECT_EQ(TestSupport::ReadFile(folder / "copy" / "plain.txt"), "plain");
    // fs::exists follows links and both targets are still there, so this would notice a copied
    // link as well as a copied folder.
    EXPECT_FALSE(fs::exists(folder / "copy" / "link-back"));
    EXPECT_FALSE(fs::exists(folder / "copy" / "link-out"));
}

// A file that cannot be removed (its folder is read-only) keeps its read rights and gains only
// its owner's write right: never writable by all and readable by none.
void ExpectFailedRemovalsLeaveTheFileSafe(const fs::path& base)
{
    const fs::path locked = base / "locked";
    fs::create_directories(locked);
    ASSERT_TRUE(TestSupport::WriteFile(locked / "note.txt", "original"));
    MakeReadOnly(locked / "note.txt");
    const fs::path source = base / "source";
    fs::create_directories(source);
    ASSERT_TRUE(TestSupport::WriteFile(source / "note.txt", "replacement"));
    // Mode 0555, set only after note.txt is in place. Without the write right on the folder an
    // ordinary user cannot remove a name from it, while read and search still let the walk find
    // the file. Root is not bound by this, so the function must run as an ordinary user.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    // Mode 0644: the 0444 set above plus the owner's write right and nothing more.
    const fs::perms expected =
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;

    Application::deleteRecursively(Q(locked));
    // If the file is gone, the system did not refuse the removal and the checks below would say
    // nothing, so the test stops here.
    ASSERT_TRUE(fs::exists(locked / "note.txt")) << "the folder did not keep the file: no refusal to observe";
    EXPECT_EQ(Permissions(locked / "note.txt"), expected);

    // Back to 0444, so that the copy's effect on the rights is measured from the same start as the
    // delete's.
    MakeReadOnly(locked / "note.txt");
    Application::copyRecursively(Q(source), Q(locked), true);
    // The replacement text must not reach the old file when that file could not be removed first.
    EXPECT_EQ(TestSupport::ReadFile(locked / "note.txt"), "original");
    EXPECT_EQ(Permissions(locked / "note.txt"), expected);

    // Gives the folder its write right back, without which an ordinary user could not clear it
    // away.
    fs::permissions(locked, fs::perms::owner_all);
}

TEST(AppChild, DISABLED_FailedRemovalsAsAnOrdinaryUser)
{
    APP_CHILD_ONLY();
    // The order matters: dropping the extra groups and changing the group both need root, which
    // setuid gives up for good, so the user id comes last.
    ASSERT_EQ(::setgroups(0, nullptr), 0);
    ASSERT_EQ(::setgid(CoreTest::NobodyId), 0);
    ASSERT_EQ(::setuid(CoreTest::NobodyId), 0);
    ExpectFailedRemovalsLeaveTheFileSafe(ChildFolder() / "work");
}

TEST_F(RecursiveCopy, AFailedRemovalLeavesTheFileReadableAndNotWritableByAll)
{
    // An ordinary user is refused by the read-only folder directly, so no child process is needed.
    if (::geteuid() != 0) {
        ExpectFailedRemovalsLeaveTheFileSafe(folder);
        return;
    }
    // Root removes whatever it likes: the refusal shows in a child that has given up root.
    if (!CoreTest::CanBecomeAnOrdinaryUser())
        GTEST_SKIP() << "root here cannot become an ordinary user (a user namespace that maps only root)";
    const fs::path child = folder / "child";
    fs::create_directories(child / "work");
    // Mode 0711: the child, no longer root, must be able to pass through this folder to reach its
    // own, but need not list it.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    // The child creates "locked" and "source" in here after giving up root, so the folder has to
    // belong to the user it becomes.
    ASSERT_EQ(::chown((child / "work").c_str(), CoreTest::NobodyId, CoreTest::NobodyId), 0);
    ExpectPassed(RunChild("DISABLED_FailedRemovalsAsAnOrdinaryUser", child));
}

} // namespace
