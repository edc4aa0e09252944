// The operator's texts of the laser marking and serial output options dialog, in one place.
#pragma once

namespace kq::options_texts {

inline constexpr char kCaption[] = "激光打标设置";

inline constexpr char kMarkTab[] = "打标";
inline constexpr char kPrinterLabel[] = "打标机软件：";
inline constexpr char kPrinterEntry[] = "Hans Laser Marking";
inline constexpr char kCodeModeLabel[] = "取码方式：";
inline constexpr char kFromLabel[] = "取ASN第";
inline constexpr char kToLabel[] = "到";
inline constexpr char kTailLabel[] = "字符,再加上字符";
inline constexpr char kSendCodeOnly[] = "只送到打标机,不打印";
// The trailing blank is part of the caption.
inline constexpr char kSendCodeAndPrint[] = "送到打标机并打印 ";
inline constexpr char kMemoLine1[] = "目前支持大族激光打标机：UV-3S，UV-3C";
inline constexpr char kMemoLine2[] = "软件版本：HAN'S Laser Marking Software V5.3.5";

inline constexpr char kOutputTab[] = "输出序列号";
inline constexpr char kDestinationLabel[] = "输出目标：";
inline constexpr const char* kDestinations[] = {"复制到剪贴板", "复制到剪贴板并粘贴",
                                                "输出到TXT文件"};
inline constexpr char kGetCodeModeLabel[] = "取码方式：";
inline constexpr const char* kGetCodeModes[] = {"取ASN前11位加上倒数第2位", "取ASN全部17位码"};
inline constexpr char kFileNameLabel[] = "输出到文件：";
inline constexpr char kBrowse[] = "浏览";
inline constexpr char kFileFilter[] = "Text Files(*.TXT)|*.TXT|All Files(*.*)|*.*";
inline constexpr char kFileSuffix[] = "TXT";

inline constexpr char kOk[] = "确定(&O)";
inline constexpr char kCancel[] = "取消(&C)";

inline constexpr char kBadStart[] = "取码起始字符数值错误，请设定为1-17";
// Followed by the start position and kBadEndSuffix.
inline constexpr char kBadEndPrefix[] = "取码结束字符数值错误，请设定为";
inline constexpr char kBadEndSuffix[] = "-17";
// The options file holds texts in GBK: a character it cannot hold would be saved as '?'.
inline constexpr char kTailNotGbk[] = "附加字符中有无法保存的字符，请修改";
inline constexpr char kFileNameNotGbk[] = "输出文件名中有无法保存的字符，请改用别的文件名";

}  // namespace kq::options_texts
