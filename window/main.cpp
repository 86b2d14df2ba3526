#include "window/ks-app.hpp"

int main(int argc, char **argv)
{
	return RunProgram(argc, argv);
}
