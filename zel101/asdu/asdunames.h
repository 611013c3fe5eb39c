// The one home of the protocol numbers of the ASDU layer, used by the 101 and 104
// plug-ins alike: every type identification and cause of transmission this system
// handles, and the qualifiers of interrogation it sends. Their display names are in the
// name tables of texts.cpp. Constants only; nothing here runs.
#pragma once

#include <cstdint>

namespace Zel101 {

// Type identifications.
namespace TypeId {
// Monitor direction: process information.
inline constexpr uint8_t kSinglePoint = 1;            // M_SP_NA_1
inline constexpr uint8_t kSinglePointTime = 2;        // M_SP_TA_1, three-octet time tag
inline constexpr uint8_t kDoublePoint = 3;            // M_DP_NA_1
inline constexpr uint8_t kDoublePointTime = 4;        // M_DP_TA_1
inline constexpr uint8_t kStepPosition = 5;           // M_ST_NA_1
inline constexpr uint8_t kStepPositionTime = 6;       // M_ST_TA_1
inline constexpr uint8_t kBitString = 7;              // M_BO_NA_1
inline constexpr uint8_t kNormalised = 9;             // M_ME_NA_1
inline constexpr uint8_t kNormalisedTime = 10;        // M_ME_TA_1
inline constexpr uint8_t kScaled = 11;                // M_ME_NB_1
inline constexpr uint8_t kScaledTime = 12;            // M_ME_TB_1
inline constexpr uint8_t kShortFloat = 13;            // M_ME_NC_1
inline constexpr uint8_t kShortFloatTime = 14;        // M_ME_TC_1
inline constexpr uint8_t kIntegratedTotals = 15;      // M_IT_NA_1
inline constexpr uint8_t kPackedSinglePoints = 20;    // M_PS_NA_1
inline constexpr uint8_t kNormalisedNoQuality = 21;   // M_ME_ND_1
inline constexpr uint8_t kSinglePointCp56 = 30;       // M_SP_TB_1, CP56Time2a time tag
inline constexpr uint8_t kDoublePointCp56 = 31;       // M_DP_TB_1
inline constexpr uint8_t kNormalisedCp56 = 34;        // M_ME_TD_1
inline constexpr uint8_t kScaledCp56 = 35;            // M_ME_TE_1
inline constexpr uint8_t kShortFloatCp56 = 36;        // M_ME_TF_1
// Control direction: process information.
inline constexpr uint8_t kSingleCommand = 45;         // C_SC_NA_1
inline constexpr uint8_t kDoubleCommand = 46;         // C_DC_NA_1
inline constexpr uint8_t kSetPointNormalised = 48;    // C_SE_NA_1
inline constexpr uint8_t kSetPointScaled = 49;        // C_SE_NB_1
inline constexpr uint8_t kSetPointFloat = 50;         // C_SE_NC_1
// Monitor direction: system information.
inline constexpr uint8_t kEndOfInitialisation = 70;   // M_EI_NA_1
// Control direction: system information.
inline constexpr uint8_t kInterrogation = 100;        // C_IC_NA_1
inline constexpr uint8_t kCounterInterrogation = 101; // C_CI_NA_1
inline constexpr uint8_t kRead = 102;                 // C_RD_NA_1
inline constexpr uint8_t kClockSync = 103;            // C_CS_NA_1
inline constexpr uint8_t kTest = 104;                 // C_TS_NA_1
inline constexpr uint8_t kResetProcess = 105;         // C_RP_NA_1
inline constexpr uint8_t kDelayAcquisition = 106;     // C_CD_NA_1
// The ranges of the control direction: process information, then system information
// and parameters.
inline constexpr uint8_t kFirstProcessCommand = 45;
inline constexpr uint8_t kLastProcessCommand = 69;
inline constexpr uint8_t kFirstSystemCommand = 100;
inline constexpr uint8_t kLastParameter = 119;
}  // namespace TypeId

// Causes of transmission (the six cause bits).
namespace Cause {
inline constexpr uint8_t kPeriodic = 1;
inline constexpr uint8_t kBackground = 2;
inline constexpr uint8_t kSpontaneous = 3;
inline constexpr uint8_t kInitialised = 4;
inline constexpr uint8_t kRequest = 5;
inline constexpr uint8_t kActivation = 6;
inline constexpr uint8_t kActivationCon = 7;
inline constexpr uint8_t kDeactivation = 8;
inline constexpr uint8_t kDeactivationCon = 9;
inline constexpr uint8_t kActivationTerm = 10;
inline constexpr uint8_t kReturnRemote = 11;
inline constexpr uint8_t kReturnLocal = 12;
inline constexpr uint8_t kFileTransfer = 13;
// Answers to the station interrogation; those to group n (1 to 16) are kInterrogated + n.
inline constexpr uint8_t kInterrogated = 20;
inline constexpr uint8_t kCounterInterrogated = 37;
inline constexpr uint8_t kUnknownType = 44;
inline constexpr uint8_t kUnknownCause = 45;
inline constexpr uint8_t kUnknownCommonAddress = 46;
inline constexpr uint8_t kUnknownAddress = 47;

// The cause of the answers to the interrogation of group 1 to 16.
constexpr uint8_t InterrogatedGroup(int group)
{
    return uint8_t(kInterrogated + group);
}
}  // namespace Cause

// Qualifiers of interrogation (QOI).
namespace Qoi {
inline constexpr uint8_t kStation = 20;
inline constexpr uint8_t kLastGroup = 36;

// The qualifier of the interrogation of group 1 to 16.
constexpr uint8_t Group(int group)
{
    return uint8_t(kStation + group);
}
}  // namespace Qoi

// The qualifier of reset process (QRP) this system sends: general reset of the process.
inline constexpr uint8_t kQrpGeneralReset = 1;

}  // namespace Zel101
