#pragma once

// The window mode's entry point, looked up by name once the executable has opened the GUI
// library: the command line stays free of every GUI library.
extern "C" int morvaneRunWindow(int argc, char* argv[]);
