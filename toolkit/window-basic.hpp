#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

class QIcon;
class Ui_WindowBasic;
class Ui_TitleMac;

// Frameless top-level window shell: a rounded panel with a soft shadow, a mac-style title bar,
// moving by the title bar, resizing by eight edge and corner zones, maximise/restore and minimise.
// Moves and resizes are the window system's where it offers them (Wayland, X11 window managers).
// A subclass builds its form on wCentralWidget and binds the title buttons by object name
// (on_pbTitleClose_clicked, ...), calling onWindowClose/onWindowMinimum/onWindowMaximum from them.
// Subclasses that override eventFilter, mousePressEvent, mouseReleaseEvent, mouseMoveEvent or
// resizeEvent must call this class's version: moving, resizing and the hover styles live here.
class WindowBasic : public QWidget {
	Q_OBJECT

public:
	explicit WindowBasic(QWidget *parent = nullptr);
	~WindowBasic() override;

	// wCentralWidget while it is visible, else the custom central widget (null if none).
	QWidget *centralWidget() const;
	// Replaces the content area by w (null is ignored); the window does not own w until it is added.
	void setCentralWidget(QWidget *w);

	void setBasicTitle(const QString &title);
	void setTitleWidth(int width);
	void setTitleHeight(int height);
	void setTitleThemeID(const QString &id);
	// Sizes the panel and the window (limits and size) from wCentralWidget and the title bar.
	void adjustBasicSize();

	// Qt::WindowMaximizeButtonHint, Qt::WindowMinimizeButtonHint, Qt::WindowCloseButtonHint, combinable.
	// Hiding the maximise button also turns off double-click maximising and restore-on-drag.
	void showWindowBtn(Qt::WindowType flags);
	void hideWindowBtn(Qt::WindowType flags);
	void updateTitleBtnStyle(bool hover);

	void onWindowMaximum();
	void onWindowMinimum();
	void onWindowClose();

	void setRecordInfoVisible(bool visible);
	bool getRecordInfoVisible() const;
	void setRecordIcon(const QIcon &icon);
	void setRecordInfo(const QString &text);

protected:
	void doResizeEvent(QEvent *event);

	bool eventFilter(QObject *obj, QEvent *event) override;
	bool event(QEvent *event) override;
	void mousePressEvent(QMouseEvent *event) override;
	void mouseReleaseEvent(QMouseEvent *event) override;
	void mouseDoubleClickEvent(QMouseEvent *event) override;
	void keyPressEvent(QKeyEvent *event) override;
	void mouseMoveEvent(QMouseEvent *event) override;
	void paintEvent(QPaintEvent *event) override;
	void resizeEvent(QResizeEvent *event) override;
	void showEvent(QShowEvent *event) override;
	bool nativeEvent(const QByteArray &eventType, void *message, qintptr *result) override;

private:
	enum Zone { Left, Right, Top, Bottom, TopLeft, TopRight, BottomLeft, BottomRight, ZoneCount };

	void updateResizeZones();
	void updateHoverCursor(const QPoint &pos);
	void startResize(const QPoint &pos);
	void resizeByCursor();
	void restoreFromMaximizedForDrag();
	void updateMaximumBtnStyle(bool hover);

	Ui_WindowBasic *ui;
	Ui_TitleMac *uiTitle;
	int resizeMargin;
	bool resizing;
	QPoint resizePressPos;
	QRect resizePressGeometry;
	QList<bool> zoneFlags;
	QList<QRect> zoneRects;
	bool maximumAllowed;
	QWidget *titleBar;
	bool moving;
	QWidget *customCentralWidget;
	QPoint movePressPos;
	QPoint movePressOrigin;
	QSize normalSize;
};
