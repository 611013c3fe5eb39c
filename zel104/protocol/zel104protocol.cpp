#include "zel104/protocol/zel104protocol.h"

namespace Zel104 {

void CZel104Protocol::OnLinkReset() {}

}  // namespace Zel104
