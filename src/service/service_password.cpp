#include "service/service_password.h"

#include <algorithm>

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_io.h"
#include "core/profile.h"

namespace kq {
namespace {

constexpr std::string_view kScheme = "pbkdf2-sha256";
constexpr qsizetype kSaltSize = 16;
constexpr qsizetype kHashSize = 32;  // one SHA-256 block of output

// The factory password's entry, made once with a random salt; the program holds no text of it.
constexpr std::string_view kFactoryEntry =
    "pbkdf2-sha256$2000$16d5461edb8e63dd64748457109f78b4$"
    "9fce74db48c733d04e3100c62bc574fc65a0126142af3946501dca79b6e59253";

struct Entry {
  int iterations = 0;
  QByteArray salt;
  QByteArray hash;
};

bool IsHex(std::string_view text) {
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

// Exactly `size` bytes as 2 * size hex digits, or nothing (QByteArray::fromHex would skip what is
// not a digit and take the rest).
std::optional<QByteArray> FromHex(std::string_view text, qsizetype size) {
  if (text.size() != size_t(size) * 2 || !IsHex(text)) return std::nullopt;
  return QByteArray::fromHex(QByteArray(text.data(), qsizetype(text.size())));
}

// scheme$iterations$salt$hash, every field as strict as it is written: whatever else is there
// gives nothing.
std::optional<Entry> ParseEntry(std::string_view value) {
  std::vector<std::string_view> fields;
  for (size_t start = 0;;) {
    const size_t end = value.find('$', start);
    fields.push_back(value.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (fields.size() != 4 || fields[0] != kScheme) return std::nullopt;
  const std::string_view count = fields[1];
  Entry entry;
  // Digits only: from_chars would take a sign, and "+" or blanks are not written by us.
  if (count.empty() || count.size() > 6 || count.find_first_not_of("0123456789") != count.npos) {
    return std::nullopt;
  }
  std::from_chars(count.data(), count.data() + count.size(), entry.iterations);
  if (entry.iterations < kMinIterations || entry.iterations > kMaxIterations) return std::nullopt;
  std::optional<QByteArray> salt = FromHex(fields[2], kSaltSize);
  std::optional<QByteArray> hash = FromHex(fields[3], kHashSize);
  if (!salt || !hash) return std::nullopt;
  entry.salt = std::move(*salt);
  entry.hash = std::move(*hash);
  return entry;
}

// Through a volatile pointer, so the stores are not dropped as dead. `bytes` must be its buffer's
// only owner, or data() would wipe a fresh copy.
void Wipe(QByteArray& bytes) {
  if (bytes.isEmpty()) return;
  volatile char* p = bytes.data();
  for (qsizetype i = 0; i < bytes.size(); ++i) p[i] = 0;
}

// The hash of `text` under the entry's salt and count. The UTF-8 copy made for it is wiped;
// Qt's HMAC pads the key into a buffer of its own, freed as it returns.
QByteArray Derive(const QString& text, int iterations, const QByteArray& salt) {
  QByteArray utf8 = text.toUtf8();
  QByteArray hash = QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, utf8, salt,
                                                       iterations, quint64(kHashSize));
  Wipe(utf8);
  return hash;
}

// Every byte is looked at whatever the first difference, so the time taken tells nothing about
// how much of a guess was right.
bool SameBytes(const QByteArray& a, const QByteArray& b) {
  if (a.size() != b.size()) return false;  // the sizes are fixed, not secret
  unsigned char difference = 0;
  for (qsizetype i = 0; i < a.size(); ++i) {
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

std::filesystem::path StationFile(const QString& station_folder) {
#ifdef _WIN32
  const std::filesystem::path folder(station_folder.toStdWString());
#else
  const QByteArray name = QFile::encodeName(station_folder);
  const std::filesystem::path folder(std::string(name.constData(), size_t(name.size())));
#endif
  return folder / kStationFileName;
}

void SetError(QString* error, const std::string& message) {
  if (error != nullptr) *error = QString::fromStdString(message);
}

}  // namespace

// Whether `bytes` hold the key's name or the start of an entry anywhere, in any case: a file
// that once had a password of its own.
bool MentionsPasswordKey(std::string_view bytes) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  const auto contains = [&](std::string_view word) {
    return std::search(bytes.begin(), bytes.end(), word.begin(), word.end(),
                       [&](char a, char b) { return lower(a) == lower(b); }) != bytes.end();
  };
  return contains(kServicePasswordKey) || contains("pbkdf2-");
}

bool ServicePasswordMatches(const QString& station_folder, const QString& typed) {
  const std::filesystem::path path = StationFile(station_folder);
  std::error_code ec;
  const bool exists = std::filesystem::exists(path, ec) || ec;
  std::optional<std::string> value;
  if (exists) {
    const std::optional<std::vector<uint8_t>> bytes = ReadWholeFile(path, ProfileFile::kMaxFileSize);
    if (!bytes) return false;
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    value = ProfileFile::Parse(text).ReadString(kServiceSection, kServicePasswordKey);
    // The factory password only for a station that never had one of its own: a damaged file
    // whose entry cannot be found (a lost '=', a damaged section line, a byte-order mark in
    // front of it) must not open the panel with the password everyone knows.
    if (!value && MentionsPasswordKey(text)) return false;
  }
  const std::optional<Entry> entry = ParseEntry(value ? std::string_view(*value) : kFactoryEntry);
  if (!entry) return false;
  return SameBytes(Derive(typed, entry->iterations, entry->salt), entry->hash);
}

bool SetServicePassword(const QString& station_folder, const QString& password, QString* error) {
  if (password.isEmpty()) {
    SetError(error, "the service password must not be empty");
    return false;
  }
  std::array<quint32, kSaltSize / sizeof(quint32)> words{};
  QRandomGenerator::system()->generate(words.begin(), words.end());
  QByteArray salt(kSaltSize, Qt::Uninitialized);
  std::memcpy(salt.data(), words.data(), size_t(kSaltSize));
  const QByteArray hash = Derive(password, kServicePasswordIterations, salt);
  if (hash.size() != kHashSize) {
    SetError(error, "the password could not be hashed");
    return false;
  }
  const std::string value = std::string(kScheme) + '$' +
                            std::to_string(kServicePasswordIterations) + '$' +
                            salt.toHex().toStdString() + '$' + hash.toHex().toStdString();
  const ProfileFile::SaveResult saved =
      ProfileFile::Update(StationFile(station_folder), [&value](ProfileFile& file) {
        file.WriteString(kServiceSection, kServicePasswordKey, value);
      });
  if (!saved.ok) SetError(error, saved.error);
  return saved.ok;
}

bool ResetServicePassword(const QString& station_folder, QString* error) {
  const std::filesystem::path path = StationFile(station_folder);
  ProfileFile file;
  const ProfileFile::LoadResult loaded = file.Load(path);
  if (!loaded.ok) {
    SetError(error, loaded.error);
    return false;
  }
  // A missing file stays missing, and a file without the key is not written at all.
  if (!file.DeleteKey(kServiceSection, kServicePasswordKey)) return true;
  while (file.DeleteKey(kServiceSection, kServicePasswordKey)) {
  }
  const ProfileFile::SaveResult saved = file.Save(path);
  if (!saved.ok) SetError(error, saved.error);
  return saved.ok;
}

}  // namespace kq
