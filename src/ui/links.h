// The maker's addresses: where the update check asks, the download page, and the about box's
// contacts. They are build settings (the CMake cache variables KQ742_UPDATE_URL,
// KQ742_DOWNLOAD_URL and KQ742_ABOUT_MAIL/_WEB/_WEB2/_IM/_SHOP), so that a station's build
// carries its maker's addresses and ours carries only placeholders.
#pragma once

#include <QString>
#include <QUrl>
#include <array>

namespace kq {

// The address of "version.txt"; empty turns the update check off. The environment variable
// KQ742_UPDATE_URL, when it is set (also when set to nothing), is used in place of the build
// setting: to try a server before building with it, or to keep a run off the network.
QString UpdateCheckUrl();

// The page the operator is sent to when a newer release exists; empty: nothing is opened.
QUrl DownloadPageUrl();

// The about box's contacts, in the order their areas are tested.
enum class Contact { kMail, kWeb, kWeb2, kMessaging, kShop };
inline constexpr int kContactCount = 5;
QUrl ContactUrl(Contact contact);

}  // namespace kq
