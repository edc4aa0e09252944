// The operator's texts of the label window, in one place.
#pragma once

namespace kq::print_preview_texts {

inline constexpr char kCaption[] = "打印条码";

inline constexpr char kPrinterLabel[] = "打印机：";
inline constexpr char kPrinterProperties[] = "打印机属性";
inline constexpr char kGetCodeModeLabel[] = "取序列号方式：";
inline constexpr const char* kGetCodeModes[] = {"ASN全部17位", "ASN前11位+倒数第2位"};
inline constexpr char kTextLabel[] = "序列号内容：";
inline constexpr char kRotateLabel[] = "整体旋转角度：";
inline constexpr const char* kRotations[] = {"0度", "90度", "180度", "270度"};
inline constexpr char kPrintBarcode[] = "打印序列号条码";
inline constexpr char kLeftMarginLabel[] = "左边距(mm)：";
inline constexpr char kTopMarginLabel[] = "上边距(mm)：";
inline constexpr char kHeightLabel[] = "高度(mm)：";
inline constexpr char kWidthLabel[] = "宽度(mm)：";
inline constexpr char kPrintText[] = "打印序列号文本";
inline constexpr char kFontLabel[] = "字体：";
inline constexpr char kBold[] = "粗体";
inline constexpr char kItalic[] = "斜体";
inline constexpr char kUnderline[] = "下划线";
inline constexpr char kPrintFixText[] = "打印固定文本";
inline constexpr char kFixTextLabel[] = "内容：";
inline constexpr char kPrintPass[] = "测试结果OK才打印";
inline constexpr char kPrintDifferent[] = "序列号不同才打印";
inline constexpr char kOpenTemplate[] = "打开模板";
inline constexpr char kPrint[] = "打印";
inline constexpr char kSaveTemplate[] = "模板另存为";
inline constexpr char kHighQuality[] = "高品质预览图像";

inline constexpr char kTemplateFilter[] = "Print Files(*.PNT)|*.PNT|All files(*.*)|*.*";
inline constexpr char kTemplateSuffix[] = "PNT";

// Shown on the preview's white area when there is no printer whose page could be shown.
inline constexpr char kNoPrinter[] = "未安装打印机";
// Followed by the reason, which names the file.
inline constexpr char kSaveFailed[] = "条码打印设置未能保存：";
inline constexpr char kOpenFailed[] = "模板未能打开：";
// Followed by the serial of the label that did not print.
inline constexpr char kPrintFailed[] = "条码打印失败：";

}  // namespace kq::print_preview_texts
