/*
 * Main window with a fixed title and initial size; init shows it.
 */
#include "window-main.hpp"

#include <QGuiApplication>

WindowMain::WindowMain(QWidget *parent) : QWidget(parent)
{
	setWindowTitle("KESTRO Upgrade");
	resize(440, 314);
}

void WindowMain::init()
{
	show();
}
