/*
 * Qt helpers shared by the windows: message boxes, runners that do work on a new thread while the
 * UI thread keeps handling events, a first-frame hook, and helpers for layouts, line edits, combo
 * boxes, file dialogs and labels. ExecThreadedWithoutBlocking uses a file-wide flag to choose a
 * plain nested event loop or an MsgInfo wait box. In both cases the worker queues the call that
 * ends the wait, and the caller joins the thread before it returns.
 */
#include "toolkit/qt-wrappers.hpp"

#include "app/ks-app-base.hpp"
#include "toolkit/msg-info.hpp"

#include <QComboBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QFontMetrics>
#include <QIcon>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QScopedPointer>
#include <QStandardItemModel>
#include <QWindow>

#include <util/base.h>

#include <cstdarg>
#include <cstdio>

// The embedded images live in this static library, which the linker would otherwise drop;
// every window and dialog links this unit, so they are registered wherever they are used.
static void initImageResources()
{
	Q_INIT_RESOURCE(images);
}
Q_CONSTRUCTOR_FUNCTION(initImageResources)

namespace {

// Read only by ExecThreadedWithoutBlocking.
bool enable_message_boxes = false;

// Runs its work once, queued after the first expose of its widget's window: that expose puts the
// window's first frame on the screen, painting it first unless it was painted already.
class FirstFrameWatcher : public QObject {
public:
	FirstFrameWatcher(QWidget *widget, std::function<void()> work)
		: QObject(widget), widget(widget), work(std::move(work))
	{
		// The window may not exist yet: its expose is caught on the way to it.
		QCoreApplication::instance()->installEventFilter(this);
	}

protected:
	bool eventFilter(QObject *watched, QEvent *event) override
	{
		QWindow *window = widget->window()->windowHandle();
		// While the window has no handle, window is null and no watched object equals it, so
		// isExposed is never reached on null. An expose that reports the window hidden does not
		// count.
		if (event->type() != QEvent::Expose || watched != window || !window->isExposed())
			return false;

		// Removed at once, so any later exposes cannot schedule the work a second time.
		QCoreApplication::instance()->removeEventFilter(this);
		// Queued, so the work runs only after this expose has been handled and the frame painted.
		QMetaObject::invokeMethod(
			this,
			[this] {
				work();
				deleteLater();
			},
			Qt::QueuedConnection);
		return false;
	}

private:
	QWidget *widget;
	std::function<void()> work;
};

void showMessageBox(QMessageBox::Icon icon, QWidget *parent, const QString &title, const QString &text,
		    bool richText = false)
{
	QMessageBox box(icon, title, text, QMessageBox::Ok, parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
	if (richText)
		box.setTextFormat(Qt::RichText);
	// The result of exec is ignored: every button just closes the box.
	box.addButton(QString::fromUtf8(LocaleText("Common.OK")), QMessageBox::YesRole);
	box.exec();
}

} // namespace

void KSMessageBox::information(QWidget *parent, const QString &title, const QString &text)
{
	showMessageBox(QMessageBox::Information, parent, title, text);
}

void KSMessageBox::warning(QWidget *parent, const QString &title, const QString &text, bool enableRichText)
{
	showMessageBox(QMessageBox::Warning, parent, title, text, enableRichText);
}

void KSMessageBox::critical(QWidget *parent, const QString &title, const QString &text)
{
	showMessageBox(QMessageBox::Critical, parent, title, text);
}

void KSErrorBox(QWidget *parent, const char *msg, ...)
{
	va_list args;
	char full_message[4096];

	va_start(args, msg);
	vsnprintf(full_message, sizeof(full_message), msg, args);
	va_end(args);

	MsgInfo box(parent);
	box.setTitle("Error");
	box.setText(QString::fromUtf8(full_message));
	box.addButton(QMessageBox::Yes, QString());
	box.setButtonText(QMessageBox::Yes, "Yes");
	box.setStyleSheet("DialogFrameless {\n"
			  "    background-color: rgb(240, 240, 240);\n"
			  "    border: 1px solid rgb(120, 120, 120);\n"
			  "    border-radius: 8px;\n"
			  "}");
	// Start-up errors come before any theme: keep the title light on the dialog's dark panel.
	// Set after the sheet, which would otherwise reset it.
	QLabel *title = box.findChild<QLabel *>("lbTitle");
	QPalette titlePalette = title->palette();
	titlePalette.setColor(QPalette::WindowText, QColor(236, 236, 238));
	title->setPalette(titlePalette);
	box.exec();
}

void setThemeID(QWidget *widget, const QString &id)
{
	if (widget->property("themeID").toString() == id)
		return;

	widget->setProperty("themeID", id);
	// Setting a different sheet and then the old one makes Qt re-evaluate the property selectors.
	const QString sheet = widget->styleSheet();
	widget->setStyleSheet("/* */");
	widget->setStyleSheet(sheet);
}

QSize getWidgetTextSize(const QFont &font, const QString &text)
{
	const QRect rect = QFontMetrics(font).boundingRect(text);
	return QSize(rect.width(), rect.height());
}

void CenterOnParent(QWidget *dialog)
{
	const QWidget *parent = dialog->parentWidget();
	if (!parent)
		return;

	const QRect outer = parent->geometry();
	const QRect own = dialog->geometry();
	// right minus left is one less than the width, and halves round down. For example, a parent at
	// x 0..999 (centre 499) and a dialog 300 wide (299 / 2 = 149) put the dialog at x 350.
	dialog->move((outer.left() + outer.right()) / 2 - (own.right() - own.left()) / 2,
		     (outer.top() + outer.bottom()) / 2 - (own.bottom() - own.top()) / 2);
}

QIcon PngIcon(const QString &path)
{
	QImageReader reader(path, "png");
	reader.setAutoDetectImageFormat(false);
	return QIcon(QPixmap::fromImage(reader.read()));
}

void RunAfterFirstFrame(QWidget *widget, std::function<void()> work)
{
	// The watcher is a child of the widget and deletes itself after the work, so it needs no owner
	// here.
	new FirstFrameWatcher(widget, std::move(work));
}

QuickThread::QuickThread(std::function<void()> func) : func(std::move(func)) {}

QuickThread::~QuickThread() {}

void QuickThread::run()
{
	func();
}

QThread *CreateQThread(std::function<void()> func)
{
	return new QuickThread(std::move(func));
}

void ExecuteFuncSafeBlock(std::function<void()> func)
{
	// A local loop, so nested calls each wait on their own loop and end only that one.
	QEventLoop eventLoop;

	// Queued, so the quit is served even when func ends before the loop runs.
	auto work = [&]() {
		func();
		QMetaObject::invokeMethod(&eventLoop, "quit", Qt::QueuedConnection);
	};

	// Scoped, so the thread object is deleted only after wait() has returned.
	QScopedPointer<QThread> thread(CreateQThread(work));
	thread->start(QThread::InheritPriority);
	// UI-thread events are handled here until func's queued quit arrives.
	eventLoop.exec();
	// The quit is posted before run() returns, so the thread may still be finishing. Destroying a
	// running QThread aborts, hence the join.
	thread->wait();
}

void ExecuteFuncSafeBlockMsgBox(std::function<void()> func, const QString &title, const QString &text)
{
	MsgInfo box;
	box.setTitle(title);
	box.setText(text);
	// With Yes removed the box has no button, so the user cannot end the wait.
	box.removeButton(QMessageBox::Yes);

	auto work = [&]() {
		func();
		// The box lives on the UI thread, so the worker reaches its slot only by name and queued.
		QMetaObject::invokeMethod(&box, "on_pbYes_clicked", Qt::QueuedConnection);
	};

	QScopedPointer<QThread> thread(CreateQThread(work));
	thread->start(QThread::InheritPriority);
	box.exec();
	// exec can return while run() is still unwinding; the join keeps the thread object alive until
	// run() ends.
	thread->wait();
}

void EnableThreadedMessageBoxes(bool enable)
{
	enable_message_boxes = enable;
}

void ExecThreadedWithoutBlocking(const std::function<void()> &func, const QString &title, const QString &text)
{
	if (enable_message_boxes)
		ExecuteFuncSafeBlockMsgBox(func, title, text);
	else
		ExecuteFuncSafeBlock(func);
}

void DeleteLayout(QLayout *layout)
{
	if (!layout)
		return;

	// takeAt(0) returns null once the layout is empty, which ends the loop.
	while (QLayoutItem *item = layout->takeAt(0)) {
		if (QLayout *nested = item->layout()) {
			// The item is the nested layout itself, so the recursive call deletes it and it must
			// not be deleted again here.
			DeleteLayout(nested);
			continue;
		}
		// Spacer items have no widget; deleting the null pointer does nothing.
		delete item->widget();
		delete item;
	}
	delete layout;
}

bool LineEditCanceled(QEvent *event)
{
	return event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape;
}

bool LineEditChanged(QEvent *event)
{
	if (event->type() == QEvent::FocusOut)
		return true;
	if (event->type() != QEvent::KeyPress)
		return false;

	switch (static_cast<QKeyEvent *>(event)->key()) {
	case Qt::Key_Tab:
	case Qt::Key_Backtab:
	case Qt::Key_Return:
	case Qt::Key_Enter:
		return true;
	default:
		return false;
	}
}

void SetComboItemEnabled(QComboBox *combo, int index, bool enabled)
{
	// A model of another type, or an index with no item, leaves item null; this is logged and
	// nothing changes.
	auto *model = qobject_cast<QStandardItemModel *>(combo->model());
	QStandardItem *item = model ? model->item(index) : nullptr;
	if (!item) {
		blog(LOG_WARNING, "combo box has no standard item at index %d", index);
		return;
	}
	// A disabled item also loses selectability, so the user cannot pick it in the list.
	item->setFlags(enabled ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags);
}

QString SelectDirectory(QWidget *parent, const QString &caption, const QString &dir)
{
	// Shows directories only and does not resolve symbolic links to their targets; an empty string
	// means the user cancelled.
	return QFileDialog::getExistingDirectory(parent, caption, dir,
						 QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
}

QString SaveFile(QWidget *parent, const QString &caption, const QString &dir, const QString &filter)
{
	return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

QString OpenFile(QWidget *parent, const QString &caption, const QString &dir, const QString &filter)
{
	return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QStringList OpenFiles(QWidget *parent, const QString &caption, const QString &dir, const QString &filter)
{
	return QFileDialog::getOpenFileNames(parent, caption, dir, filter);
}

void TruncateLabel(QLabel *label, QString text, int limit)
{
	// Clears any tool tip left from an earlier longer text. With limit 5, "abcd" is shown whole
	// and "abcdefg" becomes "abcde...".
	if (text.length() < limit) {
		label->setToolTip(QString());
	} else {
		label->setToolTip(text);
		text.truncate(limit);
		text += "...";
	}

	// The text is set only when it changed, which avoids an update of a label that is already
	// correct.
	if (label->text() != text)
		label->setText(text);
}
