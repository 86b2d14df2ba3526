#pragma once

#include "service/minisign.hpp"

#include <QString>

#include <optional>
#include <vector>

// Whom a package's signature must come from, and whether a package must have one. The keys are
// minisign public key files (*.pub) in trusted-keys.d of the machine's folder and of the user's
// KESTRO_Upgrade folder; [Trust] Require is read from the machine's trust.ini and, when that
// does not set it, from the user's global.ini, so an administrator's choice cannot be undone by
// a user. Files are read when load() is called, so a key put in place applies to the next check.
class TrustStore {
public:
	// The machine's folder: $KESTRO_SYSTEM_CONFIG_DIR, else /etc/kestro-upgrade.
	static QString systemFolder();

	// Reads the machine's and the user's settings; a key file that cannot be read or is not a
	// public key is logged and skipped.
	static TrustStore load();

	bool requireSignature() const { return require; }
	// The same keys, with a signature required: how a package is judged when someone asks
	// whether it is trusted.
	TrustStore withSignatureRequired() const
	{
		TrustStore store = *this;
		store.require = true;
		return store;
	}
	bool hasKeys() const { return !keys.empty(); }
	// The trusted key with this id, if there is one.
	std::optional<Minisign::PublicKey> key(const Minisign::KeyId &id) const;

private:
	void addKeysFrom(const QString &folder);

	std::vector<Minisign::PublicKey> keys;
	bool require = false;
};
