/*
 * Application start-up and locale-key text lookup for the interface.
 */
#include "ks-app.hpp"

#include <QApplication>

int RunProgram(int argc, char **argv)
{
	QApplication app(argc, argv);
	return 0;
}

const char *LocaleText(const char *key)
{
	return key;
}
