// The texts of the host's dialogs, in one table.
#pragma once

namespace DialogTexts {

// Go-to-page dialog.
inline constexpr char kGoPageCaption[] = "转到页";
inline constexpr char kGoPageRange[] = "页(%ld-%ld)";
inline constexpr char kInvalidPage[] = "请输入有效页";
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
inline constexpr char kNameCharacters[] = "名称不允许包含字符\\, /, \", :, *";
inline constexpr char kLocationEmpty[] = "位置不能为空!";
inline constexpr char kLocationInvalid[] = "位置不是一个有效的路径!";
inline constexpr char kProjectExists[] = "相同名称的项目已经存在!";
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

} // namespace DialogTexts
