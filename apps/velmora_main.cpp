/*
 * Passes the command line to runVelmora and exits with its result.
 */
#include "app/cli.h"

int main(int argc, char** argv) { return velmora::app::runVelmora(argc, argv); }
