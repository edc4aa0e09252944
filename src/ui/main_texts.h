// The operator's texts of the main window, in one place.
#pragma once

namespace kq::main_texts {

inline constexpr char kAlreadyRunning[] = "软件已经运行，不可以运行两个软件";
inline constexpr char kApplicationTitle[] = "KQ-742";

inline constexpr char kConnected[] = "仪器已连接";
inline constexpr char kNotConnected[] = "仪器未连接";
inline constexpr char kInUse0[] = "仪器已被占用";
inline constexpr char kInUse1[] = "儀器已被佔用";
inline constexpr char kInUse2[] = "Device already in using";
inline constexpr char kNotConnectedMessage[] = "仪器未连接!";
inline constexpr char kReadSettingsFailed[] = "读取仪器设置失败!";
inline constexpr char kUpdateFirmware[] =
    "无法显示结果,请更新固件,更新方法：重启软件,选择更新固件！";
inline constexpr char kCloseAnyway[] = "是否仍然退出？";
inline constexpr char kSerialWriteFailed[] = "序列号文件写入失败：";
// Followed by the cause, which names the file.
inline constexpr char kOptionsSaveFailed[] = "设置未能保存：";

// After a test: the laser marking program and the serial output.
inline constexpr char kMarkerNotRunning[] = "未找到HAN'S LASER，请运行HAN'S LASER";
inline constexpr char kMarkerNoControls[] = "在HAN'S LASER中没有找到控件";
inline constexpr char kSerialFileFailed[] = "输出序列号到文件失败！";
inline constexpr char kPasteUnsupported[] = "当前桌面不支持模拟按键，序列号只复制到剪贴板";

inline constexpr char kBuildDatePrefix[] = "更新日期: ";
inline constexpr char kProductText[] =
    "支持苹果/普通手机/数据线/充电线/数据头/充电头\n支持iOS6,7,8,9操作系统,支持MFI认证原装线";
inline constexpr char kSelfTestNote[] =
    "注意:\n1.自检只是检测部分项目,自检通过不能代表仪器没有问题";

// Window captions per language (plain texts).
inline constexpr char kCaption0[] = "KQ-742 苹果数据线双面测试仪";
inline constexpr char kCaption1[] = "KQ-742 蘋果數據線雙面測試儀";
inline constexpr char kCaption2[] = "KQ-742 Lightning Cable Double-Side Tester";

inline constexpr char kSimulatedSuffix[] = " [仿真仪器]";
inline constexpr char kSimulatedPanel[] = "仿真仪器";
inline constexpr char kSimulatedPlugIn[] = "插入仪器";
inline constexpr char kSimulatedPullOut[] = "拔出仪器";
inline constexpr char kSimulatedRemoveCable[] = "拔出线缆";

inline constexpr char kMenuButton[] = "菜单&M";

// Caption tabs and page captions.
inline constexpr const char* kTabCaptions[] = {"测试",     "协议",       "工程模式",
                                               "手动控制", "手动IO控制", "自检"};
inline constexpr const char* kPageCaptions[] = {"量产测试", "苹果协议测试", "工程模式",
                                                "手动控制", "手动IO控制",   "自检"};

// The update check's question when a newer release exists, per language.
inline constexpr char kNewerRelease0[] =
    "本软件有更新版本,在下载中心里找到\"苹果数据线双面测试仪KQ-742\"下载,是否下载?";
inline constexpr char kNewerRelease1[] =
    "本軟件有更新版本,在下載中心里找到\"隻果數據線雙面測試儀KQ-742\"下載,是否下載?";
inline constexpr char kNewerRelease2[] = "Found new software,download it?";

// The operator's manual beside the program, and what is said when it does not open.
inline constexpr char kManualFile[] = "KQ-742使用说明书.pdf";
inline constexpr char kManualMissing[] =
    "请检查是否安装了PDF文档阅读器，或者\"KQ-742使用说明书.pdf\"不存在！";

// Instrument information box, one format per language.
inline constexpr char kInfoFormat0[] =
    "        序 列 号: %010u\n\n        硬件版本: %d.%02d\n\n        Bios版本: %d.%02d\n\n"
    "        固件日期: %d.%02d.%02d\n";
inline constexpr char kInfoFormat1[] =
    "        序 列 號: %010u\n\n        硬件版本: %d.%02d\n\n        Bios版本: %d.%02d\n\n"
    "        固件版本: %d.%02d.%02d\n";
inline constexpr char kInfoFormat2[] =
    "Serial No. %010u\n Hardware: %d.%02d\n     Bios: %d.%02d\n Firmware: %d.%02d.%02d";

}  // namespace kq::main_texts
