// The window tests need a QApplication; listing the tests (CTest's discovery, at build time)
// must not, so that it works where no display exists.
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::unique_ptr<QApplication> App;
  if (!GTEST_FLAG_GET(list_tests)) App = std::make_unique<QApplication>(argc, argv);
  return RUN_ALL_TESTS();
}
