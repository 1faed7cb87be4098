#pragma once

// Window mode: the application, the main window shown centred, and the event loop. Returns the
// event loop's result.
int runWindow(int argc, char* argv[]);
