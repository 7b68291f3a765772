// molvik: the logger on the real device.
#include <QString>

#include "HidApiPlatform.h"
#include "ProgramStart.h"

int main(int argc, char** argv) {
  THidApiPlatform platform;
  return RunMolvik(argc, argv, platform, QStringLiteral("Molvik"));
}
