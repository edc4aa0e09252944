// The service password, which shows the load-calibration panel of the main window while it is typed
// into the masked edit above it. It is kept as a salted PBKDF2-HMAC-SHA256 hash under key
// "CalibrationPassword" of section [Service] of "Station.ini" in the station folder:
//
//   CalibrationPassword=pbkdf2-sha256$<iterations>$<salt, 32 hex digits>$<hash, 64 hex digits>
//
// - No file, or no key: the factory password. The program holds only its hash, never its text.
// - A value that is there but not of that form (a hex digit missing, a wrong length, an iteration
//   count outside kMinIterations..kMaxIterations, an empty value), or a file that cannot be read:
//   nothing matches. A damaged entry never falls back to the factory password, so a station
//   whose password was changed is never opened with the widely known default; the entry is set
//   again (or removed) with kq742-tool service-password.
// - The typed text is compared as its UTF-8 bytes, case and blanks included.
//
// The check runs on every keystroke in the edit, so the iteration count is kept to what costs well
// under a frame: a check with 2000 rounds takes about 3 ms on one core of the build machine
// (bench/service_bench). Qt's HMAC costs about 1.6 us a round, so 10000 would take a whole frame
// (16 ms) per keystroke. The hash keeps the text out of the file; anyone who may write Station.ini
// can set a password of their own anyway, so the count only slows a guess at the text from a
// copy of the file.
#pragma once

#include <QString>

namespace kq {

inline constexpr char kStationFileName[] = "Station.ini";
inline constexpr char kServiceSection[] = "Service";
inline constexpr char kServicePasswordKey[] = "CalibrationPassword";

// Iterations of new entries, and the counts an entry may have to be taken at all.
inline constexpr int kServicePasswordIterations = 2000;
inline constexpr int kMinIterations = 1000;
inline constexpr int kMaxIterations = 100000;

// Whether `typed` is the service password of the station folder. The text's UTF-8 copy is wiped
// before this returns. The comparison of the hashes takes the same time wherever they differ.
bool ServicePasswordMatches(const QString& station_folder, const QString& typed);

// Stores the hash of `password` (new random salt) in the station folder's Station.ini, made when
// missing, written through a temporary file and a rename; every other line of the file stays as
// it was (CR LF line ends, as every profile file the program writes). An empty password, a file
// that exists but cannot be read, and a failed write give false and a message in `error`.
bool SetServicePassword(const QString& station_folder, const QString& password, QString* error);

// Removes the key (every line of that name in [Service]), so the factory password holds again.
// A missing file or key is left as it is and gives true.
bool ResetServicePassword(const QString& station_folder, QString* error);

}  // namespace kq
