/*
 * Hands the arguments to RunCommandLine and returns its result as exit code.
 */
#include "app/Cli.h"

int main(int argc, char** argv) {
    return Tarnivo::RunCommandLine(argc, argv);
}
