/*
 * Gets minisign signature text from a URL or a neighbouring file, keeping at most maxSize + 1
 * bytes so an oversized one still reaches the verdict, recognisable by its length.
 */
#include "service/signature-source.hpp"

#include "service/common-util.hpp"
#include "service/network.hpp"

#include <QEventLoop>
#include <QFile>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>

#include <util/base.h>

namespace SignatureSource {

QString urlOf(const QJsonObject &record)
{
	const QString url = record.value("signature_url").toString();
	// With neither key set the result is just ".minisig", whose empty scheme fetch() rejects.
	return url.isEmpty() ? record.value("download_url").toString() + ".minisig" : url;
}

std::optional<QByteArray> fetch(const QString &url)
{
	const QString scheme = QUrl(url).scheme().toLower();
	if (scheme != "http" && scheme != "https") {
		blog(LOG_WARNING, "no signature fetched from unsupported url %s", CommUtil::logQuoted(url).constData());
		return std::nullopt;
	}
	QNetworkReply *reply = Network::get()->downloadFile(url);
	QEventLoop loop;
	QByteArray text;
	// Takes only what keeps the total at maxSize + 1; passing maxSize ends the wait early.
	QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&]() {
		text += reply->read(maxSize + 1 - text.size());
		if (text.size() > maxSize)
			loop.quit();
	});
	QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
	QTimer::singleShot(Network::jsonDeadlineMs, &loop, &QEventLoop::quit);
	// An already finished reply skips the loop instead of waiting out the deadline.
	if (!reply->isFinished())
		loop.exec();
	// Collects bytes left unread when the loop ended.
	text += reply->read(maxSize + 1 - text.size());
	const bool whole = reply->isFinished() && reply->error() == QNetworkReply::NoError;
	const QString problem = reply->isFinished() ? reply->errorString() : QString("no answer in time");
	// Status and error text were captured first; abort stops a reply cut off by the deadline or
	// the size cap.
	reply->abort();
	reply->deleteLater();
	// An oversized answer is kept for the verdict: it is a signature that cannot be read.
	if (text.size() > maxSize)
		return text;
	if (!whole) {
		blog(LOG_WARNING, "no signature at %s: %s", CommUtil::logQuoted(url).constData(),
		     CommUtil::logEscaped(problem).constData());
		return std::nullopt;
	}
	return text;
}

std::optional<QByteArray> besideFile(const QString &packagePath)
{
	QFile file(packagePath + ".minisig");
	if (!file.exists())
		return std::nullopt;
	if (!file.open(QIODevice::ReadOnly)) {
		blog(LOG_WARNING, "cannot read the signature %s: %s", CommUtil::logEscaped(file.fileName()).constData(),
		     CommUtil::logEscaped(file.errorString()).constData());
		return std::nullopt;
	}
	return file.read(maxSize + 1);
}

} // namespace SignatureSource
