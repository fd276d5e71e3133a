// The main of every test program: GoogleTest's, plus a listener that puts the
// process-wide state back before each case, so that a case passes whatever
// ran before it in the same process.

#include <gtest/gtest.h>

#include "tests/support/ProcessState.h"

namespace {

class ProcessStateReset final : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override { testsupport::ResetProcessState(); }
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ProcessStateReset);
    return RUN_ALL_TESTS();
}
