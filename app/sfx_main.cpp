// The self-extractor's entry: the dialog host, then the run.
#include "app/dialog_host.h"
#include "app/sfx_app.h"
#include "platform/platform_app.h"

int applicationMain(const char* commandLine) {
  std::unique_ptr<DialogHost> host = makeHostFromEnvironment();
  SfxApp app(*host);
  return app.winMain(commandLine);
}
