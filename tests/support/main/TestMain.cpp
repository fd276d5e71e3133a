// The main of every test program: GoogleTest's, plus a listener that puts the
// process-wide state back before each case, so that a case passes whatever
// ran before it in the same process, and folders of the program's own for
// what the cases write to the temporary and the user's folders. A case that
// leaves something in the temporary folder fails the program.

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <optional>

#include "tests/support/ProcessFolders.h"
#include "tests/support/ProcessState.h"

namespace {

class ProcessStateReset final : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override { testsupport::ResetProcessState(); }
};

}  // namespace

int main(int argc, char** argv) {
#ifdef __GLIBC__
    // A case builds simulated units whose chips take megabytes, all freed at
    // its end. By default glibc hands that memory back to the kernel and the
    // next case faults it in again page by page, which was close to half the
    // time of an end-to-end suite; the test process keeps it instead. (The
    // sanitizers' allocator ignores this.)
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
#endif
    // The window tests draw off screen unless the one who started the
    // program asks for a display of their own.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ProcessStateReset);
    // Removed at the end of main: after the environments' tear-down, which
    // deletes the window tests' application object, and before the exit
    // handlers. The child a death test starts afresh (the "threadsafe" style)
    // works in its parent's folders: it ends without coming back here.
    std::optional<testsupport::ProcessFolders> folders;
    if (GTEST_FLAG_GET(internal_run_death_test).empty()) folders.emplace();
    int result = RUN_ALL_TESTS();
    if (folders && !folders->TemporaryFolderLeftEmpty()) result = 1;
    return result;
}
