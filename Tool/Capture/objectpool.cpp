/*
 * Resets a pooled record so that Acquire hands it out as if new.
 */
#include "Tool/Capture/objectpool.h"

void ResetForReuse(CDataNode& record)
{
    record.Clear();
    record.m_summary.Clear();
    record.m_time.SetNow();
    record.m_direction = kUndetermined;
    record.SetFlags(0);
}
