/*
 * Builds a TrustStore from the machine folder, then the user's KESTRO_Upgrade folder: each *.pub
 * in their trusted-keys.d is parsed, the first key seen for an id is kept, and Require comes from
 * the first settings file that sets it.
 */
#include "service/trust-store.hpp"

#include "app/ks-app-base.hpp"
#include "service/common-util.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <util/base.h>
#include <util/config-file.h>

#include <algorithm>
#include <cstdlib>

namespace {

// Far above any public key file; the parser names what is wrong with anything else.
const qint64 maxKeyFileSize = 64 * 1024;

// [Trust] Require of the file, when it sets it.
std::optional<bool> RequireSetting(const QString &path)
{
	// libobs would read a folder as a file of absurd size.
	if (!QFileInfo(path).isFile())
		return std::nullopt;
	config_t *config = nullptr;
	// Only an existing regular file gets here; one that fails to parse is logged and counts as
	// unset.
	if (config_open(&config, QFile::encodeName(path).constData(), CONFIG_OPEN_EXISTING) != CONFIG_SUCCESS) {
		blog(LOG_WARNING, "cannot read the trust setting of %s", CommUtil::logEscaped(path).constData());
		return std::nullopt;
	}
	std::optional<bool> require;
	// Only a value present in the file counts, so a file without it lets load() try the next one.
	if (config_has_user_value(config, "Trust", "Require"))
		require = config_get_bool(config, "Trust", "Require");
	config_close(config);
	return require;
}

bool ReadKey(const QString &path, Minisign::PublicKey &key, std::string &error)
{
	QFile file(path);
	if (!file.open(QIODevice::ReadOnly)) {
		error = file.errorString().toStdString();
		return false;
	}
	// Refused by size before reading, not cut short and parsed.
	if (file.size() > maxKeyFileSize) {
		error = "too large for a public key file";
		return false;
	}
	const QByteArray text = file.read(maxKeyFileSize);
	return Minisign::parsePublicKey(std::string_view(text.constData(), size_t(text.size())), key, error);
}

} // namespace

QString TrustStore::systemFolder()
{
	const char *folder = getenv("KESTRO_SYSTEM_CONFIG_DIR");
	// An unset or empty variable gives the default folder.
	return folder && *folder ? QString::fromLocal8Bit(folder) : QString("/etc/kestro-upgrade");
}

TrustStore TrustStore::load()
{
	// The machine's first: its Require wins, and its key of an id is the one kept.
	QStringList folders{systemFolder()};
	const QString user = ConfigPath("KESTRO_Upgrade");
	if (!user.isEmpty())
		folders << user;
	TrustStore store;
	for (const QString &folder : folders)
		store.addKeysFrom(folder + "/trusted-keys.d");
	// Machine trust.ini first, then user global.ini, stopping at the first that sets Require; with
	// neither, require stays false. An empty path fails the isFile check.
	for (const QString &settings : {folders.first() + "/trust.ini", user.isEmpty() ? QString() : user + "/global.ini"}) {
		if (const std::optional<bool> require = RequireSetting(settings)) {
			store.require = *require;
			break;
		}
	}
	return store;
}

void TrustStore::addKeysFrom(const QString &folder)
{
	// Sorted by name, hidden files included, so the name order decides which of two same-id keys
	// is kept.
	const QFileInfoList files = QDir(folder).entryInfoList({"*.pub"}, QDir::Files | QDir::Hidden, QDir::Name);
	for (const QFileInfo &info : files) {
		const QString path = info.filePath();
		Minisign::PublicKey key;
		std::string error;
		if (!ReadKey(path, key, error)) {
			blog(LOG_WARNING, "trusted key %s skipped: %s", CommUtil::logEscaped(path).constData(),
			     CommUtil::logEscaped(error).constData());
			continue;
		}
		// A duplicate id is skipped yet still logged as trusted.
		if (!this->key(key.id))
			keys.push_back(key);
		blog(LOG_INFO, "trusted key %s from %s", Minisign::keyIdText(key.id).c_str(),
		     CommUtil::logEscaped(path).constData());
	}
}

std::optional<Minisign::PublicKey> TrustStore::key(const Minisign::KeyId &id) const
{
	const auto found = std::find_if(keys.begin(), keys.end(), [&](const Minisign::PublicKey &key) { return key.id == id; });
	return found == keys.end() ? std::nullopt : std::optional(*found);
}
