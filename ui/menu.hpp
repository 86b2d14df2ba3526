#pragma once

#include <QMenu>

// Pop-up menu whose window is masked to a rounded rectangle; built and run with QMenu's operations.
class Menu : public QMenu {
	Q_OBJECT

public:
	explicit Menu(QWidget *parent = nullptr);
	explicit Menu(const QString &title, QWidget *parent = nullptr);
	~Menu() override;

protected:
	void paintEvent(QPaintEvent *event) override;

private:
	void init();

	int radius;
};
