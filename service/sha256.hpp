#pragma once

#include <QByteArrayView>
#include <QString>

#include <memory>

struct evp_md_ctx_st;

// SHA-256 through OpenSSL's libcrypto, which uses the processor's SHA instructions where it has
// them: several times faster than QCryptographicHash's portable code, so that checking a
// package's SHA-256 beside its MD5 costs a download little.
class Sha256 {
public:
	Sha256();
	~Sha256();
	Sha256(const Sha256 &) = delete;
	Sha256 &operator=(const Sha256 &) = delete;

	void add(QByteArrayView bytes);
	// Lower-case hexadecimal; call once, after the last add().
	QString hex();

private:
	struct Free {
		void operator()(evp_md_ctx_st *context) const;
	};
	std::unique_ptr<evp_md_ctx_st, Free> context;
};
