#include "menu.hpp"

#include "qt-wrappers.hpp"

Menu::Menu(QWidget *parent) : QMenu(parent), radius(8)
{
	init();
}

Menu::Menu(const QString &title, QWidget *parent) : QMenu(title, parent), radius(8)
{
	init();
}

Menu::~Menu() {}

void Menu::init()
{
	setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
	setAttribute(Qt::WA_StyledBackground);
}

void Menu::paintEvent(QPaintEvent *event)
{
	QMenu::paintEvent(event);
	// Renewed on every paint: the menu's size changes as actions come and go.
	setMask(RoundedMask(size(), radius));
}
