// The firmware update against the simulated instrument: the check after a connection, the
// question, the transfer block by block, the instrument's restart, and what goes wrong.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "core/file_io.h"
#include "core/firmware.h"
#include "core/lzhuf.h"
#include "sim/sim_bus.h"
#include "sim/sim_firmware.h"
#include "sim/sim_instrument.h"
#include "ui/app_windows.h"
#include "ui/firmware_texts.h"
#include "ui/pages/production_page.h"
#include "ui/tests/ui_test_support.h"
#include "ui/tfm_main.h"
#include "ui/tfm_progress.h"

namespace kq {
namespace {

using testing::UiEnvironment;
using testing::WaitUntil;

QString U(const char* s) { return QString::fromUtf8(s); }

class FirmwareUpdateTest : public ::testing::Test {
 protected:
  // A program carrying firmware `version` (none: no store beside it).
  void Start(std::optional<int> version = 1) {
    if (version) {
      main_hex_ = SimMainFirmwareHex(*version);
      aux_hex_ = SimAuxFirmwareHex(*version);
      WriteStore({{}, {}, {}, LzhufEncode(AsBytes(main_hex_)), LzhufEncode(AsBytes(aux_hex_))});
    }
    StartOptions options;
    options.simulate = true;
    options.station_folder = env_.station();
    options.firmware_store = StorePath();
    HidEnvironment hid = MakeHidEnvironment(true, env_.station());
    sim_ = hid.sim_instrument.get();
    windows_ = CreateWindows(options, std::move(hid));
    main_ = windows_->main.get();
    sim_->SetTimeScale(0.01);  // the restart after an update
    ASSERT_TRUE(WaitUntil([&] { return main_->link().connected(); }));
  }
  void TearDown() override { windows_.reset(); }

  static std::vector<uint8_t> AsBytes(const std::string& text) { return {text.begin(), text.end()}; }
  QString StorePath() const { return env_.station() + QStringLiteral("/firmware.fw"); }
  void WriteStore(const std::vector<std::vector<uint8_t>>& entries) {
    QDir().mkpath(env_.station());
    const std::vector<uint8_t> store = BuildStore(entries);
    testing::WriteAll(StorePath(), QByteArray(reinterpret_cast<const char*>(store.data()),
                                              qsizetype(store.size())));
  }
  // The checksum the program's firmware has on this instrument.
  uint32_t Carried() { return BuildFirmwareImage(aux_hex_, main_hex_, sim_->Info()).checksum; }
  void SetInstrumentChecksum(uint32_t checksum) {
    InstrumentInfo info = sim_->Info();
    info.words[8] = checksum;
    sim_->SetInfo(info);
  }
  // Questions and information boxes are recorded together.
  int Questions() { return int(env_.dialogs().messages.count(U(firmware_texts::kQuestion0))); }
  QStringList Told() {
    QStringList told = env_.dialogs().messages;
    told.removeAll(U(firmware_texts::kQuestion0));
    return told;
  }
  // Waits for a transfer to end and the restarted instrument to be connected again.
  bool WaitForUpdateDone(uint32_t updates) {
    const uint32_t before = main_->link().connections();
    return WaitUntil([&] { return sim_->FirmwareUpdatesDone() == updates; }, 60000) &&
           WaitUntil(
               [&] {
                 return !main_->firmware_updating() && main_->link().connected() &&
                        main_->link().connections() > before;
               },
               20000);
  }

  UiEnvironment env_;
  std::unique_ptr<AppWindows> windows_;
  TfmMain* main_ = nullptr;
  SimInstrument* sim_ = nullptr;
  std::string main_hex_;
  std::string aux_hex_;
};

TEST_F(FirmwareUpdateTest, QuestionTransferRestartAndTheNextConnectionQuiet) {
  Start();
  ASSERT_NE(sim_->Info().FirmwareChecksum(), 0u);
  ASSERT_NE(sim_->Info().FirmwareChecksum(), Carried());
  main_->Timer2Timer();
  ASSERT_EQ(Questions(), 1);
  ASSERT_TRUE(main_->firmware_updating());
  // The progress window while the blocks go out, its gauge from 0x4000 to the size.
  ASSERT_TRUE(WaitUntil([&] { return main_->firmware_progress() != nullptr; }));
  TfmProgress* progress = main_->firmware_progress();
  EXPECT_EQ(progress->windowTitle(), U(firmware_texts::kCaption0));
  EXPECT_EQ(progress->spSkinGauge1->minimum(), 0x4000);
  EXPECT_EQ(progress->lbUpdate->text(), U(firmware_texts::kProgressNote));
  ASSERT_TRUE(WaitForUpdateDone(1));
  EXPECT_EQ(sim_->Info().FirmwareChecksum(), Carried());
  EXPECT_TRUE(Told().isEmpty()) << Told().join('|').toStdString();

  // The restarted instrument is read again: up to date, nothing asked or sent.
  ASSERT_TRUE(WaitUntil([&] {
    main_->Timer2Timer();
    return main_->link().instrument_info().SerialNumber() != 0;
  }));
  sim_->ClearReceivedCommands();
  main_->Timer2Timer();
  main_->menuUpdataFirmwareClick(false);
  EXPECT_EQ(Questions(), 1);
  EXPECT_FALSE(main_->firmware_updating());
  // From the menu, the operator hears that it is up to date.
  main_->menuUpdataFirmwareClick(true);
  EXPECT_EQ(Told(), QStringList{U(firmware_texts::kUpToDate)});
  for (const HostFrame& f : sim_->ReceivedCommands()) EXPECT_NE(f.command, cmdEnterUpdate);
}

// Mended on purpose: the question is asked once per connection, not again every second while
// the operator keeps saying No.
TEST_F(FirmwareUpdateTest, NoIsAskedOncePerConnection) {
  Start();
  env_.dialogs().answer = QMessageBox::No;
  main_->menuUpdataFirmwareClick(false);
  main_->menuUpdataFirmwareClick(false);
  EXPECT_EQ(Questions(), 1);
  EXPECT_FALSE(main_->firmware_updating());
  // The menu asks whenever it is chosen.
  main_->menuUpdataFirmwareClick(true);
  EXPECT_EQ(Questions(), 2);
  // A new connection asks again.
  main_->SimPullOut();
  ASSERT_TRUE(WaitUntil([&] { return !main_->link().connected(); }));
  main_->SimPlugIn();
  ASSERT_TRUE(WaitUntil([&] { return main_->link().connected(); }));
  main_->Timer2Timer();
  EXPECT_EQ(Questions(), 3);
  EXPECT_EQ(sim_->FirmwareBlocksTaken(), 0u);
}

TEST_F(FirmwareUpdateTest, WhatTheChecksumDecides) {
  Start();
  // Equal: nothing, not even a word, unless from the menu.
  SetInstrumentChecksum(Carried());
  main_->Timer2Timer();
  main_->menuUpdataFirmwareClick(false);
  EXPECT_EQ(Questions(), 0);
  EXPECT_TRUE(env_.dialogs().messages.isEmpty());
  // No firmware at all: the transfer starts without a question.
  SetInstrumentChecksum(0);
  main_->SimPullOut();
  ASSERT_TRUE(WaitUntil([&] { return !main_->link().connected(); }));
  main_->SimPlugIn();
  ASSERT_TRUE(WaitUntil([&] { return main_->link().connected(); }));
  main_->Timer2Timer();
  EXPECT_EQ(Questions(), 0);
  EXPECT_TRUE(main_->firmware_updating());
  ASSERT_TRUE(WaitForUpdateDone(1));
  EXPECT_EQ(sim_->Info().FirmwareChecksum(), Carried());
}

// Mended on purpose: a transfer that stops is told to the operator (with how to restart it)
// instead of closing the window as if it had gone well.
TEST_F(FirmwareUpdateTest, AnInstrumentLostInTheMiddleIsToldAndUpdatedAtTheNextConnection) {
  Start();
  main_->Timer2Timer();
  ASSERT_TRUE(WaitUntil([&] { return sim_->FirmwareBlocksTaken() >= 3; }, 10000));
  main_->SimPullOut();
  ASSERT_TRUE(WaitUntil([&] { return !main_->firmware_updating(); }, 10000));
  EXPECT_EQ(Told(), QStringList{U(firmware_texts::kTransferFailed)});
  EXPECT_EQ(sim_->FirmwareUpdatesDone(), 0u);
  // The instrument holds no firmware now: the next connection updates without a question.
  main_->SimPlugIn();
  ASSERT_TRUE(WaitUntil([&] { return main_->link().connected(); }));
  EXPECT_EQ(sim_->Info().FirmwareChecksum(), 0u);
  main_->Timer2Timer();
  EXPECT_EQ(Questions(), 1);
  ASSERT_TRUE(WaitForUpdateDone(1));
}

// A program that carries no firmware is silent in the automatic check and says so from the menu
// (a case the original did not have: it always carried its images).
TEST_F(FirmwareUpdateTest, WithoutFirmwareOrWithADamagedOne) {
  Start(std::nullopt);
  main_->Timer2Timer();
  EXPECT_TRUE(env_.dialogs().messages.isEmpty()) << "the automatic check is silent";
  main_->menuUpdataFirmwareClick(true);
  EXPECT_EQ(env_.dialogs().messages, QStringList{U(firmware_texts::kNoFirmware)});
  env_.dialogs().messages.clear();

  const std::string good = SimMainFirmwareHex(1);
  std::string lower = good;
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  const struct {
    std::vector<std::vector<uint8_t>> entries;
    const char* message;
  } cases[] = {
      {{{}, {}, {}, LzhufEncode(AsBytes(good)), {}}, firmware_texts::kAuxLoadFailed},
      {{{}, {}, {}, LzhufEncode(AsBytes(lower)), LzhufEncode(AsBytes(SimAuxFirmwareHex(1)))},
       firmware_texts::kMainLoadFailed},
      {{{}, {}, {}}, firmware_texts::kAuxLoadFailed},
  };
  for (const auto& c : cases) {
    WriteStore(c.entries);
    main_->menuUpdataFirmwareClick(false);
    EXPECT_EQ(env_.dialogs().messages, QStringList{U(c.message)});
    env_.dialogs().messages.clear();
  }
  EXPECT_EQ(Questions(), 0);
  EXPECT_EQ(sim_->FirmwareBlocksTaken(), 0u);
}

// The identity read is a request/reply exchange, and a frame that arrives during one is not the
// reply and is dropped: a test result would be lost. So it waits while a test is under way.
TEST_F(FirmwareUpdateTest, TheIdentityReadWaitsForTheResultOfATestUnderWay) {
  Start();
  sim_->SetTimeScale(0.2);  // a test long enough to call the timer inside it
  main_->SimInsertCable("apple-data");
  sim_->ClearReceivedCommands();
  main_->production_page->spSkinButton2->click();
  main_->Timer2Timer();
  ASSERT_TRUE(WaitUntil([&] { return sim_->TestRunning(); }));
  main_->Timer2Timer();
  EXPECT_EQ(main_->link().instrument_info().SerialNumber(), 0u);
  for (const HostFrame& f : sim_->ReceivedCommands()) EXPECT_NE(f.command, cmdReadInfo);
  ASSERT_TRUE(WaitUntil([&] { return main_->current_result().HasResult != 0; }, 20000));
  ASSERT_TRUE(WaitUntil([&] {
    main_->Timer2Timer();
    return main_->link().instrument_info().SerialNumber() != 0;
  }));
}

}  // namespace
}  // namespace kq
