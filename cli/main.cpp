// molvik-cli: recording, checking and converting logs without a window, on the same
// libraries as the window. check and csv run here on Qt Core alone; the commands of the
// device and MQTT, and the chart's, come from their modules, loaded when one is asked for.

#include <dlfcn.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QStringList>
#include <csignal>
#include <stdexcept>
#include <string>

#include "CommandLine.h"
#include "CommandModule.h"
#include "FileName.h"
#include "LogCommands.h"

namespace {

constexpr const char* ProgramHelp =
    "Usage: molvik-cli COMMAND [options] [arguments]\n"
    "Records from the Molvik and reads its logs without a window.\n"
    "\n"
    "Commands:\n"
    "  record   Record a log as the window's Start does (--demo: simulated device).\n"
    "  check    Read logs and summarise them, or name the first line that does not read.\n"
    "  csv      Write a log's rows as CSV to standard output.\n"
    "  plot     Save the window's chart of one or more logs as a JPEG or PNG picture.\n"
    "  info     Print the device's version and serial number.\n"
    "  list     Print every Molvik present: node, serial number, version, access.\n"
    "\n"
    "Options:\n"
    "  -h, --help  Print this help.\n"
    "  --version   Print the version.\n"
    "\n"
    "molvik-cli COMMAND --help describes a command's options.\n";

// Where a module is: in the installed modules' folder, else beside this program (the build
// tree, a copied folder).
std::string CommandModulePath(const char* module) {
  const std::string folder = EncodeFileName(ProgramFolder()).toStdString();
  const std::string installed = folder + '/' + MOLVIK_CLI_MODULE_FOLDER + '/' + module;
  if (::access(installed.c_str(), F_OK) == 0) return installed;
  return folder + '/' + module;
}

int RunInModule(const char* module, int& argc, char** argv, const QStringList& arguments) {
  const std::string path = CommandModulePath(module);
  // Never closed: its threads and Qt's objects live until the program ends.
  void* const handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) throw std::runtime_error(std::string("cannot load ") + ::dlerror());
  auto* const run = reinterpret_cast<TModuleCommand*>(::dlsym(handle, CommandModuleEntry));
  if (run == nullptr) throw std::runtime_error(std::string("cannot load ") + ::dlerror());
  const TModuleCall call{&argc, argv, &arguments, StandardOutputClosed};
  return run(&call);
}

int RunCommand(int& argc, char** argv, const QStringList& arguments) {
  if (arguments.isEmpty()) throw EUsageError(QStringLiteral("no command given; see --help"));
  const QString& name = arguments.front();
  if (const char* module = ModuleOfCommand(name)) return RunInModule(module, argc, argv, arguments);
  if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
    WriteOut(ProgramHelp);
    return ExitOk;
  }
  if (name == QLatin1String("--version")) {
    WriteOut(std::string(ProgramName) + ' ' + MOLVIK_VERSION + '\n');
    return ExitOk;
  }

  const QCoreApplication app(argc, argv);
  const QStringList rest = arguments.mid(1);
  if (name == QLatin1String("check")) return RunCheck(rest);
  if (name == QLatin1String("csv")) return RunCsv(rest);
  if (name.startsWith(QLatin1Char('-')))
    throw EUsageError(QStringLiteral("unknown option '%1'; see --help").arg(name));
  throw EUsageError(QStringLiteral("unknown command '%1'; see --help").arg(name));
}

}  // namespace

int main(int argc, char** argv) {
  KeepStandardStreamsOpen();
  // A write past the file size limit then fails with EFBIG, which ends a recording with an
  // error and whole lines, instead of killing the program in the middle of one.
  std::signal(SIGXFSZ, SIG_IGN);
  // Every byte kept: a file name that is not UTF-8 must still name the same file. Read here,
  // since plot needs them before its application exists.
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments += DecodeFileName(argv[i]);
  return RunReportingErrors([&] { return RunCommand(argc, argv, arguments); });
}
