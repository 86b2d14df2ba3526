/*
 * Writes a sample release folder: for each entry of the firmware table it builds a package with
 * FwPackage from the product type's line, the version and a repeated text payload, writes it into
 * the folder and adds it to a Catalog, then does the same for one application installer. Every
 * release is stable and carries notes in every language of the notes table for its kind of change.
 * The first failure stops creation with an error, leaving files already written in place.
 */
#include "sample-catalog.hpp"

#include "catalog.hpp"
#include "fw-package.hpp"

#include <QDir>
#include <QJsonObject>
#include <QSaveFile>

namespace {

// What a sample release changes: picks its release notes.
enum Change { Stability, Focus, Battery, ApplicationChange, ChangeCount };

// Product, branch and platform are not stored here; they come from the package format's product
// type looked up by type.
struct SampleFirmware {
	const char *type; // product type name of the package format
	const char *version;
	Change change;
};

// The default scenario's cameras run the first version of their model; a second, newer version
// is what the demo offers as an upgrade. Zorin4K stays current to show the "up to date" case.
const SampleFirmware sampleFirmware[] = {
	{"Zorin", "2.1.0.5", Stability},
	{"Zorin", "2.2.0.1", Focus},
	{"Zorin4K", "1.3.2.0", Stability},
	{"Zorin2", "1.2.0.3", Stability},
	{"ZorinAir", "1.0.4.0", Stability},
	{"ZorinAir", "1.1.0.0", Battery},
	{"Pavo", "2.0.3.1", Stability},
	{"Pavo4K", "3.0.1.2", Stability},
	{"Pavo4K", "3.1.0.0", Focus},
	{"Ilo", "1.0.2.0", Stability},
	{"Quillbox", "1.1.0.0", Stability},
	{"Quillbox", "1.2.0.4", Battery},
};

// The application's own version: offering it again would ask the user at every start.
const char *const applicationVersion = "2.0.12.0";

// One language's texts, indexed by Change, so each entry must hold ChangeCount texts in enum
// order.
struct Note {
	const char *lan;
	const char *text[ChangeCount];
};

const Note notes[] = {
	{"en-US", {"Improves connection stability.", "Faster autofocus and better colours in low light.",
	 "Longer battery life and quicker start-up.", "Clearer upgrade messages."}},
	{"zh-CN", {"提升连接稳定性。", "对焦更快，弱光下色彩更好。", "续航更长，启动更快。", "升级提示更清晰。"}},
	{"zh-TW", {"提升連線穩定性。", "對焦更快，低光下色彩更好。", "續航更長，啟動更快。", "升級提示更清晰。"}},
	{"ja-JP", {"接続の安定性を向上しました。", "オートフォーカスの高速化と暗所での色再現を改善しました。",
	 "バッテリー持続時間を延ばし、起動を速くしました。", "アップグレードのメッセージを分かりやすくしました。"}},
	{"ko-KR", {"연결 안정성을 개선했습니다.", "자동 초점이 빨라지고 저조도 색감이 좋아졌습니다.",
	 "배터리 사용 시간이 늘고 시작이 빨라졌습니다.", "업그레이드 안내가 더 명확해졌습니다."}},
	{"de-DE", {"Verbessert die Verbindungsstabilität.", "Schnellerer Autofokus und bessere Farben bei wenig Licht.",
	 "Längere Akkulaufzeit und schnellerer Start.", "Klarere Hinweise beim Aktualisieren."}},
	{"fr-FR", {"Améliore la stabilité de la connexion.",
	 "Mise au point plus rapide et meilleures couleurs en faible lumière.",
	 "Autonomie prolongée et démarrage plus rapide.", "Messages de mise à jour plus clairs."}},
	{"es-ES", {"Mejora la estabilidad de la conexión.", "Enfoque automático más rápido y mejores colores con poca luz.",
	 "Mayor duración de la batería y arranque más rápido.", "Mensajes de actualización más claros."}},
};

// One object with lan and desc per language, in table order, the form records send as
// update_desc_list.
QJsonArray notesFor(Change change)
{
	QJsonArray list;
	for (const Note &note : notes)
		list.append(QJsonObject{{"lan", note.lan}, {"desc", QString::fromUtf8(note.text[change])}});
	return list;
}

bool writeFile(const QString &path, const QByteArray &bytes, QString &error)
{
	// QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves no
	// partial file under the final name.
	QSaveFile file(path);
	if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
		error = QString("cannot write %1: %2").arg(path, file.errorString());
		return false;
	}
	return true;
}

// A recognisable payload; the simulated cameras only check the header and checksum.
std::string samplePayload(const std::string &name, const std::string &version)
{
	const std::string line = "sample firmware " + name + " " + version + "\n";
	std::string payload;
	// Repeats the line until the payload reaches 64 KiB; a 30-byte line is added 2185 times, 65550
	// bytes.
	while (payload.size() < 64 * 1024)
		payload += line;
	return payload;
}

} // namespace

namespace SampleCatalog {

bool create(const QString &folder, QString &error)
{
	if (!QDir().mkpath(folder)) {
		error = QString("cannot create %1").arg(folder);
		return false;
	}
	const QDir dir(folder);
	Catalog catalog(folder);

	for (const SampleFirmware &sample : sampleFirmware) {
		const FwPackage::ProductType *type = FwPackage::findProductType(sample.type);
		std::string buildError;
		const std::string bytes = FwPackage::build(type->line, sample.version,
							   samplePayload(type->name, sample.version), buildError);
		// FwPackage reports failure with an empty result and its message in buildError.
		if (bytes.empty()) {
			error = QString::fromStdString(buildError);
			return false;
		}
		Release release;
		release.kind = Release::Kind::Firmware;
		release.product = QString::fromStdString(type->line.product);
		release.branch = QString::fromStdString(type->line.branch);
		release.platform = QString::fromStdString(type->line.platform);
		release.version = sample.version;
		release.status = "stable";
		release.notes = notesFor(sample.change);
		// File names join product, branch, platform and version, so each sample gets its own file.
		const QString path = dir.filePath(QString("%1_%2_%3_%4.bin")
							  .arg(release.product, release.branch, release.platform,
							       release.version));
		if (!writeFile(path, QByteArray::fromStdString(bytes), error) || !catalog.add(release, path, error))
			return false;
	}

	Release application;
	// The installer is a short text file written alongside the firmware and added to the catalog
	// the same way.
	application.kind = Release::Kind::Application;
	application.product = "Kestro_Upgrade";
	application.branch = "OA_E";
	application.platform = "MacOS";
	application.version = applicationVersion;
	application.status = "stable";
	application.notes = notesFor(ApplicationChange);
	const QString path = dir.filePath(QString("kestro-upgrade-%1.pkg").arg(application.version));
	// Reached only after every firmware entry succeeded; false from either the write or the add is
	// returned with error set.
	return writeFile(path, QByteArray("KESTRO Upgrade ") + applicationVersion + " sample installer\n", error) &&
	       catalog.add(application, path, error);
}

} // namespace SampleCatalog
