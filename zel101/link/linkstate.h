// LinkState: what one station keeps per device on one session about the FT1.2 link: the
// step of its own link initialisation, whether each side of the link is ready, and the
// frame count bits. The master's session and the slave's link layer keep one per device.
// The fields are atomic, so the master's application and link tasks may share them; the
// slave's link task alone uses its own.
#pragma once

#include <atomic>

namespace Zel101 {

struct LinkState {
    // Steps of the station's own link initialisation.
    static constexpr int kRequestStatus = 0;
    static constexpr int kResetLink = 1;
    static constexpr int kLinkUp = 2;

    std::atomic<int> m_linkState{kRequestStatus};
    // The station's own primary side is initialised (the master: it reset the
    // outstation's link; the slave: in balanced mode it reset the master's link, in
    // unbalanced mode the master reset its link).
    std::atomic<bool> m_localLinkReady{false};
    // The other station has initialised its side: the outstation reset the master's link
    // (balanced mode), or the master reset the slave's.
    std::atomic<bool> m_remoteLinkReady{false};
    // FCB of the station's last confirmed primary frame to the device.
    std::atomic<bool> m_fcb{false};
    // FCB of the other station's last accepted primary frame; its next one with FCV must
    // carry the other value.
    std::atomic<bool> m_lastFcb{false};
    // The loss of the link that the end of the session's connection caused was told.
    std::atomic<bool> m_endLossTold{false};
};

}  // namespace Zel101
