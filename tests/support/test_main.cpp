// SPDX-License-Identifier: MIT
// The test drivers' main: GoogleTest's, where a test of a suite whose
// set-up failed fails. GoogleTest would list it as skipped, which ctest
// takes for a skip whatever the driver's status.
#include <gtest/gtest.h>

namespace {

class SetUpFailureFails : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo & /*test*/) override
    {
        const testing::UnitTest &run = *testing::UnitTest::GetInstance();
        if (run.ad_hoc_test_result().Failed() ||
            run.current_test_suite()->ad_hoc_test_result().Failed())
            ADD_FAILURE() << "the set-up of " << run.current_test_suite()->name() << " failed";
    }
};

} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new SetUpFailureFails);
    return RUN_ALL_TESTS();
}
