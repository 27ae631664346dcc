// The plain shell: an SDL window with an OpenGL 3.3 core context, one cleared frame presented, and the end; no
// application shell, no Direct3D 9 layer. The start benchmark measures the game's start against it.
#include "d3d9plainshell.h"

int main()
{
    // The game's back-buffer size.
    return PlainGlShellRun(640, 480);
}
