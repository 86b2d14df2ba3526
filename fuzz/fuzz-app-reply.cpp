// The application release reply. A newer release makes the handler ask the user; the question is
// answered No from a timer, the way a user declines, so nothing is ever downloaded. Any other
// dialog is a finding.
#include "fuzz-window.hpp"

namespace {

void declineQuestions()
{
	QWidget *modal = QApplication::activeModalWidget();
	if (!modal || !modal->isVisible())
		return;
	auto *no = modal->findChild<QAbstractButton *>("pbNo");
	if (!no || !no->isVisible()) {
		fprintf(stderr, "unexpected dialog: %s\n", qPrintable(modal->windowTitle()));
		abort();
	}
	no->click();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static const bool quiet = Fuzz::quietLogs();
	(void)quiet;
	static WindowMain *window = Fuzz::openWindow();
	static QTimer *answerer = [] {
		auto *timer = new QTimer;
		QObject::connect(timer, &QTimer::timeout, declineQuestions);
		timer->start(1);
		return timer;
	}();
	(void)answerer;

	window->onAppInfoFromServer(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
	Fuzz::settle();
	return 0;
}
