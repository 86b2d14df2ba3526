/*
 * Checks the toolkit's free helper functions against real widgets, images, threads and log output.
 * Widget helpers are judged by the events they cause, using two small instrumented classes defined
 * here: one counts style changes, the other counts paints. Helpers that cross threads are checked
 * with semaphores that only the right thread can release, so a run on the wrong thread hangs
 * rather than passing. Image helpers work on a synthetic gradient whose pixels all differ at the
 * sizes used, so a misplaced piece shows, and LogCapture pins the exact log line written on each
 * failure.
 */
#include "service/common-util.hpp"
#include "toolkit/common-util-image.hpp"
#include "toolkit/qt-wrappers.hpp"
#include "toolkit-test.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSemaphore>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWindow>

#include <atomic>


namespace {

// Counts style changes of a widget (each setStyleSheet sends one).
class StyleChangeCounter : public QObject {
public:
	// Filters only the widget given. The counter is not a child of that widget, so the caller owns
	// it, as the stack object in setThemeIdRestyles does.
	explicit StyleChangeCounter(QWidget *widget) { widget->installEventFilter(this); }
	int count = 0;

protected:
	bool eventFilter(QObject *, QEvent *event) override
	{
		if (event->type() == QEvent::StyleChange)
			count++;
		// Returns false, so the style change still reaches the widget and the restyle goes ahead.
		return false;
	}
};

// Counts its paints. With mappedOnShow it sets WA_Mapped as it is shown, as the frameless window
// does, which lets Qt paint it before it is exposed.
class PaintCounter : public QWidget {
public:
	explicit PaintCounter(QWidget *parent = nullptr, bool mappedOnShow = false)
		: QWidget(parent), mappedOnShow(mappedOnShow)
	{
		resize(120, 80);
	}
	int paints = 0;

protected:
	// Paints nothing; it only counts, so tests can tell whether a paint happened before a callback
	// ran.
	void paintEvent(QPaintEvent *) override { paints++; }
	void showEvent(QShowEvent *event) override
	{
		// The attribute is set before the base showEvent runs, which is what allows a paint before
		// the window is exposed.
		if (mappedOnShow)
			setAttribute(Qt::WA_Mapped);
		QWidget::showEvent(event);
	}

private:
	bool mappedOnShow;
};

// Four quadrant colours, so that any misplaced piece shows.
QImage quadrants(int w, int h)
{
	// w and h must each be at least 2, because w - 1 and h - 1 are divisors below.
	QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++)
			image.setPixel(x, y, qRgb(x * 255 / (w - 1), y * 255 / (h - 1), (x + y) % 256));
	return image;
}

} // namespace

class TestHelpers : public QObject {
	Q_OBJECT

private slots:
	void setThemeIdRestyles_data();
	void setThemeIdRestyles();
	void textSizeIsOneLine();
	void truncateLabel_data();
	void truncateLabel();
	void lineEditEvents_data();
	void lineEditEvents();
	void blockingRunKeepsUiAlive_data();
	void blockingRunKeepsUiAlive();
	void blockingRunsNest();
	void waitBox_data();
	void waitBox();
	void deleteLayout();
	void comboItemEnabled();
	void messageBoxes_data();
	void messageBoxes();
	void runAfterFirstFrame_data();
	void runAfterFirstFrame();
	void runAfterFirstFrameDroppedWithTheWidget();
	void pngIconDrawsLikeTheFile_data();
	void pngIconDrawsLikeTheFile();

	void scale9Grid_data();
	void scale9Grid();
	void scale9GridKeepsCorners();
	void resizeImage_data();
	void resizeImage();
	void validatorFixup_data();
	void validatorFixup();
	void embeddedImages_data();
	void embeddedImages();
};

void TestHelpers::setThemeIdRestyles_data()
{
	QTest::addColumn<QString>("before");
	QTest::addColumn<QString>("after");
	QTest::addColumn<bool>("restyled");

	// A restyle is expected only when the value changes. Setting the property for the first time,
	// where none existed, counts as a change.
	QTest::newRow("new value") << "btn" << "alert" << true;
	QTest::newRow("same value") << "alert" << "alert" << false;
	QTest::newRow("first value") << "" << "alert" << true;
}

void TestHelpers::setThemeIdRestyles()
{
	QFETCH(QString, before);
	QFETCH(QString, after);
	QFETCH(bool, restyled);

	// The rule matches on the property, so it applies only after a restyle picks up the new value.
	qApp->setStyleSheet("QLabel[themeID=\"alert\"] { color: rgb(255, 0, 0); }");
	QWidget parent;
	auto *label = new QLabel("text", &parent);
	if (!before.isEmpty())
		label->setProperty("themeID", before);
	label->setStyleSheet("QLabel { background: transparent; }");
	parent.show();
	QVERIFY(QTest::qWaitForWindowExposed(&parent));

	// The counter is installed after exposure, so the only style changes it counts come from
	// setThemeID.
	StyleChangeCounter changes(label);
	setThemeID(label, after);
	QCOMPARE(label->property("themeID").toString(), after);
	QCOMPARE(changes.count > 0, restyled);
	// The widget's own sheet survives, and the theme's selector for the new value applies.
	QCOMPARE(label->styleSheet(), QString("QLabel { background: transparent; }"));
	// The red text shows that the theme's rule for "alert" matched. In the "same value" row it
	// matched from the first show, with no restyle needed.
	QCOMPARE(label->palette().color(QPalette::WindowText), QColor(255, 0, 0));
	qApp->setStyleSheet(QString());
}

void TestHelpers::textSizeIsOneLine()
{
	const QFont font;
	// The measured size is one line high: a line break adds no height, so "abc\ndef" and "abcdef"
	// give the same height.
	const QSize twoLines = getWidgetTextSize(font, "abc\ndef");
	const QSize oneLine = getWidgetTextSize(font, "abcdef");
	QCOMPARE(twoLines.height(), oneLine.height());
	QVERIFY(oneLine.width() > getWidgetTextSize(font, "abc").width());
}

void TestHelpers::truncateLabel_data()
{
	QTest::addColumn<QString>("text");
	QTest::addColumn<int>("limit");
	QTest::addColumn<QString>("shown");
	QTest::addColumn<QString>("toolTip");

	// The cut is made when the length is not below the limit, so text exactly at the limit also
	// gets the ellipsis. For example, "abcdefghij" with a limit of 5 shows "abcde..." with the
	// full text as its tooltip.
	QTest::newRow("shorter than the limit") << "abcd" << 5 << "abcd" << "";
	QTest::newRow("exactly the limit") << "abcde" << 5 << "abcde..." << "abcde";
	QTest::newRow("five over the limit") << "abcdefghij" << 5 << "abcde..." << "abcdefghij";
}

void TestHelpers::truncateLabel()
{
	QFETCH(QString, text);
	QFETCH(int, limit);
	QFETCH(QString, shown);
	QFETCH(QString, toolTip);

	QLabel label;
	// A stale tooltip is set first to show that TruncateLabel overwrites it, with an empty tooltip
	// when nothing is cut.
	label.setToolTip("stale");
	TruncateLabel(&label, text, limit);
	QCOMPARE(label.text(), shown);
	QCOMPARE(label.toolTip(), toolTip);
}

void TestHelpers::lineEditEvents_data()
{
	QTest::addColumn<int>("type");
	QTest::addColumn<int>("key");
	QTest::addColumn<bool>("canceled");
	QTest::addColumn<bool>("changed");

	// Only an Escape press cancels. Tab, Backtab, Return, Enter and focus out count as a change;
	// editing keys, an Escape release and focus in count as neither.
	QTest::newRow("escape") << int(QEvent::KeyPress) << int(Qt::Key_Escape) << true << false;
	QTest::newRow("escape released") << int(QEvent::KeyRelease) << int(Qt::Key_Escape) << false << false;
	QTest::newRow("tab") << int(QEvent::KeyPress) << int(Qt::Key_Tab) << false << true;
	QTest::newRow("backtab") << int(QEvent::KeyPress) << int(Qt::Key_Backtab) << false << true;
	QTest::newRow("backspace") << int(QEvent::KeyPress) << int(Qt::Key_Backspace) << false << false;
	QTest::newRow("return") << int(QEvent::KeyPress) << int(Qt::Key_Return) << false << true;
	QTest::newRow("enter") << int(QEvent::KeyPress) << int(Qt::Key_Enter) << false << true;
	QTest::newRow("letter") << int(QEvent::KeyPress) << int(Qt::Key_A) << false << false;
	QTest::newRow("focus out") << int(QEvent::FocusOut) << 0 << false << true;
	QTest::newRow("focus in") << int(QEvent::FocusIn) << 0 << false << false;
}

void TestHelpers::lineEditEvents()
{
	QFETCH(int, type);
	QFETCH(int, key);
	QFETCH(bool, canceled);
	QFETCH(bool, changed);

	// Focus events are built from their type alone, and key events carry no text or modifiers.
	std::unique_ptr<QEvent> event;
	if (type == QEvent::FocusOut || type == QEvent::FocusIn)
		event.reset(new QFocusEvent(QEvent::Type(type)));
	else
		event.reset(new QKeyEvent(QEvent::Type(type), key, Qt::NoModifier));
	QCOMPARE(LineEditCanceled(event.get()), canceled);
	QCOMPARE(LineEditChanged(event.get()), changed);
}

void TestHelpers::blockingRunKeepsUiAlive_data()
{
	QTest::addColumn<bool>("waitForUi");
	QTest::newRow("function returns at once") << false;
	QTest::newRow("function waits for the UI thread") << true;
}

// The function must run on another thread while the caller waits. When it waits for the UI thread,
// the run can only end if the caller keeps processing UI events while it is blocked.
void TestHelpers::blockingRunKeepsUiAlive()
{
	QFETCH(bool, waitForUi);

	QSemaphore uiRan;
	std::atomic<bool> ranElsewhere{false};
	QThread *uiThread = QThread::currentThread();
	// The timer is queued before the call, and it can only fire from an event loop running on this
	// thread.
	QTimer::singleShot(0, [&uiRan]() { uiRan.release(); });

	ExecuteFuncSafeBlock([&]() {
		ranElsewhere = QThread::currentThread() != uiThread;
		// Only an event loop running on the UI thread can release this.
		if (waitForUi)
			uiRan.acquire();
	});
	QVERIFY(ranElsewhere);
}

// The timer fires inside the outer block's event processing and starts an inner block. The outer
// function cannot continue until that inner block has finished, so the order must be inner, then
// outer.
void TestHelpers::blockingRunsNest()
{
	QStringList order;
	QSemaphore innerDone;
	QTimer::singleShot(0, [&]() {
		ExecuteFuncSafeBlock([&]() { order << "inner"; });
		innerDone.release();
	});
	ExecuteFuncSafeBlock([&]() {
		innerDone.acquire();
		order << "outer";
	});
	QCOMPARE(order, QStringList({"inner", "outer"}));
}

void TestHelpers::waitBox_data()
{
	QTest::addColumn<bool>("boxes");
	QTest::newRow("threaded message boxes on") << true;
	QTest::newRow("threaded message boxes off") << false;
}

// With threaded message boxes on, the helper shows a modal titled with its first text, with no
// buttons, that ignores Escape; with them off, no modal appears.
void TestHelpers::waitBox()
{
	QFETCH(bool, boxes);

	EnableThreadedMessageBoxes(boxes);
	QSemaphore inspected;
	QString title;
	bool buttonsHidden = false;
	bool escapeIgnored = false;

	QTimer poll;
	poll.setInterval(10);
	connect(&poll, &QTimer::timeout, [&]() {
		// The poll stops after its first tick and always releases the semaphore, whether or not it
		// found a modal, so the worker function returns in both rows.
		poll.stop();
		if (QWidget *modal = QApplication::activeModalWidget()) {
			title = modal->findChild<QLabel *>("lbTitle")->text();
			buttonsHidden = modal->findChild<QPushButton *>("pbYes")->isHidden() &&
					modal->findChild<QPushButton *>("pbNo")->isHidden();
			QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
			QCoreApplication::sendEvent(modal, &escape);
			escapeIgnored = modal->isVisible();
		}
		inspected.release();
	});
	poll.start();

	ExecThreadedWithoutBlocking([&]() { inspected.acquire(); }, "Please wait", "Working");
	// The switch is global; turning it off keeps later tests from inheriting it.
	EnableThreadedMessageBoxes(false);

	QCOMPARE(title, boxes ? QString("Please wait") : QString());
	QCOMPARE(buttonsHidden, boxes);
	QCOMPARE(escapeIgnored, boxes);
	QVERIFY(!QApplication::activeModalWidget());
}

void TestHelpers::deleteLayout()
{
	QWidget host;
	auto *outer = new QVBoxLayout(&host);
	auto *inner = new QHBoxLayout;
	QPointer<QWidget> top = new QLabel("top");
	QPointer<QWidget> left = new QPushButton("left");
	QPointer<QWidget> right = new QPushButton("right");
	outer->addWidget(top);
	outer->addLayout(inner);
	outer->addStretch();
	inner->addWidget(left);
	inner->addWidget(right);
	QPointer<QLayout> outerGuard = outer;
	QPointer<QLayout> innerGuard = inner;

	// Every widget and the nested layout are deleted, along with the outer layout itself, which
	// leaves the host with no layout; a null layout is then accepted without effect.
	DeleteLayout(outer);
	QVERIFY(!top && !left && !right);
	QVERIFY(!outerGuard && !innerGuard);
	QVERIFY(!host.layout());

	DeleteLayout(nullptr);
}

void TestHelpers::comboItemEnabled()
{
	QComboBox combo;
	combo.addItems({"a", "b"});
	// A combo box built from addItems uses a QStandardItemModel, which is the model the helper
	// changes.
	auto *model = qobject_cast<QStandardItemModel *>(combo.model());

	SetComboItemEnabled(&combo, 1, false);
	// Disabling clears every flag; enabling sets selectable and enabled again.
	QCOMPARE(model->item(1)->flags(), Qt::ItemFlags());
	SetComboItemEnabled(&combo, 1, true);
	QCOMPARE(model->item(1)->flags(), Qt::ItemIsSelectable | Qt::ItemIsEnabled);

	LogCapture log;
	// An index past the last item changes nothing and writes exactly one log line.
	SetComboItemEnabled(&combo, 5, false);
	QCOMPARE(log.lines(), QStringList("combo box has no standard item at index 5"));
}

void TestHelpers::messageBoxes_data()
{
	QTest::addColumn<int>("kind");
	QTest::addColumn<int>("icon");
	QTest::addColumn<int>("format");

	// Kind 2 passes true, which is the only row that expects rich text; every other kind keeps
	// AutoText.
	QTest::newRow("information") << 0 << int(QMessageBox::Information) << int(Qt::AutoText);
	QTest::newRow("warning") << 1 << int(QMessageBox::Warning) << int(Qt::AutoText);
	QTest::newRow("warning, rich text") << 2 << int(QMessageBox::Warning) << int(Qt::RichText);
	QTest::newRow("critical") << 3 << int(QMessageBox::Critical) << int(Qt::AutoText);
}

void TestHelpers::messageBoxes()
{
	QFETCH(int, kind);
	QFETCH(int, icon);
	QFETCH(int, format);

	int shownIcon = -1, shownFormat = -1;
	QStringList labels;
	whenModal([&](QWidget *modal) {
		auto *box = qobject_cast<QMessageBox *>(modal);
		QVERIFY(box);
		shownIcon = box->icon();
		shownFormat = box->textFormat();
		for (QAbstractButton *b : box->buttons())
			labels << b->text();
		// Clicking OK ends the box so the static call below can return.
		box->button(QMessageBox::Ok)->click();
	});

	switch (kind) {
	case 0:
		KSMessageBox::information(nullptr, "Title", "Text");
		break;
	case 1:
		KSMessageBox::warning(nullptr, "Title", "Text");
		break;
	case 2:
		KSMessageBox::warning(nullptr, "Title", "<b>Text</b>", true);
		break;
	default:
		KSMessageBox::critical(nullptr, "Title", "Text");
		break;
	}
	QCOMPARE(shownIcon, icon);
	QCOMPARE(shownFormat, format);
	// The box has exactly two buttons, one of them labelled with the raw text key.
	QCOMPARE(labels.size(), 2);
	QVERIFY(labels.contains("Common.OK"));
}

void TestHelpers::runAfterFirstFrame_data()
{
	QTest::addColumn<bool>("child");
	QTest::addColumn<bool>("mappedOnShow");

	QTest::newRow("window") << false << false;
	QTest::newRow("child widget") << true << false;
	// This row paints before exposure, yet the callback must still wait until the window is
	// exposed, not just painted.
	QTest::newRow("window painted before it is exposed") << false << true;
}

void TestHelpers::runAfterFirstFrame()
{
	QFETCH(bool, child);
	QFETCH(bool, mappedOnShow);

	PaintCounter window(nullptr, mappedOnShow);
	PaintCounter *watched = child ? new PaintCounter(&window) : &window;
	struct Run {
		int paints;
		bool exposed;
	};
	QList<Run> runs;
	// The callback records the paint count and the exposure at the moment it runs.
	RunAfterFirstFrame(watched, [&] { runs.append({watched->paints, window.windowHandle()->isExposed()}); });

	// Processing events before show() must not run the callback.
	QCoreApplication::processEvents();
	QVERIFY(runs.isEmpty());
	window.show();
	QTRY_COMPARE(runs.size(), 1);
	QVERIFY(runs.first().paints >= 1);
	QVERIFY(runs.first().exposed);

	// Once only, though the window is exposed again.
	window.hide();
	window.show();
	QVERIFY(QTest::qWaitForWindowExposed(&window));
	QCoreApplication::processEvents();
	QCOMPARE(runs.size(), 1);
}

void TestHelpers::runAfterFirstFrameDroppedWithTheWidget()
{
	bool ran = false;
	auto *window = new PaintCounter;
	RunAfterFirstFrame(window, [&] { ran = true; });
	window->show();
	// Deleting the widget before its first frame drops the callback, so it never runs on a widget
	// that is gone.
	delete window;
	QCoreApplication::processEvents();
	QVERIFY(!ran);
}

void TestHelpers::pngIconDrawsLikeTheFile_data()
{
	QTest::addColumn<QString>("path");

	QTest::newRow("arrow") << ":/icon/images/icon_arrow_down_on_36x36.png";
	QTest::newRow("check") << ":/icon/images/icon_success_red_36x36.png";
}

void TestHelpers::pngIconDrawsLikeTheFile()
{
	QFETCH(QString, path);

	const QIcon icon = PngIcon(path);
	const QIcon fromFile(path);
	// The icon must draw exactly like the file at two sizes and in both the normal and the
	// disabled mode.
	for (const QSize size : {QSize(16, 16), QSize(36, 36)}) {
		for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled})
			QCOMPARE(icon.pixmap(size, mode).toImage(), fromFile.pixmap(size, mode).toImage());
	}
}

void TestHelpers::scale9Grid_data()
{
	QTest::addColumn<QSize>("source");
	QTest::addColumn<QList<int>>("bands"); // left, top, right, bottom
	QTest::addColumn<QSize>("target");
	QTest::addColumn<bool>("accepted");

	// Left + right must not exceed the source width and must fit the target, and likewise top +
	// bottom for the height. For example, 16 + 15 = 31 > 30 is rejected, and so are 10 + 10 = 20
	// bands against a target 19 high.
	QTest::newRow("ordinary") << QSize(30, 30) << QList<int>{10, 10, 10, 10} << QSize(100, 60) << true;
	QTest::newRow("left + right = source width") << QSize(30, 30) << QList<int>{15, 5, 15, 5} << QSize(60, 60)
						     << true;
	QTest::newRow("one pixel too wide") << QSize(30, 30) << QList<int>{16, 5, 15, 5} << QSize(60, 60) << false;
	QTest::newRow("bands taller than the target") << QSize(30, 30) << QList<int>{5, 10, 5, 10} << QSize(60, 19)
						      << false;
	QTest::newRow("same size") << QSize(30, 20) << QList<int>{4, 3, 5, 6} << QSize(30, 20) << true;
}

void TestHelpers::scale9Grid()
{
	QFETCH(QSize, source);
	QFETCH(QList<int>, bands);
	QFETCH(QSize, target);
	QFETCH(bool, accepted);

	LogCapture log;
	QImage image = quadrants(source.width(), source.height());
	const QImage result = CommUtil::imageScale9Grid(&image, bands[0], bands[1], bands[2], bands[3],
							target.width(), target.height());
	QCOMPARE(result.isNull(), !accepted);
	if (!accepted) {
		// The log line gives the source size, then the bands in the order left, top, right,
		// bottom, then the target size.
		const QString line = QString("error param in image scale: %1 %2, %3 %4, %5 %6, %7 %8")
					     .arg(source.width())
					     .arg(source.height())
					     .arg(bands[0])
					     .arg(bands[1])
					     .arg(bands[2])
					     .arg(bands[3])
					     .arg(target.width())
					     .arg(target.height());
		QCOMPARE(log.lines(), QStringList(line));
		return;
	}
	QCOMPARE(result.size(), target);
	QVERIFY(log.lines().isEmpty());
	// At the same size the image comes back unchanged. Both sides are converted to RGB32 so that
	// only the pixels are compared, not the format.
	if (target == source)
		QCOMPARE(result.convertToFormat(QImage::Format_RGB32), image.convertToFormat(QImage::Format_RGB32));
}

void TestHelpers::scale9GridKeepsCorners()
{
	QImage image = quadrants(30, 30);
	// 30 x 30 with 10-pixel bands scaled to 100 x 60: the corners land at (0, 0), (90, 0), (0, 50)
	// and (90, 50), taken from source offsets 0 and 20.
	const QImage result = CommUtil::imageScale9Grid(&image, 10, 10, 10, 10, 100, 60);
	// The four corner pieces come through unscaled.
	QCOMPARE(result.copy(0, 0, 10, 10), image.copy(0, 0, 10, 10));
	QCOMPARE(result.copy(90, 0, 10, 10), image.copy(20, 0, 10, 10));
	QCOMPARE(result.copy(0, 50, 10, 10), image.copy(0, 20, 10, 10));
	QCOMPARE(result.copy(90, 50, 10, 10), image.copy(20, 20, 10, 10));

	// A null pointer and a null image both give a null QImage.
	QCOMPARE(CommUtil::imageScale9Grid(nullptr, 1, 1, 1, 1, 10, 10), QImage());
	QImage null;
	QCOMPARE(CommUtil::imageScale9Grid(&null, 1, 1, 1, 1, 10, 10), QImage());
}

void TestHelpers::resizeImage_data()
{
	QTest::addColumn<QString>("source"); // relative to a temporary folder; "good.png" exists
	QTest::addColumn<QString>("target");
	QTest::addColumn<bool>("ok");
	QTest::addColumn<QString>("logLine"); // %1 = the temporary folder

	QTest::newRow("scaled") << "good.png" << "out/small.png" << true << "";
	QTest::newRow("missing source") << "none.png" << "out/small.png" << false
					<< "Source image not exist: %1/none.png";
	QTest::newRow("missing target folder") << "good.png" << "nowhere/small.png" << false
					       << "directory not exist: %1/nowhere";
	QTest::newRow("not an image") << "text.png" << "out/small.png" << false << "Image format invalid";
	QTest::newRow("unknown target format") << "good.png" << "out/small.nope" << false
					       << "failed to save image: %1/out/small.nope";
}

void TestHelpers::resizeImage()
{
	QFETCH(QString, source);
	QFETCH(QString, target);
	QFETCH(bool, ok);
	QFETCH(QString, logLine);

	QTemporaryDir dir;
	QVERIFY(dir.isValid());
	QVERIFY(quadrants(40, 30).save(dir.filePath("good.png")));
	QFile text(dir.filePath("text.png"));
	QVERIFY(text.open(QIODevice::WriteOnly));
	text.write("not a picture");
	text.close();
	QVERIFY(QDir(dir.path()).mkdir("out"));

	LogCapture log;
	// 40 x 30 becomes 20 x 50, so the aspect ratio is not kept. Each failure returns false, writes
	// one log line and leaves no file behind.
	QCOMPARE(CommUtil::resizeImage(dir.filePath(source), dir.filePath(target), 20, 50), ok);
	QCOMPARE(QFile::exists(dir.filePath(target)), ok);
	if (logLine.contains("%1"))
		logLine = logLine.arg(dir.path());
	QCOMPARE(log.lines(), logLine.isEmpty() ? QStringList() : QStringList(logLine));
	if (ok)
		QCOMPARE(QImageReader(dir.filePath(target)).size(), QSize(20, 50));
}

void TestHelpers::validatorFixup_data()
{
	QTest::addColumn<QString>("input");
	QTest::newRow("letters") << "abc";
	QTest::newRow("empty") << "";
	QTest::newRow("too large") << "42";
	QTest::newRow("in range") << "7";
}

void TestHelpers::validatorFixup()
{
	QFETCH(QString, input);

	KSIntValidator validator(5, 10);
	validator.fixup(input);
	// Every input outside 5 to 10 becomes the bottom value, 5, even one above the top; the class
	// name check shows the validator has its own meta-object.
	QCOMPARE(input, QString("5"));
	QCOMPARE(validator.metaObject()->className(), "KSIntValidator");
}

void TestHelpers::embeddedImages_data()
{
	QTest::addColumn<QString>("path");
	QTest::addColumn<QSize>("size");

	// The expected size is the one each file name ends with; the SVG reads at 32 x 32.
	const QList<QPair<QString, QSize>> images = {
		{":/btn/images/btn_close_mac_28x28.png", {28, 28}},
		{":/btn/images/btn_min_mac_28x28.png", {28, 28}},
		{":/btn/images/btn_max_mac_28x28.png", {28, 28}},
		{":/btn/images/btn_normal_mac_28x28.png", {28, 28}},
		{":/btn/images/btn_close_win_100x100.png", {100, 100}},
		{":/btn/images/btn_min_win_100x100.png", {100, 100}},
		{":/btn/images/btn_max_win_100x100.png", {100, 100}},
		{":/btn/images/btn_switch_on_96x48.png", {96, 48}},
		{":/btn/images/btn_switch_off_96x48.png", {96, 48}},
		{":/btn/images/btn_switch_dis_96x48.png", {96, 48}},
		{":/icon/images/icon_arrow_down_on_36x36.png", {36, 36}},
		{":/icon/images/icon_success_red_36x36.png", {36, 36}},
		{":/icon/images/icon_success_white_36x36.png", {36, 36}},
		{":/icon/images/icon_success_empty_36x36.png", {36, 36}},
		{":/icon/images/icon_delete_32x32.png", {32, 32}},
		{":/icon/images/icon_app_on_32x32.png", {32, 32}},
		{":/icon/images/icon_app_on_48x48.png", {48, 48}},
		{":/icon/images/icon_app_on_mac_32x32.svg", {32, 32}},
		{":/pic/images/pic_bg_74x25.png", {74, 25}},
	};
	for (const auto &image : images)
		QTest::newRow(qPrintable(image.first)) << image.first << image.second;
}

void TestHelpers::embeddedImages()
{
	QFETCH(QString, path);
	QFETCH(QSize, size);

	QImageReader reader(path);
	QCOMPARE(reader.size(), size);
	const QImage image = reader.read();
	QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
	// Artwork, not an empty canvas.
	bool drawn = false;
	// Stops at the first pixel with any alpha, so the image only needs one drawn pixel to pass.
	for (int y = 0; y < image.height() && !drawn; y++)
		for (int x = 0; x < image.width() && !drawn; x++)
			drawn = qAlpha(image.pixel(x, y)) > 0;
	QVERIFY(drawn);
}

KS_APP_TEST_MAIN(TestHelpers)
#include "test-helpers.moc"
