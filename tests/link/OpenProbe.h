#pragma once

// Tries to open a port in a process of its own, so that a test can run it as another user.
int runOpenProbe(int argc, char **argv);
