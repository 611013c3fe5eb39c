#include "host/store/storetexts.h"

namespace StoreText {

const char* const kInvalidRecordFile = "无效的记录文件";
// Shown once when frames stop being kept because the record file cannot be written and
// the unwritten pages fill their memory.
const char* const kFramesNotStored = "记录文件无法写入，后续报文只计数不保存";
// Shown once when the record file cannot grow any further (its format's size limit).
const char* const kRecordFileFull = "记录文件已达到大小上限，后续报文只计数不保存";
// An output line, once, when pages are written again after writing had failed.
const char* const kRecordingResumed = "记录文件恢复写入，报文重新保存";
// The output line at a stop: frames not stored, and frames kept in memory not yet written.
const char* const kFramesNotStoredCount = "记录文件未保存报文%llu帧，尚待写入%llu帧";
// Told after a record file was read whose pages could not all be read (missing or damaged).
const char* const kPagesUnreadable = "记录文件有%llu页无法读取";
// Told in its place when the file lost pages that cannot be counted: the pages read.
const char* const kPagesReadOfDamaged = "记录文件已损坏，%llu页可以读取";
// An output line when a run's record file name is taken by a file that cannot be written:
// that file and the one the run records into instead.
const char* const kRecordFileMoved = "记录文件%s无法写入，报文改为记录到%s";
// Told when a record file closes with frames that could not be written yet: they are lost.
const char* const kFramesDropped = "记录文件已关闭，尚待写入的%llu帧报文未能保存";

} // namespace StoreText
