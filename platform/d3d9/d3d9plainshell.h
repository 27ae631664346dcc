// The plain footing our Direct3D 9 layer stands on, for the start benchmark's anchor: SDL and OpenGL alone,
// without the layer. Production code never calls it.
#pragma once

/// Opens a width x height OpenGL window with a 3.3 core context as the layer asks for one, clears and presents one
/// frame, and closes everything; 0 on success, 1 when the window or the context cannot be made.
int PlainGlShellRun(int width, int height);
