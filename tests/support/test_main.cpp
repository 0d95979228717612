/*
 * Hands the command line to testMain and returns its result.
 */
#include "tests/support/child_process.h"

int main(int argc, char** argv) { return vellomar::testing_support::testMain(argc, argv); }
