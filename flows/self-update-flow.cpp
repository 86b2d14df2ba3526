#include "flows/self-update-flow.hpp"

#include "app/ks-app-base.hpp"
#include "flows/download-texts.hpp"
#include "flows/package-check.hpp"

#include <QProcess>

#include <util/base.h>

bool SelfUpdateFlow::run(const QJsonObject &record, const QString &notes)
{
	if (!ui.ask(LocaleString("Soft.Normal.UpgradeInfo"), LocaleString("Soft.Normal.NewVersion") +
								     record.value("version").toString() +
								     LocaleString("ExclamatoryMark") + "\n" + notes)) {
		blog(LOG_INFO, "upgrade canceled");
		return false;
	}

	blog(LOG_DEBUG, "start to download software and upgrade");
	PackageDownload::Options options;
	options.extension = "dmg";
	options.texts = DownloadTexts("Soft.Normal.DownloadTitle");
	options.progressLogLevel = LOG_INFO;
	// The installer is downloaded code: only a file whose digest matched the record gets here.
	const PackageDownload::Result package = PackageDownload::run(record, options, openView(FlowUi::DownloadView));
	closeView();
	if (!package.ready || closeRequested())
		return false;
	// The installer runs as the user: it is checked as a camera's firmware is.
	const TrustVerdict verdict = PackageCheck::online(record, package.path);
	if (verdict.refused) {
		ui.tell(PackageCheck::refusalText(verdict.kind));
		return false;
	}
	if (closeRequested())
		return false;

	const bool started = QProcess::startDetached("xdg-open", {package.path}, "/");
	blog(LOG_INFO, "start pc software upgrade process: %d", started ? 1 : 0);
	return true;
}
