/*
 * Builds the texts and the size each dialog shows from built-in defaults and configuration keys.
 * Each dialog has a table of control, default text and key. apply looks up every key in SfxConfig
 * and keeps the default unless the configured text is non-empty. dialogSize reads the dialog's
 * width and height key pair.
 */
#include "app/dialog_texts.h"

#include "app/sfx_config.h"
#include "encoding/x_string.h"

namespace {

// One control's built-in text and the configuration key that may replace it; control 0 is the
// window title.
struct Default {
  int control;
  const char* text;
  const char* key;
};

const Default kMain[] = {
    {0, "Tavlin Zip Self-Extractor", "MainTitle"},
    {1014, "To unzip all files to the specified folder, press the Unzip button.", "MainCaption"},
    {1017, "Unzip to dir:", "MainUnzipLabel"},
    // Applied only together with "MainUnzipLabel" (below).
    {1001, "Unzip", "MainUnzipBtn"},
    {2, "Close", "MainCloseBtn"},
    {1004, "Browse", "MainBrowseBtn"},
};
const Default kPassword[] = {
    {0, "Enter Password", "PwTitle"},
    {1014, "This self-extracting EXE is encrypted. Enter a password to unzip:", "PwCaption"},
    {1, "OK", "PwdOkBtn"},
    {2, "Cancel", "PwdCancelBtn"},
};
const Default kFinished[] = {
    {0, "Finished.", "FinTitle"},
    {1014, "Finished.", "FinCaption"},
    {1015, "OK", "FinOkBtn"},
};
const Default kProgress[] = {
    {0, "Unzipping...", "ProgressTitle"},
    {1014, "Unzip Progress...", "ProgressCaption"},
};

// The label key is read on every call. With buttonsNeedLabel set, controls 1001, 2 and 1004 (the
// MainUnzipBtn, MainCloseBtn and MainBrowseBtn rows) take their configured texts only when
// MainUnzipLabel is non-empty, otherwise they keep the defaults. The output keeps table order.
template <size_t N>
std::vector<DialogText> apply(SfxConfig& config, const Default (&table)[N], bool buttonsNeedLabel) {
  std::vector<DialogText> out;
  XString label;
  config.getText("MainUnzipLabel", label);
  for (const Default& d : table) {
    XString value;
    config.getText(d.key, value);
    const bool isButton = d.control == 1001 || d.control == 2 || d.control == 1004;
    const bool allowed = !(buttonsNeedLabel && isButton) || label.getLength() != 0;
    out.push_back({d.control, allowed && value.getLength() != 0 ? value.getUtf8() : d.text});
  }
  return out;
}

}  // namespace

std::vector<DialogText> dialogTexts(SfxConfig& config, SfxDialog dialog) {
  switch (dialog) {
    case SfxDialog::kMain: return apply(config, kMain, true);
    case SfxDialog::kPassword: return apply(config, kPassword, false);
    case SfxDialog::kFinished: return apply(config, kFinished, false);
    case SfxDialog::kProgress: return apply(config, kProgress, false);
    case SfxDialog::kNone: break;
  }
  // kNone, and any value outside the enum, gets no texts.
  return {};
}

void dialogSize(SfxConfig& config, SfxDialog dialog, int& width, int& height) {
  const char* keys[2] = {nullptr, nullptr};
  switch (dialog) {
    case SfxDialog::kMain: keys[0] = "MainWidth"; keys[1] = "MainHeight"; break;
    case SfxDialog::kPassword: keys[0] = "PwWidth"; keys[1] = "PwHeight"; break;
    case SfxDialog::kFinished: keys[0] = "FinWidth"; keys[1] = "FinHeight"; break;
    case SfxDialog::kProgress: keys[0] = "ProgressWidth"; keys[1] = "ProgressHeight"; break;
    case SfxDialog::kNone: break;
  }
  width = keys[0] != nullptr ? config.getInt(keys[0]) : 0;
  height = keys[1] != nullptr ? config.getInt(keys[1]) : 0;
  // Half a size counts as none: MainWidth 400 with MainHeight 0 gives 0 and 0, so the resource
  // size stays.
  if (width == 0 || height == 0) width = height = 0;
}
