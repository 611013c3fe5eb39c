// The texts of the frame filter language, the live filter, the frame text template and
// the record feeding (export, import, playback), as the user sees them.
#pragma once

namespace FilterText {
// The filter language.
inline constexpr char kSyntax[] = "语法错误";
inline constexpr char kMissingQuote[] = "语法错误，字符串缺少'";
inline constexpr char kMissingParen[] = "语法错误，缺少)";
inline constexpr char kBadString[] = "非法的字符串";
inline constexpr char kUnknownName[] = "错误的表达式名称";
inline constexpr char kEmpty[] = "表达式空";
inline constexpr char kConversion[] = "类型转换错误";
// The template compiler and line parser.
inline constexpr char kEndOfText[] = "EOF";
inline constexpr char kBadToken[] = "格式错";
inline constexpr char kLineError[] = "错误";
// Import, export and playback.
inline constexpr char kBadFormat[] = "错误的格式";
inline constexpr char kEmptyInput[] = "输入内容空";
inline constexpr char kNoFileName[] = "未填写文件名称";
inline constexpr char kBadRecordFile[] = "无效的记录文件";
// Not a text of the Windows build, which called this file invalid too.
inline constexpr char kOwnRecordFile[] = "该文件是本项目当前运行的记录文件，不能回放";
// Nor this one: the run of another open project (in this or another instance) holds the
// file until that project closes.
inline constexpr char kHeldRecordFile[] = "该记录文件正被另一个已打开的项目占用，关闭该项目后才能回放";
inline constexpr char kCannotWrite[] = "无法写入文件 %s: %s";
inline constexpr char kCannotRead[] = "无法读取文件 %s: %s";
} // namespace FilterText
