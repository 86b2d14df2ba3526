/*
 * Entry point; the whole run happens in ProcessMain.
 */
#include "window/ks-app.hpp"

int main(int argc, char **argv)
{
	return ProcessMain(argc, argv);
}
