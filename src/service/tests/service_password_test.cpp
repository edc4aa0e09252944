#include "service/service_password.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QPasswordDigestor>
#include <QTemporaryDir>
#include <string>
#include <vector>

namespace kq {
namespace {

constexpr char kFactory[] = "tazkel";

class ServicePasswordTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  QString Folder() const { return dir_.path(); }
  QString File() const { return dir_.filePath(QString::fromLatin1(kStationFileName)); }
  QByteArray Read() const {
    QFile f(File());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  void Write(const QByteArray& bytes) const {
    QFile f(File());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
  }
  bool Matches(const QString& typed) const { return ServicePasswordMatches(Folder(), typed); }
  // The value of the one password line of the file.
  QByteArray StoredValue() const {
    const QByteArray bytes = Read();
    const QByteArray key = QByteArray(kServicePasswordKey) + '=';
    const qsizetype at = bytes.indexOf(key);
    if (at < 0) return {};
    const qsizetype begin = at + key.size();
    return bytes.mid(begin, bytes.indexOf("\r\n", begin) - begin);
  }

  QTemporaryDir dir_;
};

TEST_F(ServicePasswordTest, TheFactoryPasswordHoldsWithoutAnEntry) {
  const std::vector<std::pair<const char*, QByteArray>> stations = {
      {"no file", {}},
      {"no section", "[Options]\r\nSkinIndex=3\r\n"},
      {"no key", "[Service]\r\nOther=1\r\n"},
  };
  for (const auto& [what, bytes] : stations) {
    SCOPED_TRACE(what);
    if (!bytes.isNull()) Write(bytes);
    EXPECT_TRUE(Matches(QString::fromLatin1(kFactory)));
    // The whole text, case and all.
    for (const char* other : {"tazkel1", "Tazkel", "TAZKEL", "tazke", " tazkel", "tazkel ", ""}) {
      EXPECT_FALSE(Matches(QString::fromLatin1(other))) << '"' << other << '"';
    }
  }
}

TEST_F(ServicePasswordTest, ASetPasswordReplacesTheFactoryOneUntilReset) {
  const QString password = QStringLiteral("Kal-42 校准");
  QString error;
  ASSERT_TRUE(SetServicePassword(Folder(), password, &error)) << error.toStdString();
  EXPECT_TRUE(Matches(password));
  EXPECT_FALSE(Matches(QString::fromLatin1(kFactory)));
  EXPECT_FALSE(Matches(QStringLiteral("Kal-42 校")));
  EXPECT_FALSE(Matches(QStringLiteral("kal-42 校准")));
  EXPECT_FALSE(Read().contains("Kal-42"));

  const QByteArray value = StoredValue();
  EXPECT_TRUE(value.startsWith("pbkdf2-sha256$2000$")) << value.toStdString();
  EXPECT_EQ(value.size(), 19 + 32 + 1 + 64);
  // A new salt every time: the same password never gives the same entry.
  ASSERT_TRUE(SetServicePassword(Folder(), password, &error));
  EXPECT_NE(StoredValue(), value);
  EXPECT_TRUE(Matches(password));

  ASSERT_TRUE(ResetServicePassword(Folder(), &error)) << error.toStdString();
  EXPECT_TRUE(Matches(QString::fromLatin1(kFactory)));
  EXPECT_FALSE(Matches(password));
}

TEST_F(ServicePasswordTest, EveryOtherLineOfTheFileStays) {
  // Comments, GBK, blanks, the section in the middle, another key after the password's place.
  const QByteArray head =
      "; station 3\r\n"
      "[Station]\r\n"
      "Line = 3\r\n"
      "Name=\xB2\xE2\xCA\xD4\r\n"
      "\r\n"
      "[service]\r\n"
      "Operator=\"  x \"\r\n";
  const QByteArray tail =
      "; keep this\r\n"
      "\r\n"
      "[Later]\r\n"
      "k=v\r\n";
  Write(head + tail);
  QString error;
  ASSERT_TRUE(SetServicePassword(Folder(), QStringLiteral("first"), &error)) << error.toStdString();
  const QByteArray first = StoredValue();
  EXPECT_EQ(Read(), head + kServicePasswordKey + '=' + first + "\r\n" + tail);

  // Set again: replaced where it stands, under the file's own spelling of the name.
  QByteArray edited = Read();
  edited.replace(kServicePasswordKey, "calibrationpassword");
  Write(edited);
  ASSERT_TRUE(SetServicePassword(Folder(), QStringLiteral("second"), &error));
  const QByteArray written = Read();
  const QByteArray second = written.mid(head.size() + 20, first.size());
  EXPECT_EQ(written, head + "calibrationpassword=" + second + "\r\n" + tail);
  EXPECT_TRUE(Matches(QStringLiteral("second")));

  // A reset takes out every line of the name, and only those.
  Write(head + "CalibrationPassword=" + first + "\r\n" + "CALIBRATIONPASSWORD=" + second + "\r\n" +
        tail);
  ASSERT_TRUE(ResetServicePassword(Folder(), &error)) << error.toStdString();
  EXPECT_EQ(Read(), head + tail);
  EXPECT_TRUE(Matches(QString::fromLatin1(kFactory)));
}

TEST_F(ServicePasswordTest, ADamagedEntryMatchesNothing) {
  QString error;
  ASSERT_TRUE(SetServicePassword(Folder(), QStringLiteral("good"), &error));
  const std::string good = StoredValue().toStdString();
  const std::string scheme = good.substr(0, 13), salt = good.substr(19, 32),
                    hash = good.substr(52, 64);
  auto entry = [](const std::string& s, const std::string& n, const std::string& salt_hex,
                  const std::string& hash_hex) {
    return s + '$' + n + '$' + salt_hex + '$' + hash_hex;
  };
  std::string other_salt = salt, not_hex = salt;
  other_salt[0] = other_salt[0] == '0' ? '1' : '0';
  not_hex[0] = 'g';
  const std::vector<std::string> damaged = {
      "",
      "good",
      entry("PBKDF2-SHA256", "2000", salt, hash),
      entry("pbkdf2-sha1", "2000", salt, hash),
      entry(scheme, "9999999999", salt, hash),
      entry(scheme, "+2000", salt, hash),
      entry(scheme, "-2000", salt, hash),
      entry(scheme, "2e3", salt, hash),
      entry(scheme, "", salt, hash),
      entry(scheme, "2000", salt.substr(2), hash),
      entry(scheme, "2000", salt + "00", hash),
      entry(scheme, "2000", not_hex, hash),
      entry(scheme, "2000", salt, hash.substr(2)),
      entry(scheme, "2000", salt, hash + "00"),
      entry(scheme, "2000", salt, hash.substr(0, 62) + "z0"),
      entry(scheme, "2000", other_salt, hash),
      entry(scheme, "2000", salt, hash) + "$",
      scheme + "$2000$" + salt,
  };
  // The entry the cases are made from works as it is.
  Write(QByteArray("[Service]\r\nCalibrationPassword=") +
        entry(scheme, "2000", salt, hash).c_str());
  ASSERT_TRUE(Matches(QStringLiteral("good")));
  for (const std::string& value : damaged) {
    Write(QByteArray("[Service]\r\nCalibrationPassword=") + value.c_str() + "\r\n");
    EXPECT_FALSE(Matches(QStringLiteral("good"))) << value;
    EXPECT_FALSE(Matches(QString::fromLatin1(kFactory))) << value;
    EXPECT_FALSE(Matches(QString())) << value;
  }

  // Damage that hides the entry from the reader is no reason to take the factory password: a
  // station that had a password of its own keeps it out.
  const QByteArray line = "CalibrationPassword=" + QByteArray(good.c_str());
  const std::vector<QByteArray> hidden = {
      "[Service]\r\nCalibrationPassword\r\n",
      "[Service]\r\nCalibrationPassworf=" + QByteArray(good.c_str()) + "\r\n",
      "[Servic\r\n" + line + "\r\n",
      "\xEF\xBB\xBF[Service]\r\n" + line + "\r\n",
      "[Other]\r\n" + line + "\r\n",
      "[Service]\r\ncalibrationpassword\r\n",
      // Commented out by hand: `kq742-tool service-password --reset` is the way back.
      "[Service]\r\n; CalibrationPassword=x\r\nOther=1\r\n",
  };
  for (const QByteArray& file : hidden) {
    Write(file);
    EXPECT_FALSE(Matches(QString::fromLatin1(kFactory))) << file.toStdString();
  }
  // A station file that never had one: the factory password.
  Write("[Station]\r\nName=Line 3\r\n");
  EXPECT_TRUE(Matches(QString::fromLatin1(kFactory)));
  Write(QByteArray(4096, '\xFF'));
  EXPECT_TRUE(Matches(QString::fromLatin1(kFactory)));
}

TEST_F(ServicePasswordTest, IterationCountsOutsideTheLimitsAreRefused) {
  // Entries made right for their count: only the limits decide. A count above them would stall
  // the main window on every keystroke.
  const QByteArray salt = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
  const struct {
    int iterations;
    bool taken;
  } cases[] = {{kMinIterations - 1, false},
               {kMinIterations, true},
               {kMaxIterations, true},
               {kMaxIterations + 1, false}};
  for (const auto& c : cases) {
    const QByteArray hash = QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, "good",
                                                               salt, c.iterations, 32);
    Write("[Service]\r\nCalibrationPassword=pbkdf2-sha256$" + QByteArray::number(c.iterations) +
          '$' + salt.toHex() + '$' + hash.toHex() + "\r\n");
    EXPECT_EQ(Matches(QStringLiteral("good")), c.taken) << c.iterations;
  }
}

TEST_F(ServicePasswordTest, RefusedWritesLeaveTheStationAsItWas) {
  QString error;
  EXPECT_FALSE(SetServicePassword(Folder(), QString(), &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_FALSE(QFile::exists(File()));

  error.clear();
  const QString missing = Folder() + QStringLiteral("/missing");
  EXPECT_FALSE(SetServicePassword(missing, QStringLiteral("x"), &error));
  EXPECT_FALSE(error.isEmpty());

  // A Station.ini that cannot be read: never written over, and nothing matches, the factory
  // password included.
  ASSERT_TRUE(QDir(Folder()).mkdir(QString::fromLatin1(kStationFileName)));
  error.clear();
  EXPECT_FALSE(SetServicePassword(Folder(), QStringLiteral("x"), &error));
  EXPECT_TRUE(error.contains(QString::fromLatin1(kStationFileName))) << error.toStdString();
  EXPECT_FALSE(ResetServicePassword(Folder(), &error));
  EXPECT_FALSE(Matches(QString::fromLatin1(kFactory)));

  // A reset of a station without a file makes none.
  QTemporaryDir empty;
  EXPECT_TRUE(ResetServicePassword(empty.path(), &error));
  EXPECT_TRUE(QDir(empty.path()).isEmpty());
}

TEST(ServicePasswordLibrary, HoldsNoClearTextOfTheFactoryPassword) {
  QFile library(QStringLiteral(KQ742_SERVICE_LIBRARY));
  ASSERT_TRUE(library.open(QIODevice::ReadOnly));
  const QByteArray bytes = library.readAll();
  ASSERT_GT(bytes.size(), 0);
  const QString factory = QString::fromLatin1(kFactory);
  EXPECT_FALSE(bytes.contains(factory.toLatin1()));
  // As a QStringLiteral would hold it.
  EXPECT_FALSE(bytes.contains(
      QByteArray(reinterpret_cast<const char*>(factory.utf16()), factory.size() * 2)));
}

}  // namespace
}  // namespace kq
