// The point values that a monitor-direction ASDU carries, read the same way by the
// dispatch to the points and by the information-object filter.
#pragma once

#include "Tool/Buffer/datanode.h"
#include "zel101/asdu/config.h"
#include "zel101/asdu/cp56time.h"

#include <cstdint>
#include <functional>

namespace Zel101 {

// What the information objects of a type identification carry.
enum class PointValueKind {
    None,     // no point values (commands, integrated totals, step positions, ...)
    State,    // single and double points (1, 3) and packed single points (20)
    Soe,      // single and double points with a time tag (2, 4, 30, 31)
    Measured, // normalised, scaled and short floating-point values (9, 11, 13, 21)
};

PointValueKind GetPointValueKind(uint8_t type);

// One value of one point.
struct PointValue {
    uint32_t m_address;       // information object address
    double m_value;           // the measured value as transmitted; 1.0 or 0.0 for a state
    bool m_on;                // the state: single point octet 1, double point octet 2,
                              // packed point its status bit
    const CP56Time2a* m_time; // the object's time tag, null without one
};

using PointValueVisitor = std::function<void(const PointValue&)>;

// Decodes the ASDU record (its time completes short time tags) with the configuration
// (null: the default lengths) and visits the values of the objects that decoded whole, in order; a packed object
// gives sixteen values at its address + 0 to + 15. False, visiting nothing, when the
// record is empty, the header does not decode or the type carries no point values.
// cause, when given, receives the six cause bits of a decoded header.
bool ForEachPointValue(const AsduLengths* config, const CDataNode& record, const PointValueVisitor& visit,
                       uint8_t* cause = nullptr);

}  // namespace Zel101
