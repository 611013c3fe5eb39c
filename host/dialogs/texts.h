// The texts of the host's dialogs, in one table.
#pragma once

namespace DialogTexts {

// Go-to-page dialog.
inline constexpr char kGoPageCaption[] = "转到页";
// The two %ld conversions take the lowest and highest page as long values; 1 and 40 put "1-40"
// inside the parentheses.
inline constexpr char kGoPageRange[] = "页(%ld-%ld)";
inline constexpr char kInvalidPage[] = "请输入有效页";
// This entry is English, unlike the entries around it.
inline constexpr char kPositiveInteger[] = "Please enter a positive integer.";

// New-project dialog.
inline constexpr char kNewCaption[] = "新建";
inline constexpr char kName[] = "名称";
inline constexpr char kLocation[] = "路径";
inline constexpr char kBrowse[] = "浏览...";
inline constexpr char kProtocol[] = "协议类型";
inline constexpr char kOk[] = "确定";
inline constexpr char kCancel[] = "取消";
inline constexpr char kEnterName[] = "请输入名称";
// The backslash and the double quote are escaped in the literal, so the shown list reads \, /, ",
// :, * at run time.
inline constexpr char kNameCharacters[] = "名称不允许包含字符\\, /, \", :, *";
inline constexpr char kLocationEmpty[] = "位置不能为空!";
inline constexpr char kLocationInvalid[] = "位置不是一个有效的路径!";
inline constexpr char kProjectExists[] = "相同名称的项目已经存在!";
// This is a settings key path rather than display text, with the slash between the group and the
// entry name.
inline constexpr char kRememberedProtocol[] = "Settings/CNewTestDlg_Protocol";

// About box.
inline constexpr char kAboutCaption[] = "关于 HV-735电力规约分析系统";
inline constexpr char kAboutTitle[] = "HV-735电力规约分析系统";
inline constexpr char kAboutWarning[] =
    "警告: 本计算机程序受著作权法和国际条约保护。未经授权擅自复制或传播本程序的部分或全部，"
    "将受到严厉的民事和刑事制裁。";
inline constexpr char kAboutInternal[] = "内部测试版本，仅供测试使用。";

// Communication and device set-up dialogs.
inline constexpr char kComSetCaption[] = "通讯参数配置";
inline constexpr char kDevSetCaption[] = "终端定义";
inline constexpr char kHexadecimal[] = "十六进制";
inline constexpr char kAdd[] = "添加";
inline constexpr char kEnd[] = "结束";
inline constexpr char kCmdParamCaption[] = "命令参数";
inline constexpr char kCmdEditCaption[] = "测试命令编辑器";
inline constexpr char kCmdEditHint[] = "选择树节点进行编辑";
inline constexpr char kCmdEditHintText[] = "红色树节点代表可编辑部分";

// Statistics dialogs.
inline constexpr char kStatYxCaption[] = "遥信统计";
inline constexpr char kStatYcCaption[] = "遥测统计";
inline constexpr char kStatYkCaption[] = "遥控统计";
inline constexpr char kStatNumber[] = "点号";
inline constexpr char kStatName[] = "名称";
inline constexpr char kStatYxChanges[] = "变位次数";
inline constexpr char kStatYxSoe[] = "SOE数量";
inline constexpr char kStatYcOverUpper[] = "越上限";
inline constexpr char kStatYcUnderLower[] = "越下限";
inline constexpr char kStatYcSudden[] = "突死区";
inline constexpr char kStatYcUnchanged[] = "不变告警";
inline constexpr char kStatYkSelectOpen[] = "预选分";
inline constexpr char kStatYkExecuteOpen[] = "执行分";
inline constexpr char kStatYkSelectClose[] = "预选合";
inline constexpr char kStatYkExecuteClose[] = "执行合";
inline constexpr char kStatTotalChanges[] = "总变位次数：";
inline constexpr char kStatTotalSoe[] = "SOE数量：";
inline constexpr char kStatTotalOverUpper[] = "总越上限次数：";
inline constexpr char kStatTotalUnderLower[] = "总越下限次数：";
inline constexpr char kStatTotalSudden[] = "突变死区次数：";
inline constexpr char kStatTotalUnchanged[] = "长期不变告警次数：";
inline constexpr char kStatTotalSelectClose[] = "总预选合次数：";
inline constexpr char kStatTotalSelectOpen[] = "总预选分次数：";
inline constexpr char kStatTotalExecuteClose[] = "总执行合次数：";
inline constexpr char kStatTotalExecuteOpen[] = "总执行分次数：";
// kStatTimes and kStatRecords each take one int, which is printed before the unit character.
inline constexpr char kStatTimes[] = "%d次";
inline constexpr char kStatRecords[] = "%d条";
inline constexpr char kStatRefresh[] = "刷新";
inline constexpr char kStatTrace[] = "跟踪...";
inline constexpr char kStatChannelCaption[] = "报文统计";
inline constexpr char kStatChannelTotal[] = "报文总数";
inline constexpr char kStatSend[] = "发送";
inline constexpr char kStatReceive[] = "接收";
inline constexpr char kStatGoodFrames[] = "正确报文";
inline constexpr char kStatFormatErrors[] = "包格式错";
inline constexpr char kStatChecksumErrors[] = "校验错";
inline constexpr char kStatHeaderErrors[] = "报文头错";
inline constexpr char kStatOtherErrors[] = "其他";
inline constexpr char kStatSum[] = "合计";
inline constexpr char kStatErrorRate[] = "误码率";
// %05llu needs an unsigned long long and pads with zeros to five digits, so 42 shows as "00042"; a
// value with more digits widens the field and is not cut.
inline constexpr char kStatCountFormat[] = "%05llu";
// The field is six characters wide with three decimals and a literal percent sign, so 1.5 shows as
// "01.500%" and 12.345 fills it exactly as "12.345%".
inline constexpr char kStatRateFormat[] = "%06.3f%%";

} // namespace DialogTexts
