#include <gtest/gtest.h>

namespace kalvar::test {
void InitTestEnvironment();
void CleanupTestEnvironment();
}  // namespace kalvar::test

int main(int argc, char** argv) {
  kalvar::test::InitTestEnvironment();
  ::testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  kalvar::test::CleanupTestEnvironment();
  return rc;
}
