/*
 * Hands the process over to runGateway and exits with its result.
 */
#include "app/gateway_cli.h"

int main(int argc, char** argv) { return velmora::app::runGateway(argc, argv); }
