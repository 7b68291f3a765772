// The main of the test programs that need a QApplication. Listing the tests (CTest's
// discovery, at build time) must not need one, so that it works where no display exists.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <optional>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  // Without XDG_RUNTIME_DIR (CI, a shell over ssh) Qt makes a runtime folder in the temporary
  // folder and leaves it there; this run's own, inherited by the programs the tests start,
  // goes with the run.
  std::optional<QTemporaryDir> runtime;
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
    runtime.emplace(QDir::tempPath() + QStringLiteral("/molvik-test-runtime-XXXXXX"));
    if (runtime->isValid()) qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime->path()));
  }
  const QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
