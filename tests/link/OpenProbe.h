#pragma once

// Tries to open a port in a process of its own, so that a test can run it as another user.
int runOpenProbe(int argc, char **argv);

// Holds a device open for exclusive use, as another serial program does, until killed; prints
// "held" once it has it.
int runHolder(int argc, char **argv);
