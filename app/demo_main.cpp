// molvik-demo: the same program on the simulated device, for trying it without hardware.
#include <QString>
#include <ctime>

#include "ProgramStart.h"
#include "SimulatedDevice.h"

int main(int argc, char** argv) {
  TSimulatedDevice platform(static_cast<std::uint32_t>(std::time(nullptr)));
  return RunMolvik(argc, argv, platform, QStringLiteral("Molvik (demo)"));
}
