// A station folder on a disk that fills up in the middle of a shift: the day's serial log, the
// copy of unsaved records, a record file being saved and the options file. Each time, what was on
// disk before the failed write is still there byte for byte (no half line, no half record), the
// operator is told, and the first write after room is made again catches up.
//
// Run twice: on a real full file system (a small tmpfs, where this machine lets us mount one) and
// on the file layer's simulated full disk, which needs no privileges.
#include <gtest/gtest.h>
#include <QDir>
#include <QLabel>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#ifdef __linux__
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>
#endif

#include "core/file_io.h"
#include "core/frame.h"
#include "core/record_file.h"
#include "core/test_result.h"
#include "ui/app_windows.h"
#include "ui/tests/ui_test_support.h"
#include "ui/tfm_main.h"
#include "ui/tfm_record.h"

namespace kq {
namespace {

using testing::ReadAll;
using testing::UiEnvironment;
using testing::WriteAll;

QString U(const char* s) { return QString::fromUtf8(s); }

TestResult Result(const std::string& asn, bool recorded) {
  TestResult r;
  r.ResultSize = kTestResultTag;
  r.HasResult = recorded ? 1 : 0;
  r.Passed = 1;
  r.File = DefaultTestFile();
  SetText(r.File.Name, "Cable");
  r.TestFileIndex = 2;
  for (SideResult* s : {&r.DSide, &r.USide}) {
    s->Present = 1;
    s->AsnReply = kAsnReplyOk;
    SetText(s->AsnText, asn);
  }
  return r;
}

enum class Disk { kSimulated, kTmpfs };

std::string DiskName(const ::testing::TestParamInfo<Disk>& info) {
  return info.param == Disk::kTmpfs ? "Tmpfs" : "Simulated";
}

class FullDiskTest : public ::testing::TestWithParam<Disk> {
 protected:
  void SetUp() override {
    folder_ = env_.station();
    if (GetParam() == Disk::kTmpfs) {
#ifdef __linux__
      ASSERT_TRUE(QDir().mkpath(folder_));
      // 1 MiB: room for a station's files, quickly filled.
      if (::mount("tmpfs", folder_.toLocal8Bit().constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                  "size=1m,mode=0755") != 0) {
        GTEST_SKIP() << "no tmpfs can be mounted here (" << std::strerror(errno)
                     << "); the simulated full disk covers the same cases";
      }
      mounted_ = true;
#else
      GTEST_SKIP() << "tmpfs needs Linux";
#endif
    }
    StartOptions options;
    options.station_folder = folder_;
    windows_ = CreateWindows(options, MakeHidEnvironment(false, folder_));
    main_ = windows_->main.get();
    record_ = windows_->record.get();
  }
  void TearDown() override {
    windows_.reset();
    simulated_.reset();
#ifdef __linux__
    if (mounted_) ::umount2(folder_.toLocal8Bit().constData(), MNT_DETACH);
#endif
  }

  // The disk takes no more data. On the tmpfs a ballast file takes every free page, leaving only
  // what is unused in the last page of each file; the simulated disk leaves a few bytes in the same
  // way, so that the first write that fails gets part of the way first.
  void Fill() {
    if (GetParam() == Disk::kSimulated) {
      simulated_ = std::make_unique<SimulatedDiskSpace>(100);
      return;
    }
#ifdef __linux__
    const QByteArray ballast = (folder_ + QStringLiteral("/ballast")).toLocal8Bit();
    const int fd = ::open(ballast.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    EXPECT_EQ(errno, ENOSPC);
    ::close(fd);
#endif
  }
  // Room again.
  void Free() {
    simulated_.reset();
    QFile::remove(folder_ + QStringLiteral("/ballast"));
  }

  void Frame(const TestResult& r) {
    const auto bytes = EncodeTestResult(r);
    main_->HandleFrame(rspTestResult, bytes.data(), uint32_t(bytes.size()));
  }
  QString Panel() const {
    return main_->statusMessagePanel->isHidden() ? QString() : main_->statusMessagePanel->text();
  }
  QString LogPath() const { return QString::fromStdString(main_->serial_log().path().string()); }

  UiEnvironment env_;
  QString folder_;
  bool mounted_ = false;
  std::unique_ptr<SimulatedDiskSpace> simulated_;
  std::unique_ptr<AppWindows> windows_;
  TfmMain* main_ = nullptr;
  TfmRecord* record_ = nullptr;
};

// Serials go on being logged until the disk refuses one: the file keeps every line written
// before, whole, the panel says so, and the serials held back are written with the next one.
TEST_P(FullDiskTest, SerialsHeldBackAreLoggedOnceThereIsRoom) {
  std::string expected;
  auto serial = [](int i) { return "C4H" + std::to_string(10000000 + i) + "ABCDEF"; };
  for (int i = 0; i < 3; ++i) {
    Frame(Result(serial(i), false));
    expected += serial(i) + "\r\n";
  }
  ASSERT_EQ(ReadAll(LogPath()).toStdString(), expected);
  Fill();
  int i = 3;
  QByteArray last_good = ReadAll(LogPath());
  // A 4 KiB page takes some 200 serials: the disk refuses long before this.
  for (; i < 400; ++i) {
    Frame(Result(serial(i), false));
    if (!Panel().isEmpty()) break;
    expected += serial(i) + "\r\n";
    last_good = ReadAll(LogPath());
  }
  ASSERT_LT(i, 400) << "the disk never refused a serial";
  EXPECT_EQ(ReadAll(LogPath()), last_good);
  EXPECT_EQ(last_good.toStdString(), expected);
  EXPECT_EQ(Panel(), U("序列号文件写入失败：") + QDir::toNativeSeparators(LogPath()));
  EXPECT_TRUE(env_.dialogs().messages.isEmpty()) << "a box would stop the line";
  EXPECT_EQ(main_->serial_log().pending(), 1u);
  expected += serial(i) + "\r\n";
  Frame(Result(serial(++i), false));  // still full
  expected += serial(i) + "\r\n";
  EXPECT_EQ(ReadAll(LogPath()), last_good);

  Free();
  Frame(Result(serial(++i), false));
  expected += serial(i) + "\r\n";
  EXPECT_EQ(ReadAll(LogPath()).toStdString(), expected);
  EXPECT_TRUE(Panel().isEmpty());
  EXPECT_TRUE(main_->serial_log().synced());
}

// Records go on being added until their copy cannot follow: the copy on disk stays the last one
// written whole (no half record that the next start would take for damage), the panel says so,
// and the next record after room is made writes the copy complete again.
TEST_P(FullDiskTest, TheCopyOfUnsavedRecordsKeepsItsLastWholeStateAndCatchesUp) {
  const QString copy = record_->RecoveryPath();
  for (int i = 0; i < 2; ++i) main_->AddTestRecord(Result("A" + std::to_string(i), true));
  ASSERT_EQ(ReadAll(copy),
            QByteArray(reinterpret_cast<const char*>(record_->store().image().data()),
                       qsizetype(record_->store().image().size())));
  Fill();
  QByteArray last_good = ReadAll(copy);
  size_t records_in_copy = record_->store().count();
  int i = 2;
  for (; i < 40; ++i) {
    main_->AddTestRecord(Result("A" + std::to_string(i), true));
    if (!Panel().isEmpty()) break;
    last_good = ReadAll(copy);
    records_in_copy = record_->store().count();
  }
  ASSERT_LT(i, 40) << "the disk never refused the copy";
  EXPECT_TRUE(Panel().startsWith(U("未保存测试记录的备份写入失败："))) << Panel().toStdString();
  EXPECT_TRUE(env_.dialogs().messages.isEmpty());
  const QByteArray on_disk = ReadAll(copy);
  EXPECT_TRUE(on_disk == last_good)
      << on_disk.size() << " bytes on disk, " << last_good.size() << " before the failed write";
  RecordStore store;
  const RecordStore::LoadResult loaded =
      store.Load(std::vector<uint8_t>(on_disk.begin(), on_disk.end()));
  EXPECT_EQ(loaded.status, RecordStore::LoadStatus::kLoaded);
  EXPECT_EQ(loaded.damaged_bytes, 0u);
  EXPECT_EQ(store.count(), records_in_copy);

  Free();
  main_->AddTestRecord(Result("after", true));
  EXPECT_EQ(ReadAll(copy),
            QByteArray(reinterpret_cast<const char*>(record_->store().image().data()),
                       qsizetype(record_->store().image().size())));
  EXPECT_TRUE(Panel().isEmpty());
}

// Saving the records over their file on a full disk: a box says the file could not be written,
// the file keeps the records it had, the window keeps them unsaved, and a save once there is
// room writes them all.
TEST_P(FullDiskTest, ASaveThatDoesNotFitLeavesTheFileAsItWas) {
  const QString file = folder_ + QStringLiteral("/shift.TRF732");
  for (int i = 0; i < 2; ++i) main_->AddTestRecord(Result("A" + std::to_string(i), true));
  env_.dialogs().save_file_names << file;
  ASSERT_TRUE(record_->SaveRecordFileAs());
  const QByteArray saved = ReadAll(file);
  for (int i = 2; i < 5; ++i) main_->AddTestRecord(Result("A" + std::to_string(i), true));
  Fill();
  EXPECT_FALSE(record_->SaveRecordFile());
  EXPECT_EQ(env_.dialogs().messages, QStringList{U("无法写入文件 ") + file});
  EXPECT_EQ(ReadAll(file), saved);
  EXPECT_TRUE(record_->RecordsModified);
  EXPECT_TRUE(QFile::exists(record_->RecoveryPath())) << "the unsaved records lost their copy";

  Free();
  EXPECT_TRUE(record_->SaveRecordFile());
  EXPECT_EQ(ReadAll(file),
            QByteArray(reinterpret_cast<const char*>(record_->store().image().data()),
                       qsizetype(record_->store().image().size())));
  EXPECT_FALSE(record_->RecordsModified);
}

// The options file on a full disk: the operator is told, the file keeps what it had, and the
// options in memory are written by the next save.
TEST_P(FullDiskTest, OptionsThatCannotBeSavedStayForTheNextSave) {
  const QString options = main_->OptionsPath();
  WriteAll(options, "[Print]\r\nedText=XYZ\r\n[Options]\r\nSkinIndex=3\r\n");
  const QByteArray before = ReadAll(options);
  main_->settings().SkinIndex = 5;
  Fill();
  EXPECT_FALSE(main_->SaveOptions());
  ASSERT_EQ(env_.dialogs().messages.size(), 1);
  EXPECT_EQ(env_.dialogs().messages[0], U("设置未能保存：无法写入文件 ") + options);
  EXPECT_EQ(ReadAll(options), before);

  Free();
  EXPECT_TRUE(main_->SaveOptions());
  const QByteArray after = ReadAll(options);
  EXPECT_TRUE(after.contains("[Print]\r\nedText=XYZ\r\n")) << after.constData();
  EXPECT_TRUE(after.contains("SkinIndex=5\r\n")) << after.constData();
}

INSTANTIATE_TEST_SUITE_P(Disks, FullDiskTest, ::testing::Values(Disk::kSimulated, Disk::kTmpfs),
                         DiskName);

}  // namespace
}  // namespace kq
