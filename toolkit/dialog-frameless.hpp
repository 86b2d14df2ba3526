#pragma once

#include <QColor>
#include <QDialog>
#include <QList>
#include <QPoint>

class QAbstractButton;
class QVBoxLayout;

// Base of the application's dialogs: frameless and translucent, it paints its own dark rounded
// panel with a border and can be dragged by any point no child accepts (by the window system
// where it offers that). Its buttons take the keyboard focus and show the focus ring. Return presses the
// default button (QDialog's rule); Escape presses the button named by setEscapeButtons, and
// never rejects the dialog by itself. Subclasses set up their form on `content`.
class DialogFrameless : public QDialog {
	Q_OBJECT
	// Set by a theme (qproperty-paletteColors: true) whose dialogs take the window palette's
	// colours instead of the dark panel.
	Q_PROPERTY(bool paletteColors MEMBER paletteColors)

public:
	explicit DialogFrameless(QWidget *parent = nullptr);
	~DialogFrameless() override;

protected:
	bool eventFilter(QObject *obj, QEvent *event) override;
	void mousePressEvent(QMouseEvent *event) override;
	void mouseReleaseEvent(QMouseEvent *event) override;
	void mouseMoveEvent(QMouseEvent *event) override;
	void keyPressEvent(QKeyEvent *event) override;
	void paintEvent(QPaintEvent *event) override;
	void resizeEvent(QResizeEvent *event) override;

	// Buttons Escape may press, in order of preference: the first one shown is pressed if it is
	// enabled. With none shown, Escape does nothing.
	void setEscapeButtons(const QList<QAbstractButton *> &buttons);
	// The panel's colour as the theme has it.
	QColor panelColor();

	QWidget *content;

private:
	void paintPanel();

	bool dragging;
	QVBoxLayout *vblDialogFrameless;
	QPoint pressPos;
	QPoint pressOrigin;
	int radius;
	QColor backgroundColor;
	QColor borderColor;
	bool paletteColors = false;
	QList<QAbstractButton *> escapeButtons;
};
