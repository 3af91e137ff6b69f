#include "run_cli.h"

int main(int argc, char** argv) { return vesk::cli_main(argc, argv); }
