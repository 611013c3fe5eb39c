/*
 * Defines the message texts declared in apptexts.h and the menu table of the document's commands.
 * The format texts take printf-style arguments in a fixed order: kCannotLoadLibrary an unsigned
 * error number and then a path, kStorageFolderInvalid a folder, and kSaveFailed a path and then a
 * reason.
 */
#include "host/app/apptexts.h"

namespace AppText {

const char* const kCannotLoadLibrary = "%u 无法加载动态库%s";
const char* const kInvalidLibrary = "无效的动态库%s";
const char* const kUnsupportedProtocol = "不支持的协议";
const char* const kStorageFolderInvalid = "项目存储目录[%s]无效，是否重新选择?";
const char* const kStorageFolderChosen = "项目存储目录：";
const char* const kSaveChanges = "是否保存配置?";
const char* const kSectionsMismatch = "配置文件加载时存在一个异常";
const char* const kFileFormatError = "加载文件格式有误";
// Not a text of the Windows build, whose framework told a failed save in its own words.
const char* const kSaveFailed = "保存失败：%s\n%s";
// This is relative to the program's folder, and GetPluginFolder appends it after that folder's
// trailing slash.
const char* const kPluginFolderName = "tvxdll/";
const char* const kStoredLibraryExtension = ".dll";
const char* const kLibraryExtension = ".so";

} // namespace AppText

// There is one entry for each of the ten DocCommand enumerators. They are listed in menu order,
// not identifier order: kCmdClearNames comes before kCmdCopyPath even though its number is higher.
const DocCommandText kDocCommandTexts[10] = {
    {kCmdStart, "启动[&E]", "F5"},
    {kCmdPause, "暂停[&P]", "F3"},
    {kCmdStop, "停止[&T]", "F7"},
    {kCmdComSet, "通讯参数[&F]...", "Ctrl+F"},
    {kCmdDevSet, "终端参数[&D]...", "Ctrl+D"},
    {kCmdImportPoints, "导入点表[&I]...", ""},
    {kCmdExportPoints, "导出点表[&O]...", ""},
    {kCmdClearNames, "清空点表[&C]", ""},
    {kCmdCopyPath, "复制完整路径[&F]", ""},
    {kCmdOpenFolder, "打开所在文件夹[&O]", ""},
};
