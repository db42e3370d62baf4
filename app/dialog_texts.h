// The texts a dialog shows: its resource texts with the configuration's
// overrides applied (a key counts when its text is not empty).
#pragma once

#include <string>
#include <vector>

#include "app/dialog_host.h"

class SfxConfig;

struct DialogText {
  int control;       // 0 for the window title
  std::string text;  // UTF-8
};

// Title first, then the controls that carry text, in resource order.
std::vector<DialogText> dialogTexts(SfxConfig& config, SfxDialog dialog);

// The configured size in pixels; both 0 when the resource size stays.
void dialogSize(SfxConfig& config, SfxDialog dialog, int& width, int& height);
