/*
 * Exercises a lock file through its whole life: taken, refused to a second holder, moved, released
 * and taken again. The tests of a held lock use one path under a scratch folder and tell the
 * outcomes apart by GetState(). The last test forks a child that holds the lock, with two pipes
 * setting the order of steps between the processes.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/LockFile.h"
#include "tests/support/ScratchEnvironment.h"

namespace {

using platform::LockFile;
using testsupport::ScratchFolder;

class LockFileTest : public ::testing::Test {
protected:
    ScratchFolder scratch;
    std::filesystem::path lockPath() const { return scratch.Path() / "KSZ9Q.tkn"; }
};

TEST_F(LockFileTest, FirstHolderGetsItAndCreatesTheFile) {
    LockFile lock(lockPath());
    EXPECT_EQ(lock.GetState(), LockFile::State::Held);
    EXPECT_TRUE(std::filesystem::exists(lockPath()));
}

TEST_F(LockFileTest, SecondHolderInTheSameProgramIsRefusedUntilReleased) {
    LockFile first(lockPath());
    ASSERT_TRUE(first.IsHeld());
    {
        LockFile second(lockPath());
        EXPECT_EQ(second.GetState(), LockFile::State::HeldElsewhere);
    }
    first.Release();
    EXPECT_EQ(first.GetState(), LockFile::State::Released);
    LockFile third(lockPath());
    EXPECT_TRUE(third.IsHeld());
}

TEST_F(LockFileTest, MovedLockStaysHeldUntilTheNewOwnerEnds) {
    std::optional<LockFile> owner;
    {
        LockFile lock(lockPath());
        // The moved-from lock is destroyed at the end of this block, and that must not let go of
        // what owner now holds.
        owner.emplace(std::move(lock));
    }
    EXPECT_TRUE(owner->IsHeld());
    // The temporary ends with this statement, so a lock it did obtain would not linger into the
    // next check.
    EXPECT_EQ(LockFile(lockPath()).GetState(), LockFile::State::HeldElsewhere);
    owner.reset();
    EXPECT_TRUE(LockFile(lockPath()).IsHeld());
}

TEST_F(LockFileTest, UnusablePathsAreNotMistakenForAHeldLock) {
    EXPECT_EQ(LockFile("").GetState(), LockFile::State::OpenFailed);
    EXPECT_EQ(LockFile(scratch.Path() / "missing" / "KSZ9Q.tkn").GetState(), LockFile::State::OpenFailed);
}

TEST_F(LockFileTest, LockHeldByAnotherProcessIsReportedAsHeld) {
    int ready[2];
    int finish[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(finish), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Each side closes the pipe ends it does not use. Otherwise a read would not see end of
        // file when the other process dies, and the test would hang.
        close(ready[0]);
        close(finish[1]);
        char status = 0;
        {
            LockFile lock(lockPath());
            status = lock.IsHeld() ? 'H' : 'F';
            if (write(ready[1], &status, 1) != 1) {
                _exit(2);
            }
            char go;
            // Blocks with the lock held until the parent writes its byte. End of file returns 0,
            // which also lets the child finish.
            if (read(finish[0], &go, 1) < 0) {
                _exit(3);
            }
        }
        // _exit runs no destructors, so the block above ends first to destroy the lock. It also
        // keeps the child from running the rest of the test program.
        _exit(0);
    }
    close(ready[1]);
    close(finish[0]);
    char status = 0;
    // Waiting for the child's byte guarantees that it has already tried for the lock before the
    // parent does.
    ASSERT_EQ(read(ready[0], &status, 1), 1);
    ASSERT_EQ(status, 'H');

    EXPECT_EQ(LockFile(lockPath()).GetState(), LockFile::State::HeldElsewhere);

    // The child lets go by ending.
    const char go = 'x';
    ASSERT_EQ(write(finish[1], &go, 1), 1);
    int childStatus = 0;
    ASSERT_EQ(waitpid(child, &childStatus, 0), child);
    EXPECT_TRUE(WIFEXITED(childStatus) && WEXITSTATUS(childStatus) == 0);
    close(ready[0]);
    close(finish[1]);

    EXPECT_TRUE(LockFile(lockPath()).IsHeld());
}

}  // namespace
