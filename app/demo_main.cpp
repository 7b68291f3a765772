// molvik-demo: the same program on the simulated device, for trying it without hardware.
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include "ProgramStart.h"
#include "SimulatedDevice.h"

int main(int argc, char** argv) {
  TSimulatedDevice platform(static_cast<std::uint32_t>(std::time(nullptr)));
  try {
    // Faults and further units to try the program's answers to them without hardware.
    ConfigureDemoDevice(platform, std::getenv("MOLVIK_DEMO_UNITS"),
                        std::getenv("MOLVIK_DEMO_FAULTS"), std::getenv("MOLVIK_DEMO_SIGNAL"));
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "molvik-demo: %s\n", e.what());
    return 64;  // as EX_USAGE
  }
  return RunMolvik(argc, argv, platform, QStringLiteral("Molvik (demo)"));
}
