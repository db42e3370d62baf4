// The POSIX entry point of a program built on applicationMain: the command
// line is rebuilt from argv as Windows would hand it to WinMain; its bytes
// are taken as UTF-8.
#include <string>

#include "platform/platform_app.h"

int main(int argc, char** argv) {
  const std::string commandLine = platform::programCommandLine(argc, argv);
  return applicationMain(commandLine.c_str());
}
