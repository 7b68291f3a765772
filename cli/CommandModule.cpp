// The entry of a command module: the one symbol it exports.
#include "CommandModule.h"

#include <type_traits>

#include "CommandLine.h"

extern "C" __attribute__((visibility("default"))) int MolvikRunModuleCommand(
    const TModuleCall* call) {
  static_assert(std::is_same_v<decltype(MolvikRunModuleCommand), TModuleCommand>);
  StandardOutputClosed = call->StandardOutputClosed;
  return RunReportingErrors([&] {
    return RunModuleCommand(*call->Argc, call->Argv, call->Arguments->front(),
                            call->Arguments->mid(1));
  });
}
