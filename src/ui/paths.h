#pragma once

#include <QFile>
#include <QString>
#include <filesystem>

namespace kq {

// A file name from a dialog or an option as a path for the file layers below the windows.
inline std::filesystem::path ToPath(const QString& name) {
#ifdef _WIN32
  return std::filesystem::path(name.toStdWString());
#else
  const QByteArray bytes = QFile::encodeName(name);
  return std::filesystem::path(std::string(bytes.constData(), size_t(bytes.size())));
#endif
}

// The other way: a path of the file layers as the operator reads it.
inline QString FromPath(const std::filesystem::path& path) {
#ifdef _WIN32
  return QString::fromStdWString(path.wstring());
#else
  return QFile::decodeName(path.c_str());
#endif
}

}  // namespace kq
