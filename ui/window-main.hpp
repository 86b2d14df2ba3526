#pragma once

#include <QWidget>

// The program's main window.
class WindowMain : public QWidget {
	Q_OBJECT

public:
	explicit WindowMain(QWidget *parent = nullptr);

	// Fills and shows the window.
	void init();
};
