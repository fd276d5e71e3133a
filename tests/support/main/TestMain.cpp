// The main of every test program: GoogleTest's, plus a listener that puts the
// process-wide state back before each case, so that a case passes whatever
// ran before it in the same process.

#include <gtest/gtest.h>
#include <malloc.h>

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
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ProcessStateReset);
    return RUN_ALL_TESTS();
}
