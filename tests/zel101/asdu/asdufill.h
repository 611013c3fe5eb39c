// Test helper: gives the information objects of any monitor ASDU distinct values.
#pragma once

#include "zel101/asdu/monitorasdu.h"

#include <gtest/gtest.h>

namespace zel101test {

using namespace Zel101;

// Derives every time field from the object index so that each object's tag differs. For example, i
// = 2 gives 3234 ms, minute 12, hour 7, day 22, weekday 3, month 5 and year 26, with the invalid
// flag from bit 0 of i and summer time from bit 1.
inline void SetTime(CP56Time2a& time, int i)
{
    time.m_milliseconds = uint16_t(1234 + i * 1000);
    time.m_minute = uint8_t(10 + i);
    time.m_invalid = uint8_t(i & 1);
    time.m_summer = uint8_t((i >> 1) & 1);
    time.m_hour = uint8_t(5 + i);
    time.m_day = uint8_t(20 + i);
    time.m_dayOfWeek = uint8_t(1 + i);
    time.m_month = uint8_t(3 + i);
    time.m_year = uint8_t(24 + i);
}

// Gives object i of any monitor ASDU distinct values.
inline void FillObject(Zel101Asdu& asdu, int i, uint32_t address)
{
    // The ASDU's object list must already hold object i; EncodeMonitor encodes once to size the
    // list before it fills the objects.
    if (auto* yx = dynamic_cast<YXAsduBase*>(&asdu)) {
        YXObject& o = yx->m_objects.at(size_t(i));
        o.m_address = address;
        // For i = 0, 1, 2 this gives 0x90, 0x91, 0x92.
        o.m_value = uint8_t(0x80 | 0x10 | (i % 3));
        SetTime(o.m_time, i);
    } else if (auto* step = dynamic_cast<StepPosAsduBase*>(&asdu)) {
        StepPosObject& o = step->m_objects.at(size_t(i));
        o.m_address = address;
        o.m_vti = uint8_t(0x81 + i);
        o.m_quality = uint8_t(0x10 * i + 1);
        SetTime(o.m_time, i);
    } else if (auto* yc = dynamic_cast<YCAsduBase*>(&asdu)) {
        YCObject& o = yc->m_objects.at(size_t(i));
        o.m_address = address;
        o.m_shortValue = int16_t(-1000 * (i + 1));
        o.m_floatValue = 1.5f * float(i + 1);
        // The shift binds before |, so the quality octets are 0x81, 0x41, 0x21.
        o.m_quality.SetOctet(uint8_t(0x80 >> i | 1));
        SetTime(o.m_time, i);
    } else if (auto* bcr = dynamic_cast<BCRAsdu*>(&asdu)) {
        BCRObject& o = bcr->m_objects.at(size_t(i));
        o.m_address = address;
        o.m_reading.m_counter = -123456 * (i + 1);
        o.m_reading.m_sequence = uint8_t(i + 29);
        o.m_reading.m_cy = uint8_t(i & 1);
        o.m_reading.m_ca = 1;
        o.m_reading.m_iv = uint8_t(i == 2);
    } else if (auto* scd = dynamic_cast<SCDAsdu*>(&asdu)) {
        SCDObject& o = scd->m_objects.at(size_t(i));
        o.m_address = address;
        o.m_status = uint16_t(0xA5A5 + i);
        // The change words are 0x0F0F, 0x1E1E, 0x3C3C.
        o.m_change = uint16_t(0x0F0F << i);
        o.m_quality.SetOctet(0x11);
    } else {
        // FAIL() also returns from this function, so the object stays unfilled.
        FAIL() << "no monitor family for type " << int(asdu.m_type);
    }
}

}  // namespace zel101test
