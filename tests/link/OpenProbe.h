#pragma once

// Tries to open a port in a process of its own, so that a test can run it as another user.
int runOpenProbe(int argc, char **argv);

// Holds a device open for exclusive use, as another serial program does, until killed; prints
// "held" once it has it.
int runHolder(int argc, char **argv);

// In a mount namespace of its own with a devpts instance of its own, as in a container: makes its
// pseudo-terminal /dev/pts/0 there and starts a child that holds it. "hold" then prints "held"
// and the child's process id and waits to be killed; "look" prints "holder" and the child's id,
// then the ids of the holders the look before opening finds for that /dev/pts/0, and ends.
// Prints "no devpts" and why, and exits 3, where the system allows none.
int runOwnDevpts(int argc, char **argv);

// Looks, in a mount namespace of its own, at the holders of a pseudo-terminal of ours through our
// devpts bound at another path (as a /dev bound into a chroot shows it); prints their process ids
// and ends. Prints "no mount" and why, and exits 3, where the system allows none.
int runDevptsElsewhere(int argc, char **argv);
