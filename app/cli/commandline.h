#pragma once

// Command-line mode: runs one operation of the query client, named by the first argument, and
// writes its result to standard output. Returns the process's exit status: 0 when the operation
// returned, 1 when it failed, 2 for a command line that names no operation or has wrong arguments.
int runCommandLine(int argc, char** argv);
