/*
 * Builds every window of the program in one fixed order and starts the instrument link last. The
 * main window is made first because the other windows are built around it. It receives the whole
 * set of windows before the link starts.
 */
#include "ui/app_windows.h"

#include "label/font_substitutes.h"
#include "ui/tfm_about.h"
#include "ui/tfm_data.h"
#include "ui/tfm_default_setup.h"
#include "ui/tfm_main.h"
#include "ui/tfm_options.h"
#include "ui/tfm_print_preview.h"
#include "ui/tfm_record.h"
#include "ui/tfm_settings.h"

namespace kq {

AppWindows::AppWindows() = default;
AppWindows::~AppWindows() = default;

std::unique_ptr<AppWindows> CreateWindows(StartOptions options, HidEnvironment hid) {
  // Before any window: the fonts they name resolve through the table from the first paint.
  InstallFontSubstitutes();
  auto w = std::make_unique<AppWindows>();
  w->main = std::make_unique<TfmMain>(std::move(options), std::move(hid));
  TfmMain* main = w->main.get();
  w->settings = std::make_unique<TfmSettings>(main);
  w->default_setup = std::make_unique<TfmDefaultSetup>(main);
  // Settings is handed the default-setup window, so that window must already exist.
  w->settings->SetDefaultSetup(w->default_setup.get());
  w->record = std::make_unique<TfmRecord>(main->station_folder());
  w->record->SetMainWindow(main);
  w->options = std::make_unique<TfmOptions>(main);
  w->about = std::make_unique<TfmAbout>(main);
  // The print preview takes the main window's options path.
  w->print_preview = std::make_unique<TfmPrintPreview>(main->OptionsPath(), main);
  w->data = std::make_unique<TfmData>();
  // The link starts only after the main window holds every window.
  main->SetWindows(w.get());
  main->StartInstrumentLink();
  return w;
}

}  // namespace kq
