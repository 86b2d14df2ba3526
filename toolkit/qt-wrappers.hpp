#pragma once

#include <QSize>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>

class QComboBox;
class QEvent;
class QFont;
class QIcon;
class QLabel;
class QLayout;
class QWidget;

// Platform message boxes with an extra button labelled with the locale's "Common.OK".
namespace KSMessageBox {
void information(QWidget *parent, const QString &title, const QString &text);
void warning(QWidget *parent, const QString &title, const QString &text, bool enableRichText = false);
void critical(QWidget *parent, const QString &title, const QString &text);
} // namespace KSMessageBox

// Shows a printf-style error text (cut at 4095 bytes) in a message box until the user clicks
// its button, centred over parent if there is one. Works before any locale is loaded: its texts
// are literal.
void KSErrorBox(QWidget *parent, const char *msg, ...);

// Sets the dynamic property "themeID" and makes the theme's selectors apply to the widget and
// its children again; setting the value it already has does nothing.
void setThemeID(QWidget *widget, const QString &id);
// One-line bounding box of the text in the font (line feeds do not break lines).
QSize getWidgetTextSize(const QFont &font, const QString &text);

// Moves a top-level dialog so its centre lies on the centre of its parent's geometry (no parent: nothing).
void CenterOnParent(QWidget *dialog);

// The icon of a PNG file or resource. Read as PNG outright: left to guess, Qt loads every image
// format plug-in and its libraries first, which costs more than a whole window.
QIcon PngIcon(const QString &path);

// Runs work once the first frame of the widget's window is on the screen, so that work the frame
// does not need cannot delay it. Nothing runs if the widget is deleted first.
void RunAfterFirstFrame(QWidget *widget, std::function<void()> work);

// A thread that runs one function.
class QuickThread : public QThread {
public:
	explicit QuickThread(std::function<void()> func);
	~QuickThread() override;

protected:
	void run() override;

private:
	std::function<void()> func;
};

// A new, not yet started thread without parent; the caller owns it.
QThread *CreateQThread(std::function<void()> func);

// Run func on a new thread and return when it has finished, while the calling (UI) thread keeps
// handling events. func must not touch widgets. Calls on the UI thread may nest.
void ExecuteFuncSafeBlock(std::function<void()> func);
// The same behind an application-modal wait box without buttons.
void ExecuteFuncSafeBlockMsgBox(std::function<void()> func, const QString &title, const QString &text);
// Chooses whether ExecThreadedWithoutBlocking shows the wait box (off by default).
void EnableThreadedMessageBoxes(bool enable);
void ExecThreadedWithoutBlocking(const std::function<void()> &func, const QString &title, const QString &text);

// Deletes a layout with every nested layout and every widget in them (null: nothing).
void DeleteLayout(QLayout *layout);

// For line-edit event filters: Escape cancels; focus-out, Tab, Backtab, Return and Enter commit.
bool LineEditCanceled(QEvent *event);
bool LineEditChanged(QEvent *event);

// Enables or greys out one item of a combo box backed by a QStandardItemModel.
void SetComboItemEnabled(QComboBox *combo, int index, bool enabled);

QString SelectDirectory(QWidget *parent, const QString &caption, const QString &dir);
QString SaveFile(QWidget *parent, const QString &caption, const QString &dir, const QString &filter);
QString OpenFile(QWidget *parent, const QString &caption, const QString &dir, const QString &filter);
QStringList OpenFiles(QWidget *parent, const QString &caption, const QString &dir, const QString &filter);

// Shows at most limit characters followed by "..." and puts the full text in the tool tip;
// a text shorter than limit is shown whole without tool tip.
void TruncateLabel(QLabel *label, QString text, int limit);
