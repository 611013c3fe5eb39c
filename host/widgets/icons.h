// The program's own images, drawn once when first asked for: the application icon, the
// icons of the three project kinds and the toolbar images. GUI thread only.
#pragma once

#include <QIcon>

namespace Icons {

QIcon Application();
// Kind 1 master station, 2 slave station, 3 monitor; any other kind shows the
// application icon.
QIcon ProjectKind(int kind);
QIcon OpenProject();
QIcon HexDisplay();

} // namespace Icons
