// The serial library's texts.
#pragma once

namespace LibSerial {

// Port enumeration failed: followed by the folder and the system's text.
inline constexpr const char* kCouldNotReadFrom = "Could not read from ";

}  // namespace LibSerial
