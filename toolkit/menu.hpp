#pragma once

#include <QMenu>

// Pop-up menu with smooth rounded corners; built and run with QMenu's operations.
class Menu : public QMenu {
	Q_OBJECT

public:
	explicit Menu(QWidget *parent = nullptr);
	explicit Menu(const QString &title, QWidget *parent = nullptr);
	~Menu() override;

private:
	void init();

	int radius;
};
