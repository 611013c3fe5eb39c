// The texts of the frame filter, find, export, import and playback dialogs.
#pragma once

namespace FrameDlgText {

// The frame list's commands.
inline constexpr char kToolFilter[] = "过滤[&L]...";
// An ampersand inside the brackets marks the following letter as the command's keyboard mnemonic
// in Qt menu and button text.
inline constexpr char kToolFind[] = "查找[&F]...";
inline constexpr char kToolImport[] = "导入通讯报文";
inline constexpr char kToolExport[] = "导出通讯报文";
inline constexpr char kToolPlayback[] = "历史回放";
// This message asks the user to stop the run with F7 before trying again.
inline constexpr char kToolStopFirst[] = "请先停止(F7),再重试";
inline constexpr char kToolSendManual[] = "发送手动报文";

inline constexpr char kInputCaption[] = "手动报文测试";
inline constexpr char kInputTemplates[] = "输入...";
inline constexpr char kInputHex[] = "Hex  发送";
inline constexpr char kInputSend[] = "发送";
inline constexpr char kInputClose[] = "结束";
inline constexpr char kManualSummary[] = "手动发送报文";

inline constexpr char kFilterCaption[] = "过滤帧";
inline constexpr char kExpression[] = "表达式...";
inline constexpr char kClear[] = "清空";
inline constexpr char kApply[] = "应用";
inline constexpr char kStop[] = "停止";
inline constexpr char kTimeColumn[] = "时标";
inline constexpr char kSummaryColumn[] = "帧简析";
// The printf-style placeholders take, in order, an unsigned total and then three ints: matched,
// unmatched and shown. Any caller's arguments must follow this order and these types.
inline constexpr char kFilterStatus[] = "共%u条，匹配%d，不匹配%d, 显示%d";

inline constexpr char kBuilderCaption[] = "过滤器表达式";
inline constexpr char kRelation[] = "关系";
inline constexpr char kValue[] = "值";
inline constexpr char kOptions[] = "选项";
inline constexpr char kNoRelation[] = "无";
inline constexpr char kOk[] = "确定";
inline constexpr char kCancel[] = "取消";

inline constexpr char kFindCaption[] = "查找帧";
inline constexpr char kFindSummary[] = "帧简析";
inline constexpr char kFindData[] = "帧数据";
inline constexpr char kFindRange[] = "时间范围";
inline constexpr char kFindTo[] = "至";
inline constexpr char kFindStart[] = "开始查找";
// This text takes one int, the count of frames found.
inline constexpr char kFindStatus[] = "共%d条";

inline constexpr char kExportCaption[] = "导出通讯数据";
inline constexpr char kExportAll[] = "全部";
inline constexpr char kExportPages[] = "指定页";
inline constexpr char kExportTime[] = "指定时间范围";
inline constexpr char kStartPage[] = "起始页码";
inline constexpr char kEndPage[] = "结束页码";
inline constexpr char kPageCount[] = "页数";
inline constexpr char kStartTime[] = "起始时间";
inline constexpr char kEndTime[] = "结束时间";
inline constexpr char kDuration[] = "时长";
// The text begins with a space so it stays apart from the number it follows.
inline constexpr char kDurationSuffix[] = " 秒";
inline constexpr char kExportTitle[] = "导出";
// These strings use Qt file-dialog filter syntax: a label followed by wildcard patterns in
// parentheses.
inline constexpr char kTextFilter[] = "文本文件(*.txt)";
inline constexpr char kAllFilter[] = "所有文件 (*.*)";

inline constexpr char kImportCaption[] = "导入通讯数据";
inline constexpr char kImportTitle[] = "导入";
inline constexpr char kFileInput[] = "文件输入...";
inline constexpr char kDefaultFormat[] = "默认格式";
inline constexpr char kMacro[] = "宏输入...";
inline constexpr char kContent[] = "内容";
inline constexpr char kFormat[] = "格式";
// There are ten entries. Each pairs a label with a $(name) token for the line template, and the
// token's spelling is what a template must contain.
inline constexpr const char* kMacroItems[] = {"方向 $(dir)", "年 $(year)", "月 $(month)", "日 $(day)",
                                              "小时 $(hour)", "分钟 $(min)", "秒 $(second)", "毫秒 $(mill)",
                                              "帧简析 $(summary)", "帧数据 $(data)"};

inline constexpr char kPlaybackCaption[] = "历史数据回放";
inline constexpr char kFileName[] = "文件名";
inline constexpr char kBrowse[] = "浏览...";
inline constexpr char kReadRange[] = "设定读取范围";
inline constexpr char kReadAll[] = "读取全部";
inline constexpr char kReadSome[] = "指定读取范围";
inline constexpr char kOpenTitle[] = "打开";
// This is a file-dialog filter that limits the playback file chooser to files ending in ".data".
inline constexpr char kRecordFilter[] = "TVX record Files(*.data)";

} // namespace FrameDlgText
