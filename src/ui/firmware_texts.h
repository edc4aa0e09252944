// The texts of the firmware update, as the operator sees them (UTF-8).
#pragma once

namespace kq::firmware_texts {

inline constexpr char kQuestion0[] =
    "1、固件需要更新,以适应新版本软件,更新前请取下被测产品,以免更新过程中仪器不稳定造成损坏。\n\n"
    "2、更新可能会清除仪器上所有测试文件，可以先用旧版本软件导出测试文件保存在电脑上，再运行新软件，"
    "更新完成再导入。\n\n"
    "3、确认更新，仪器将重启进入更新模式，PC软件自动开始更新固件，如果没有自动开始，请关闭并重新运行PC"
    "软件。\n\n是否进行更新?";
inline constexpr char kQuestion1[] = "固件需要更新,以適應新版本軟件。\n\n是否進行更新?";
inline constexpr char kQuestion2[] = "Need to update Firmware.\n\nYes or No?";

inline constexpr char kCaption0[] = "正在更新固件,请稍等...";
inline constexpr char kCaption1[] = "正在更新固件,請稍等...";
inline constexpr char kCaption2[] = "Updating System Firmware...";

inline constexpr char kDesignCaption[] = "正在更新固件";
inline constexpr char kDesignNote[] = "完成更新后，有可能自动恢复出厂设置，请重新设置。";
inline constexpr char kProgressNote[] =
    "1.完成更新后，有可能自动恢复出厂设置，请重新设置。\n"
    "2.如果更新失败，请同时按住仪器上面4个键重新开机更新。";

inline constexpr char kAuxLoadFailed[] = "打开MiniMCU程序失败！";
inline constexpr char kMainLoadFailed[] = "打开ARM程序失败！";
inline constexpr char kUpToDate[] = "固件已经是最新版本，不必更新!";
inline constexpr char kConnectFailed[] = "更新失败,连接仪器失败!";
// The transfer stopped before the end (the instrument was lost): the operator must restart it.
inline constexpr char kTransferFailed[] =
    "固件更新失败！请同时按住仪器上面4个键重新开机，再运行本软件重新更新。";
// The program was delivered without firmware for the instrument.
inline constexpr char kNoFirmware[] = "本软件没有附带仪器固件，不能更新仪器固件。";

}  // namespace kq::firmware_texts
