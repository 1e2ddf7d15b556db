/*
 * Hands the command line to runHost() and returns its exit status.
 */
#include "runner/runner.h"

int main(int argc, char** argv)
{
	return boxhost::runHost(argc, argv);
}
