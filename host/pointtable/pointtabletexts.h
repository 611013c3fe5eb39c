// The texts of the point-table import and export: the dialogs' labels and messages and
// the workbook readers' and writer's error texts, in one table.
#pragma once

namespace PointTableTexts {

// Import dialog.
inline constexpr char kImportCaption[] = "导入点表";
inline constexpr char kWorkbookGroup[] = "EXCEL配置文件";
inline constexpr char kFileName[] = "文件名";
inline constexpr char kBrowse[] = "浏览...";
inline constexpr char kSheetName[] = "表单名";
inline constexpr char kKind[] = "类别";
inline constexpr char kNumberColumn[] = "“点号”列";
inline constexpr char kNameColumn[] = "“名称”列";
inline constexpr char kCoefficientColumn[] = "\"系数\"列";
inline constexpr char kNumber[] = "点号";
inline constexpr char kName[] = "名称";
inline constexpr char kCoefficient[] = "系数";
inline constexpr char kClear[] = "清空";
inline constexpr char kRefresh[] = "刷新";
inline constexpr char kImport[] = "导入";
inline constexpr char kEnd[] = "结束";
inline constexpr char kTelemetry[] = "遥测";
inline constexpr char kTelesignal[] = "遥信";
inline constexpr char kTelecontrol[] = "遥控";
inline constexpr char kIllegalColumn[] = "列名包含非法字符";
inline constexpr char kImportDone[] = "点表导入完成";
inline constexpr char kNothingToImport[] = "没有任何可导入的内容";
inline constexpr char kOpenTitle[] = "Open";
inline constexpr char kExcelFilter[] = "Excel Files(*.xls *.xlsx)";
inline constexpr char kAllFilter[] = "All Files (*.*)";
inline constexpr char kNumberFormat[] = "%ld";
inline constexpr char kCoefficientFormat[] = "%lf";

// Export dialog.
inline constexpr char kExportCaption[] = "导出点表";
inline constexpr char kExportTitle[] = "导出";
inline constexpr char kFolder[] = "文件路径";
inline constexpr char kDot[] = ".";
inline constexpr char kExtension[] = "xlsx";
inline constexpr char kOk[] = "确定";
inline constexpr char kCancel[] = "取消";
inline constexpr char kEnterFileName[] = "请填写文件名称";
inline constexpr char kOverwrite[] = "相同文件名的文件已经存在，是否覆盖？";

// Workbook readers and writer. Not texts of the Windows build, whose data provider told
// its errors in its own words.
inline constexpr char kCannotOpen[] = "无法打开文件：%s";
inline constexpr char kUnknownFormat[] = "不是Excel工作簿：%s";
inline constexpr char kBadZip[] = "工作簿压缩包损坏：%s";
inline constexpr char kMissingPart[] = "工作簿缺少部件：%s";
inline constexpr char kPartTooLarge[] = "工作簿部件过大：%s";
inline constexpr char kBadXml[] = "工作簿部件格式错误：%s（%s）";
inline constexpr char kBadCell[] = "单元格格式错误：%s";
inline constexpr char kNoSheet[] = "工作表不存在：%s";
inline constexpr char kBadCompoundFile[] = "复合文档格式错误：%s";
inline constexpr char kBadBiff[] = "工作簿记录格式错误：%s";
inline constexpr char kSheetTooLarge[] = "工作表过大：%s";
inline constexpr char kXlsError[] = "读取工作簿失败（%d）：%s";
inline constexpr char kWriteFailed[] = "写入工作簿失败：%s";

} // namespace PointTableTexts
