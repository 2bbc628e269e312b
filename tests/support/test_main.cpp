/*
 * Runs all GoogleTest tests between setting up and removing the scratch environment.
 */
#include <gtest/gtest.h>

#include "support/test_env.h"

int main(int argc, char** argv) {
  kalvar::test::InitTestEnvironment();
  ::testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  kalvar::test::CleanupTestEnvironment();
  return rc;
}
