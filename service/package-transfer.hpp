#pragma once

#include "service/package-download.hpp"
#include "service/partial-file.hpp"
#include "service/progress-view.hpp"

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class QNetworkReply;
class StreamDigest;

// Moves one package from the service into its PartialFile while a progress view shows how far it
// has come. It goes on from what an earlier attempt left when the service still serves the same
// file, reconnects a few times with growing pauses when the connection drops or crawls, never
// takes more bytes than the package has, and gives the file the package's name only once the
// digest of the bytes the file took matches. It lives and runs on a thread of its own, whose event
// loop drives it; the view hears from it by queued calls.
class PackageTransfer {
public:
	struct Package {
		QString url;
		qint64 size = 0;
		QString md5;
		QString sha256; // empty: the release names none
		QString folder; // named in the message when the file cannot be written
	};

	// The package goes to packagePath; the bytes gather in packagePath + ".part" until then.
	PackageTransfer(Package package, const QString &packagePath, const PackageDownload::Options &options,
			ProgressView &view);
	~PackageTransfer();

	void start();
	// The view has ended. A transfer that has not ended is cancelled and leaves no bytes behind;
	// a failed one keeps them for the next attempt unless they cannot be used. Failure::None when
	// the package is verified under its name; otherwise why not, with reason.
	PackageDownload::Failure end(ProgressView::End viewEnd, QString &reason);

private:
	enum class State { Running, Verifying, Committed, Failed };
	enum class Drain { WhileDigestHasRoom, Whole };

	void request();
	// Decides from the status and headers whether the reply's body goes into the file.
	void acceptHeaders();
	bool acceptRange();
	void drain(Drain amount = Drain::WhileDigestHasRoom);
	void onProgress(qint64 replyReceived, qint64 replyTotal);
	void onError();
	void onFinished();
	void checkRate();
	void retry(const QString &reason);
	bool startOver();
	void requestFromStart(const QString &reason);
	void verify();
	void onDigest(const QString &md5, const QString &sha256);
	void logFailure(const QString &error) const;
	// A failed connection: the service's error status, or a connection that did not come back.
	void failNetwork(PackageDownload::Failure failure, const QString &error);
	void failWrite(const QString &error);
	void refuseSize(const QString &error);
	void fail(PackageDownload::Failure why, const QString &error);
	void dropReply();
	void newDigest();
	void show(const ProgressReport &report);
	int percent() const;
	QString progressText(int value) const;

	const Package package;
	PartialFile file;
	const PackageDownload::Options &options;
	ProgressView &view;
	// Receives the reply's, the digest's and the timers' signals for as long as the transfer lives.
	QObject context;
	QNetworkReply *reply = nullptr;
	std::unique_ptr<StreamDigest> digest;
	QTimer stallTimer;
	QTimer rateTimer;
	QTimer retryTimer;
	State state = State::Running;
	PackageDownload::Failure failure = PackageDownload::Failure::None;
	QString failureReason;
	QString validator;      // the service's ETag or Last-Modified for the bytes in the file
	qint64 received = 0;    // bytes in the file
	qint64 replyStart = 0;  // where the current reply's body begins in the package
	qint64 windowStart = 0; // `received` when the current rate window began
	bool headersSeen = false;
	bool takingBody = false; // the current reply's body belongs in the file
	int retries = 0;
	int shownPercent = -1;
};
