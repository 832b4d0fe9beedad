/*
 * Starts the Linux program with the 4.0 English edition and returns linuxMain's result.
 */
#include "edition/edition.h"
#include "platform/linux/linux.h"

int main(int argc, char** argv) { return linuxMain(argc, argv, kEdition40E); }
