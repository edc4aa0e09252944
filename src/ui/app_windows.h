// The program's windows, created once at start-up in a fixed order and kept until exit.
#pragma once

#include <memory>

#include "ui/station.h"

namespace kq {

class TfmMain;
class TfmSettings;
class TfmDefaultSetup;
class TfmRecord;
class TfmOptions;
class TfmAbout;
class TfmPrintPreview;
class TfmData;

struct AppWindows {
  // Destroyed in reverse order, the main window last.
  std::unique_ptr<TfmMain> main;
  std::unique_ptr<TfmSettings> settings;
  std::unique_ptr<TfmDefaultSetup> default_setup;
  std::unique_ptr<TfmRecord> record;
  std::unique_ptr<TfmOptions> options;
  std::unique_ptr<TfmAbout> about;
  std::unique_ptr<TfmPrintPreview> print_preview;
  std::unique_ptr<TfmData> data;

  AppWindows();
  ~AppWindows();
};

// Creates every window in order, the main window first, and starts the instrument link.
std::unique_ptr<AppWindows> CreateWindows(StartOptions options, HidEnvironment hid);

}  // namespace kq
