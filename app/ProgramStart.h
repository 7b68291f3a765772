#pragma once
// The start of both programs: the application object, the main window centred on the
// desktop, the logs named on the command line (after Qt took its own options), then the
// event loop. Only the HID platform differs between them.

class THidPlatform;
class QString;

int RunMolvik(int& argc, char** argv, THidPlatform& platform, const QString& caption);
