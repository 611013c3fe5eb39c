// The program's text tables are UTF-8; widgets take them through this one conversion.
#pragma once

#include <QString>

inline QString Text(const char* text)
{
    return QString::fromUtf8(text ? text : "");
}
