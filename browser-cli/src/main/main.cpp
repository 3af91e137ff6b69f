#include "run_cli.h"

// Only here does the process end: with the exit code that the run chose.
int main(int argc, char** argv) { return vesk::cli_main(argc, argv); }
